// veldrin-lsp driven by a real client (vscode-jsonrpc) over standard input
// and output: every feature on small workspaces, malformed streams, and the
// user's directory left as it was.
'use strict';

const assert = require('node:assert/strict');
const childProcess = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const {test} = require('node:test');
const protocol = require('vscode-languageserver-protocol');
const {start, workspace, server} = require('./client');

// The 0-based line and character of `needle` (ASCII lines) in `text`, moved
// on by `delta` characters.
function at(text, needle, delta = 0) {
  const offset = text.indexOf(needle);
  assert.ok(offset >= 0, `'${needle}' is in the text`);
  const before = text.slice(0, offset);
  const line = before.split('\n').length - 1;
  return {line, character: offset - before.lastIndexOf('\n') - 1 + delta};
}

const program = [
  '##<lib/output\\.inc.',
  '        PUTN(total)',
  '        ADD one, total',
  '        STOP',
  'one:    CITE 1',
  'total:  CITE 41',
  '',
].join('\n');

test('diagnostics are published against their file, with the include chain, and cleared by edits',
    async () => {
      const root = workspace({'main.asm': '##<inc\\.asm.\nSTOP\n', 'inc.asm': 'ADD ]\n'});
      const client = await start(root);
      const first = client.diagnostics('inc.asm', (list) => list.length > 0);
      client.open('main.asm', '##<inc\\.asm.\nSTOP\n');
      client.open('inc.asm', 'ADD ]\n');
      const [diagnostic] = await first;
      assert.match(diagnostic.message, /cannot parse this statement: '\]' is not an operand/);
      assert.equal(diagnostic.severity, 1);
      assert.deepEqual(diagnostic.range, {start: {line: 0, character: 4}, end: {line: 0, character: 5}});
      assert.equal(diagnostic.relatedInformation[0].location.uri, client.uri('main.asm'));
      assert.equal(diagnostic.relatedInformation[0].location.range.start.line, 0);
      // An incremental change to the included file re-checks its includer:
      // both files get their lists, empty ones included.
      const cleared = client.diagnostics('inc.asm', (list) => list.length === 0);
      const includer = client.diagnostics('main.asm');
      client.change('inc.asm', 2, [{range: {start: {line: 0, character: 4}, end: {line: 0, character: 5}}, text: '1'}]);
      await cleared;
      assert.deepEqual(await includer, []);
      // A full change that breaks the includer's own line.
      const broken = client.diagnostics('main.asm', (list) => list.length > 0);
      client.change('main.asm', 2, [{text: '##<inc\\.asm.\nSTOP ]\n'}]);
      assert.equal((await broken)[0].range.start.line, 1);
      assert.equal(await client.stop(), 0);
    });

test('a warning carries its note as related information', async () => {
  const text = '<< x\nSTOP\nx: CITE \'a\'\nx: CITE \'b\'\n';
  const client = await start(workspace());
  const published = client.diagnostics('twice.asm', (list) => list.length > 0);
  client.open('twice.asm', text);
  const [warning] = await published;
  assert.equal(warning.severity, 2);
  assert.match(warning.message, /label 'x' is defined again/);
  assert.equal(warning.range.start.line, 3);
  assert.ok(warning.relatedInformation.some((r) => r.location.range.start.line === 2), 'the first definition is named');
  await client.stop();
});

test('ranges are in the negotiated position encoding', async () => {
  // 'é' is two bytes and one UTF-16 unit, the emoji four bytes and two units.
  const text = 'x: CITE "\u00e9\u{1F600}", 1 ADD ]\n';
  for (const [offered, encoding, character] of [
    [undefined, 'utf-16', 21],
    [['utf-16'], 'utf-16', 21],
    [['utf-8', 'utf-16'], 'utf-8', 24],
  ]) {
    const client = await start(workspace(), {positionEncodings: offered});
    assert.equal(client.capabilities.positionEncoding, encoding);
    const published = client.diagnostics('wide.asm', (list) => list.length > 0);
    client.open('wide.asm', text);
    const [diagnostic] = await published;
    assert.deepEqual(diagnostic.range.start, {line: 0, character}, encoding);
    // Positions coming in are read in the same encoding: a change at the
    // error's range replaces exactly the ']'.
    const cleared = client.diagnostics('wide.asm', (list) => list.length === 0);
    client.change('wide.asm', 2, [{range: diagnostic.range, text: '1'}]);
    await cleared;
    await client.stop();
  }
});

