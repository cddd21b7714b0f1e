// Drives veldrin-dap (VELDRIN_DAP) with the debug adapter protocol's own test
// client: launch, breakpoints in a file and in an included file, a data
// breakpoint, steps both ways, variables, memory, evaluation and the exit;
// then a stream of malformed messages that the adapter must survive.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, readdirSync, rmSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import testSupport from '@vscode/debugadapter-testsupport';

const { DebugClient } = testSupport;
const adapter = process.env.VELDRIN_DAP;
if (!adapter) throw new Error('VELDRIN_DAP names the adapter to test');

// main.asm: cells 0-1 x (72), 2-3 y (0), 4-6 ADD x, y, then the include's
// OUTPUT y (7-8) and ADD x, y (9-11), then OUTPUT of cell 14 (200, a byte
// that is no UTF-8) and STOP.
const files = {
  'main.asm': 'x: CITE 72\ny: CITE 0\nADD x, y\n##<inc\\.asm.\nOUTPUT z\nSTOP\nz: CITE 200\n',
  'inc.asm': 'OUTPUT y\nADD x, y\n',
};

function fixture() {
  const dir = mkdtempSync(join(tmpdir(), 'veldrin-dap-'));
  for (const [name, content] of Object.entries(files)) writeFileSync(join(dir, name), content);
  return dir;
}

async function started(t) {
  const dir = fixture();
  const client = new DebugClient(adapter, '--stdio', 'veldrin');
  // A loaded machine (CI runs the tests in parallel) is slow, not wrong.
  client.defaultTimeout = 30000;
  await client.start();
  t.after(async () => {
    await client.stop().catch(() => {});
    rmSync(dir, { recursive: true, force: true });
  });
  return { client, dir, program: join(dir, 'main.asm') };
}

async function topFrame(client) {
  const trace = await client.stackTraceRequest({ threadId: 1 });
  return trace.body.stackFrames;
}

test('breakpoints in the file and in an included file, then the exit', async (t) => {
  const { client, dir, program } = await started(t);
  const output = [];
  client.on('output', (event) => output.push(event.body));
  await Promise.all([
    client.waitForEvent('initialized'),
    client.initializeRequest({ adapterID: 'veldrin', linesStartAt1: true, columnsStartAt1: true }),
  ]);
  await client.launchRequest({ program, type: 'veldrin', request: 'launch', name: 'x' });
  const set = await client.setBreakpointsRequest({
    source: { path: program }, breakpoints: [{ line: 3 }],
  });
  assert.equal(set.body.breakpoints[0].verified, true);
  const inInclude = await client.setBreakpointsRequest({
    source: { path: join(dir, 'inc.asm') }, breakpoints: [{ line: 2 }],
  });
  assert.equal(inInclude.body.breakpoints[0].verified, true);
  const stopped = client.waitForEvent('stopped');
  await client.configurationDoneRequest();
  assert.equal((await stopped).body.reason, 'breakpoint');
  let frames = await topFrame(client);
  assert.equal(frames[0].line, 3);
  assert.equal(frames[0].source.path, program);

  const second = client.waitForEvent('stopped');
  await client.continueRequest({ threadId: 1 });
  assert.equal((await second).body.reason, 'breakpoint');
  frames = await topFrame(client);
  assert.equal(frames[0].line, 2);
  assert.equal(frames[0].source.path, join(dir, 'inc.asm'));
  // The include line that leads there stands below.
  assert.equal(frames[1].source.path, program);
  assert.equal(frames[1].line, 4);
  // OUTPUT y ran before the second stop: "H".
  assert.equal(output.filter((o) => o.category === 'stdout').map((o) => o.output).join(''), 'H');

  const exited = client.waitForEvent('exited');
  const terminated = client.waitForEvent('terminated');
  await client.continueRequest({ threadId: 1 });
  assert.equal((await exited).body.exitCode, 0);
  await terminated;
  assert.equal(output.filter((o) => o.category === 'stdout').map((o) => o.output).join(''), 'H\\xC8');
  // The adapter writes no file: the intermediate file stays in memory.
  assert.deepEqual(readdirSync(dir).sort(), ['inc.asm', 'main.asm']);
});

