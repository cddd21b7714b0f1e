// A client of veldrin-lsp over standard input and output, with the
// workspaces the tests open.
'use strict';

const childProcess = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
// The protocol package's own framing, of the vscode-jsonrpc version it was
// built with.
const protocol = require('vscode-languageserver-protocol/node');
const rpc = protocol;

const server = path.resolve(process.env.VELDRIN_LSP || path.join(__dirname, '../../build/veldrin-lsp'));
const library = path.join(__dirname, '../../lib');

// A scratch workspace holding `files` (name: text) and a copy of the library
// in lib/.
function workspace(files) {
  const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'veldrin-lsp-')));
  fs.mkdirSync(path.join(root, 'lib'));
  for (const name of fs.readdirSync(library)) {
    if (name.endsWith('.inc')) fs.copyFileSync(path.join(library, name), path.join(root, 'lib', name));
  }
  for (const [name, text] of Object.entries(files || {})) {
    fs.mkdirSync(path.dirname(path.join(root, name)), {recursive: true});
    fs.writeFileSync(path.join(root, name), text);
  }
  return root;
}

function uriOf(file) {
  return 'file://' + file.split('/').map(encodeURIComponent).join('/');
}

// Starts the server on `root` and initializes it. `options`: encodings
// offered (positionEncodings) and initializationOptions.
async function start(root, options = {}) {
  const child = childProcess.spawn(server, [], {cwd: os.tmpdir(), stdio: ['pipe', 'pipe', 'inherit']});
  const connection = rpc.createMessageConnection(
      new rpc.StreamMessageReader(child.stdout), new rpc.StreamMessageWriter(child.stdin));
  const published = new Map();
  const waiters = [];
  connection.onNotification(protocol.PublishDiagnosticsNotification.type, (params) => {
    published.set(params.uri, params.diagnostics);
    for (const waiter of waiters.splice(0)) waiter.check();
  });
  connection.listen();
  const capabilities = {
    general: options.positionEncodings ? {positionEncodings: options.positionEncodings} : {},
    textDocument: {publishDiagnostics: {relatedInformation: true}},
  };
  const initialized = await connection.sendRequest(protocol.InitializeRequest.type, {
    processId: process.pid,
    rootUri: uriOf(root),
    workspaceFolders: [{uri: uriOf(root), name: 'test'}],
    capabilities,
    initializationOptions: options.initializationOptions,
  });
  connection.sendNotification(protocol.InitializedNotification.type, {});
  const client = {
    child,
    connection,
    capabilities: initialized.capabilities,
    root,
    uri: (name) => uriOf(path.join(root, name)),
    exited: new Promise((resolve) => child.on('exit', (code) => resolve(code))),
    // The next diagnostics published for `name` that satisfy `accept`
    // (any, by default), published after this call.
    diagnostics(name, accept = () => true, timeout = 10000) {
      const uri = client.uri(name);
      published.delete(uri);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('no diagnostics for ' + name)), timeout);
        const waiter = {
          check() {
            if (published.has(uri) && accept(published.get(uri))) {
              clearTimeout(timer);
              resolve(published.get(uri));
            } else {
              waiters.push(waiter);
            }
          },
        };
        waiters.push(waiter);
      });
    },
    open(name, text) {
      connection.sendNotification(protocol.DidOpenTextDocumentNotification.type, {
        textDocument: {uri: client.uri(name), languageId: 'veldrin', version: 1, text},
      });
    },
    change(name, version, contentChanges) {
      connection.sendNotification(protocol.DidChangeTextDocumentNotification.type, {
        textDocument: {uri: client.uri(name), version},
        contentChanges,
      });
    },
    request(type, name, position, extra = {}) {
      return connection.sendRequest(type, {textDocument: {uri: client.uri(name)}, position, ...extra});
    },
    async stop() {
      await connection.sendRequest(protocol.ShutdownRequest.type);
      connection.sendNotification(protocol.ExitNotification.type);
      const code = await client.exited;
      connection.dispose();
      return code;
    },
  };
  return client;
}

module.exports = {start, workspace, uriOf, server};
