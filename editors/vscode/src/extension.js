// Starts veldrin-lsp for VELDRIN files: diagnostics while typing, hover,
// navigation, completion and the rest come from the server. The grammar and
// the problem matcher of this extension work without it.
'use strict';

const vscode = require('vscode');
const {LanguageClient, TransportKind} = require('vscode-languageclient/node');

let client;

// The server's settings: environment variables for conditional sections,
// directories searched for includes, the working directory for includes.
function serverSettings() {
  const settings = vscode.workspace.getConfiguration('veldrin');
  const options = {
    environment: settings.get('environment', {}),
    includeDirectories: settings.get('includeDirectories', []),
  };
  const directory = settings.get('workingDirectory', '');
  if (directory) options.workingDirectory = directory;
  return options;
}

function activate(context) {
  const command = vscode.workspace.getConfiguration('veldrin').get('server.path', 'veldrin-lsp');
  const server = {command, transport: TransportKind.stdio};
  client = new LanguageClient('veldrin', 'VELDRIN', {run: server, debug: server}, {
    documentSelector: [{scheme: 'file', language: 'veldrin'}],
    initializationOptions: serverSettings(),
    synchronize: {configurationSection: 'veldrin'},
  });
  context.subscriptions.push(vscode.commands.registerCommand('veldrin.showPreprocessedLine', async () => {
    const editor = vscode.window.activeTextEditor;
    if (!editor) return;
    const line = await client.sendRequest('workspace/executeCommand', {
      command: 'veldrin.preprocessedLine',
      arguments: [editor.document.uri.toString(), editor.selection.active.line],
    });
    vscode.window.showInformationMessage(line === null ? 'No preprocessed text for this line' : `After preprocessing: ${line}`);
  }));
  client.start();
}

function deactivate() {
  return client ? client.stop() : undefined;
}

module.exports = {activate, deactivate};