test('environment variables come from initializationOptions and didChangeConfiguration', async () => {
  const text = '##~(~VELDRIN_LSP_TEST.~).~\nADD ]\n##.\nSTOP\n';
  const client = await start(workspace(), {initializationOptions: {environment: {VELDRIN_LSP_TEST: '1'}}});
  const kept = client.diagnostics('cond.asm', (list) => list.length > 0);
  client.open('cond.asm', text);
  assert.equal((await kept)[0].range.start.line, 1);
  const dropped = client.diagnostics('cond.asm', (list) => list.length === 0);
  client.connection.sendNotification(protocol.DidChangeConfigurationNotification.type,
      {settings: {veldrin: {environment: {VELDRIN_LSP_TEST: null}}}});
  await dropped;
  const again = client.diagnostics('cond.asm', (list) => list.length > 0);
  client.connection.sendNotification(protocol.DidChangeConfigurationNotification.type,
      {settings: {veldrin: {environment: {VELDRIN_LSP_TEST: 'yes'}}}});
  await again;
  await client.stop();
});

// A started server with `program` open as main.asm, checked.
async function opened() {
  const client = await start(workspace({'main.asm': program}));
  const checked = client.diagnostics('main.asm');
  client.open('main.asm', program);
  assert.deepEqual(await checked, []);
  return client;
}