test('a data breakpoint, steps both ways, variables, memory and evaluation', async (t) => {
  const { client, program } = await started(t);
  await client.initializeRequest({ adapterID: 'veldrin' });
  const entry = client.waitForEvent('stopped');
  await client.launchRequest({ program, stopOnEntry: true });
  await client.configurationDoneRequest();
  assert.equal((await entry).body.reason, 'entry');

  const info = await client.dataBreakpointInfoRequest({ name: 'y' });
  assert.equal(info.body.dataId, 'cell:3');
  const data = await client.setDataBreakpointsRequest({ breakpoints: [{ dataId: info.body.dataId }] });
  assert.equal(data.body.breakpoints[0].verified, true);
  const changed = client.waitForEvent('stopped');
  await client.continueRequest({ threadId: 1 });
  const stop = (await changed).body;
  assert.equal(stop.reason, 'data breakpoint');
  assert.match(stop.description, /from 0 to 72/);

  const scopes = await client.scopesRequest({ frameId: 0 });
  const labels = scopes.body.scopes.find((s) => s.name === 'Labels');
  const variables = (await client.variablesRequest({ variablesReference: labels.variablesReference })).body.variables;
  assert.equal(variables.find((v) => v.name === 'x').value, '72');
  assert.equal(variables.find((v) => v.name === 'y').value, '72');

  const evaluated = await client.evaluateRequest({ expression: 'x + y + 1', context: 'hover' });
  assert.equal(evaluated.body.result, '145');
  await assert.rejects(client.evaluateRequest({ expression: 'nothing' }), /no label/);

  // Cells 0 and 1 (CITE 72): four bytes each, little-endian.
  const memory = await client.customRequest('readMemory', { memoryReference: '0', count: 8 });
  assert.deepEqual([...Buffer.from(memory.body.data, 'base64')], [1, 0, 0, 0, 72, 0, 0, 0]);

  const listing = await client.disassembleRequest({ memoryReference: '16', instructionCount: 2 });
  assert.match(listing.body.instructions[0].instruction, /ADD/);

  // Back over the ADD: y is 0 again, and the stop is on line 3.
  let back = client.waitForEvent('stopped');
  await client.stepBackRequest({ threadId: 1 });
  assert.equal((await back).body.reason, 'step');
  assert.equal((await topFrame(client))[0].line, 3);
  const y = await client.evaluateRequest({ expression: 'y' });
  assert.equal(y.body.result, '0');
  // And forward again over it.
  const forward = client.waitForEvent('stopped');
  await client.nextRequest({ threadId: 1 });
  await forward;
  assert.equal((await client.evaluateRequest({ expression: 'y' })).body.result, '72');
  // Reverse-continue with nothing earlier to stop at but the change: the
  // change, then the start.
  await client.setDataBreakpointsRequest({ breakpoints: [] });
  back = client.waitForEvent('stopped');
  await client.customRequest('reverseContinue', { threadId: 1 });
  assert.equal((await back).body.reason, 'entry');
  assert.equal((await client.evaluateRequest({ expression: 'y' })).body.result, '0');
});

test("the editor extension's launch configuration starts a session", async (t) => {
  const manifest = JSON.parse(readFileSync(fileURLToPath(
    new URL('../../editors/vscode/package.json', import.meta.url)), 'utf8'));
  const debuggerEntry = manifest.contributes.debuggers.find((d) => d.type === 'veldrin');
  assert.equal(debuggerEntry.program, 'veldrin-dap');
  const { client, program } = await started(t);
  const configuration = { ...debuggerEntry.initialConfigurations[0], program };
  for (const key of debuggerEntry.configurationAttributes.launch.required)
    assert.ok(key in configuration, key);
  await client.initializeRequest({ adapterID: 'veldrin' });
  const entry = client.waitForEvent('stopped');
  // The keys an editor adds (type, request, name) are ignored.
  await client.launchRequest(configuration);
  await client.configurationDoneRequest();
  assert.equal((await entry).body.reason, 'entry');
});

test('malformed messages get error responses and the adapter goes on', async () => {
  const child = spawn(adapter, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  let received = '';
  child.stdout.on('data', (chunk) => { received += chunk.toString('latin1'); });
  const frame = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;
  const garbage = [
    'Content-Length: 3\r\n\r\n{x}',
    'Content-Length: nope\r\n\r\n',
    'Header-Without-Length: 1\r\n\r\n',
    frame('[1,2,3]'),
    frame('{"type":"request","command":42,"seq":3}'),
    frame('{"type":"request","command":"launch","seq":4,"arguments":{"program":7}}'),
    frame('{"type":"request","command":"stackTrace","seq":5}'),
    frame('{"type":"request","command":"setBreakpoints","seq":6,"arguments":{"source":5}}'),
    frame('{"type":"request","command":"noSuchThing","seq":7}'),
    frame('{"type":"request","command":"initialize","seq":8,"arguments":{}}'),
    frame('{"type":"request","command":"disconnect","seq":9}'),
  ];
  child.stdin.write(garbage.join(''));
  // 'close' comes once standard output is read to its end, unlike 'exit'.
  const code = await new Promise((resolve) => child.on('close', resolve));
  assert.equal(code, 0);
  const bodies = received.split(/Content-Length: \d+\r\n\r\n/).filter(Boolean).map((b) => JSON.parse(b));
  const responses = bodies.filter((b) => b.type === 'response');
  const bySeq = (seq) => responses.find((r) => r.request_seq === seq);
  for (const seq of [3, 4, 5, 6, 7]) assert.equal(bySeq(seq).success, false, `request ${seq}`);
  assert.equal(bySeq(8).success, true);
  assert.equal(bySeq(9).success, true);
  assert.ok(responses.filter((r) => r.request_seq === 0 && !r.success).length >= 3);
});