test('hover: instructions, labels with their cells, macros, includes', async () => {
  const client = await opened();
  const hover = async (needle, delta = 0) => {
    const result = await client.request(protocol.HoverRequest.type, 'main.asm', at(program, needle, delta));
    return result && result.contents.value;
  };
  assert.match(await hover('ADD'), /\*\*ADD\*\* \(alias `\+`\): opcode 4, 3 cells[\s\S]*cell b = cell b \+ cell a/);
  assert.match(await hover('STOP'), /opcode 0, 1 cell/);
  // total: labels the CITE at cell 454; a reference means 455, holding 41.
  const label = await hover('total, 1'.slice(0, 5), 0);
  assert.match(label, /\*\*total\*\* \(label\)/);
  assert.match(label, /Defined at main\.asm:6/);
  const onDefinition = await hover('total:');
  assert.match(onDefinition, /cell 455, which holds 41 after the compile; the statement's own cell is 454/);
  const macro = await hover('PUTN');
  assert.match(macro, /PUTN\(cell\)/);
  assert.match(macro, /prints the signed decimal value of a cell/);
  assert.match(macro, /Defined at output\.inc:\d+/);
  // This use's expansion names the cell of its argument.
  assert.match(macro, /This use expands to:\n```\n[^`]*total[^`]*```/);
  assert.match(await hover('lib/', 2), /Includes `.*\/lib\/output\.inc`/);
  assert.equal(await hover('        PUTN', 2), null);
  await client.stop();
});

test('definition, references and rename of labels and macros', async () => {
  const client = await opened();
  const definition = await client.request(protocol.DefinitionRequest.type, 'main.asm', at(program, 'one,'));
  assert.deepEqual(definition[0].range, {start: {line: 4, character: 0}, end: {line: 4, character: 3}});
  const macro = await client.request(protocol.DefinitionRequest.type, 'main.asm', at(program, 'PUTN', 1));
  assert.equal(macro[0].uri, client.uri('lib/output.inc'));
  const library = fs.readFileSync(path.join(client.root, 'lib/output.inc'), 'utf8');
  assert.equal(macro[0].range.start.line, at(library, '##:PUTN ').line);
  const include = await client.request(protocol.DefinitionRequest.type, 'main.asm', at(program, 'output'));
  assert.equal(include[0].uri, client.uri('lib/output.inc'));

  // A label inside a macro use's arguments is one reference there.
  const references = await client.request(protocol.ReferencesRequest.type, 'main.asm', at(program, 'total'),
      {context: {includeDeclaration: true}});
  assert.deepEqual(references.map((r) => [r.range.start.line, r.range.start.character]).sort(),
      [[1, 13], [2, 17], [5, 0]]);
  const uses = await client.request(protocol.ReferencesRequest.type, 'main.asm', at(program, 'total'),
      {context: {includeDeclaration: false}});
  assert.equal(uses.length, 2);

  const prepared = await client.request(protocol.PrepareRenameRequest.type, 'main.asm', at(program, 'total'));
  assert.equal(prepared.placeholder, 'total');
  const edit = await client.request(protocol.RenameRequest.type, 'main.asm', at(program, 'total:'), {newName: 'sum'});
  const edits = edit.changes[client.uri('main.asm')];
  assert.equal(edits.length, 3);
  assert.ok(edits.every((e) => e.newText === 'sum' && e.range.end.character - e.range.start.character === 5));
  // Mnemonics, library names and names that are no names are refused.
  for (const [needle, extra] of [['ADD', {}], ['PUTN', {}], ['total', {newName: 'add2'}], ['total', {newName: '9x'}]]) {
    const type = extra.newName ? protocol.RenameRequest.type : protocol.PrepareRenameRequest.type;
    await assert.rejects(client.request(type, 'main.asm', at(program, needle), extra), needle);
  }
  await client.stop();
});

test('document and workspace symbols', async () => {
  const text = 'start: STOP\n##:TWICE #0 #0\n##~(~X.~).~\nCITE 1\n##.\nend:\n';
  const client = await start(workspace());
  const checked = client.diagnostics('s.asm');
  client.open('s.asm', text);
  await checked;
  const symbols = await client.connection.sendRequest(protocol.DocumentSymbolRequest.type,
      {textDocument: {uri: client.uri('s.asm')}});
  assert.deepEqual(symbols.map((s) => [s.name, s.kind, s.range.start.line, s.range.end.line]), [
    ['start', 13, 0, 0], ['TWICE', 12, 1, 1], ['##~(~X.~).~', 3, 2, 4], ['end', 13, 5, 5],
  ]);
  const found = await client.connection.sendRequest(protocol.WorkspaceSymbolRequest.type, {query: 'tw'});
  assert.deepEqual(found.map((s) => s.name), ['TWICE']);
  await client.stop();
});

test('completion: instructions, labels, macros with their documentation, directives, file names', async () => {
  const client = await opened();
  const labels = (await client.request(protocol.CompletionRequest.type, 'main.asm', at(program, 'one,'))).items;
  const names = labels.map((item) => item.label);
  for (const expected of ['ADD', '+', 'NAND', 'one', 'total', 'PUTN', 'NEWLINE']) assert.ok(names.includes(expected), expected);
  const putn = labels.find((item) => item.label === 'PUTN');
  assert.match(putn.detail, /1 argument/);
  assert.match(putn.documentation.value, /signed decimal value/);
  // The word typed so far narrows the list.
  const narrowed = await client.request(protocol.CompletionRequest.type, 'main.asm', at(program, 'total\n', 2));
  assert.deepEqual(narrowed.items.map((item) => item.label), ['total']);

  const typed = program + '##\n##<li\n##<lib/o\n';
  const changed = client.diagnostics('main.asm');
  client.change('main.asm', 2, [{text: typed}]);
  await changed;
  const directives = await client.request(protocol.CompletionRequest.type, 'main.asm', {line: 6, character: 2});
  assert.ok(directives.some((item) => item.label === '##<' && item.insertText === '<'));
  const folders = await client.request(protocol.CompletionRequest.type, 'main.asm', {line: 7, character: 5});
  assert.ok(folders.some((item) => item.label === 'lib/'));
  const files = await client.request(protocol.CompletionRequest.type, 'main.asm', {line: 8, character: 8});
  assert.ok(files.some((item) => item.label === 'output.inc' && item.insertText === 'output\\.inc.'));
  await client.stop();
});

test('signature help inside a macro use', async () => {
  const text = '##<lib/cells\\.inc.\n        MOVE(a, b)\na: CITE 1\nb: CITE 2\n';
  const client = await start(workspace());
  const checked = client.diagnostics('m.asm');
  client.open('m.asm', text);
  await checked;
  const help = await client.request(protocol.SignatureHelpRequest.type, 'm.asm', at(text, ' b)'));
  assert.equal(help.signatures[0].label, 'MOVE(from, to)');
  assert.equal(help.activeParameter, 1);
  assert.match(help.signatures[0].documentation, /the cell to gets the cell from/);
  assert.equal(await client.request(protocol.SignatureHelpRequest.type, 'm.asm', {line: 2, character: 3}), null);
  await client.stop();
});

test('folding ranges, inlay hints, semantic tokens and the preprocessed line', async () => {
  const text = [
    '; a comment',
    '; of two lines',
    '##:TWICE #0 #0',
    '##~(~X.~).~',
    'CITE 5',
    '##.',
    '        ADD one, sum TWICE(STOP)',
    'one: CITE 1',
    'sum: CITE 0',
    '',
  ].join('\n');
  const client = await start(workspace());
  const checked = client.diagnostics('f.asm');
  client.open('f.asm', text);
  assert.deepEqual(await checked, []);
  const document = {textDocument: {uri: client.uri('f.asm')}};
  const folds = await client.connection.sendRequest(protocol.FoldingRangeRequest.type, document);
  assert.deepEqual(folds.map((f) => [f.startLine, f.endLine, f.kind]).sort(), [[0, 1, 'comment'], [3, 5, 'region']]);

  const hints = await client.connection.sendRequest(protocol.InlayHintRequest.type,
      {...document, range: {start: {line: 0, character: 0}, end: {line: 9, character: 0}}});
  // The listing's numbering, in front of each statement: the ADD at 0, the
  // two STOPs of TWICE at 3 (one hint for the use), one's CITE at 5, sum's
  // at 7.
  assert.deepEqual(hints.map((h) => [h.position.line, h.position.character, h.label]),
      [[6, 8, '0:'], [6, 21, '3:'], [7, 5, '5:'], [8, 5, '7:']]);

  const legend = client.capabilities.semanticTokensProvider.legend.tokenTypes;
  const tokens = await client.connection.sendRequest(protocol.SemanticTokensRequest.type, document);
  const decoded = [];
  let line = 0;
  let character = 0;
  for (let i = 0; i < tokens.data.length; i += 5) {
    line += tokens.data[i];
    character = tokens.data[i] === 0 ? character + tokens.data[i + 1] : tokens.data[i + 1];
    const lineText = text.split('\n')[line];
    decoded.push([lineText.substr(character, tokens.data[i + 2]), legend[tokens.data[i + 3]]]);
  }
  for (const expected of [['; a comment', 'comment'], ['##:', 'macro'], ['TWICE', 'function'],
    ['~', 'operator'], ['X', 'parameter'], ['ADD', 'keyword'], ['one', 'variable'], ['5', 'number']]) {
    assert.ok(decoded.some(([t, type]) => t === expected[0] && type === expected[1]), expected.join(' '));
  }

  // A macro of the file renames at its definition and its use.
  const renamed = await client.request(protocol.RenameRequest.type, 'f.asm', at(text, 'TWICE('), {newName: 'DOUBLE'});
  assert.deepEqual(renamed.changes[client.uri('f.asm')].map((e) => [e.range.start.line, e.range.start.character]).sort(),
      [[2, 3], [6, 21]]);

  const line6 = await client.connection.sendRequest(protocol.ExecuteCommandRequest.type,
      {command: 'veldrin.preprocessedLine', arguments: [client.uri('f.asm'), 6]});
  assert.equal(line6.trim(), 'ADD one, sum STOP STOP');
  await assert.rejects(client.connection.sendRequest(protocol.ExecuteCommandRequest.type, {command: 'nothing'}));
  await client.stop();
});

// Frames one message.
function frame(body) {
  return `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
}

// Sends `input` to a server as raw bytes, closes its input and gathers
// the messages it answered with and its exit status.
function raw(input, closeInput = true) {
  return new Promise((resolve, reject) => {
    const child = childProcess.spawn(server, [], {stdio: ['pipe', 'pipe', 'inherit']});
    let output = Buffer.alloc(0);
    const timer = setTimeout(() => { child.kill(); reject(new Error('the server hung')); }, 10000);
    child.stdout.on('data', (data) => { output = Buffer.concat([output, data]); });
    child.on('exit', (code) => {
      clearTimeout(timer);
      const messages = [];
      let text = output.toString('latin1');
      for (;;) {
        const match = /^Content-Length: (\d+)\r\n\r\n/.exec(text);
        if (!match) break;
        const length = Number(match[1]);
        messages.push(JSON.parse(Buffer.from(text.substr(match[0].length, length), 'latin1').toString('utf8')));
        text = text.substr(match[0].length + length);
      }
      resolve({code, messages});
    });
    child.stdin.write(input);
    if (closeInput) child.stdin.end();
  });
}

test('malformed messages get protocol errors; exit and the end of the input end the server', async () => {
  const initialize = frame(JSON.stringify({jsonrpc: '2.0', id: 1, method: 'initialize', params: {capabilities: {}}}));
  const cases = [
    // [input, expected errors as [id, code], exit status]
    [frame('{"jsonrpc":"2.0","id":7,"method":"textDocument/hover","params":{}}'), [[7, -32002]], 0],
    [frame('{not json'), [[null, -32700]], 0],
    ['Content-Length: x\r\n\r\n' + frame('[1,2'), [[null, -32700], [null, -32700]], 0],
    ['Content-Type: a\r\n\r\n', [[null, -32700]], 0],
    [initialize + frame('{"jsonrpc":"2.0","id":2,"method":"no/such"}'), [[2, -32601]], 0],
    [initialize + frame('{"jsonrpc":"2.0","id":3,"method":7}') + frame('[]') + frame('"text"'),
      [[3, -32600], [null, -32600], [null, -32600]], 0],
    [initialize + frame('{"jsonrpc":"2.0","id":{"a":1},"method":"shutdown"}'), [[null, -32600]], 0],
    [initialize + frame('{"jsonrpc":"2.0","id":4,"method":"textDocument/hover","params":{"textDocument":5}}') +
      frame('{"jsonrpc":"2.0","id":5,"method":"textDocument/hover","params":3}') +
      frame('{"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":1}}}') +
      frame('{"jsonrpc":"2.0","method":"textDocument/didChange","params":{"contentChanges":"x"}}'),
    [[4, -32602], [5, -32602]], 0],
    // A length beyond the input: the server ends with the input.
    [initialize + 'Content-Length: 100\r\n\r\n{"jsonrpc"', [], 0],
    [initialize + frame('{"jsonrpc":"2.0","method":"exit"}'), [], 1],
    [initialize + frame('{"jsonrpc":"2.0","id":9,"method":"shutdown"}') +
      frame('{"jsonrpc":"2.0","id":10,"method":"textDocument/hover","params":{}}') +
      frame('{"jsonrpc":"2.0","method":"exit"}'), [[10, -32600]], 0],
  ];
  for (const [input, errors, status] of cases) {
    const {code, messages} = await raw(input);
    const got = messages.filter((m) => m.error).map((m) => [m.id, m.error.code]);
    assert.deepEqual(got, errors, input);
    assert.equal(code, status, input);
  }
});

test('opening, editing and saving through the server leaves the directory as it was', async () => {
  const root = workspace({'main.asm': program, 'inc.asm': 'ADD ]\n', 'sub/other.asm': '##<inc\\.asm.\n'});
  const snapshot = (dir) => {
    const entries = [];
    const walk = (d) => {
      for (const name of fs.readdirSync(d).sort()) {
        const file = path.join(d, name);
        const stat = fs.lstatSync(file);
        entries.push([path.relative(root, file), stat.mode, stat.isFile() ? fs.readFileSync(file, 'latin1') : '']);
        if (stat.isDirectory()) walk(file);
      }
    };
    walk(dir);
    return entries;
  };
  const before = snapshot(root);
  const client = await start(root);
  const checked = client.diagnostics('sub/other.asm', (list) => list.length > 0);
  client.open('main.asm', program);
  client.open('inc.asm', 'ADD ]\n');
  client.open('sub/other.asm', '##<inc\\.asm.\n');
  const edited = client.diagnostics('main.asm');
  client.change('main.asm', 2, [{text: program + 'more: CITE 2\n'}]);
  await edited;
  client.connection.sendNotification(protocol.DidSaveTextDocumentNotification.type, {textDocument: {uri: client.uri('main.asm')}});
  await client.request(protocol.HoverRequest.type, 'main.asm', {line: 1, character: 9});
  await client.connection.sendRequest(protocol.ExecuteCommandRequest.type,
      {command: 'veldrin.preprocessedLine', arguments: [client.uri('main.asm'), 1]});
  client.connection.sendNotification(protocol.DidCloseTextDocumentNotification.type, {textDocument: {uri: client.uri('inc.asm')}});
  await client.stop();
  await checked.catch(() => {});
  assert.deepEqual(snapshot(root), before);
});
