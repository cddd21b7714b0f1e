// Runs the monitor's core, a WebAssembly module, away from the page: each
// message from the page is one request, answered by one message with the same
// id. A run goes on in slices of instructions; between two slices the worker
// yields to its event loop, so that a stop request lands between two
// instructions and the page never waits on a long run.
// Files, commands and output cross as bytes (Uint8Array), as the core reads
// and writes them. Messages for the language server go their own way (see
// "the editor's help" below).
/* global createVeldrin, importScripts */
import {
  kVeldrinConsole,
  kVeldrinDiagnostics,
  kVeldrinProgram,
  kVeldrinPrompt,
  kVeldrinResult,
  kVeldrinRunning,
  kVeldrinStopSlice,
  kVeldrinView,
} from 'veldrin:core-constants';

importScripts('veldrin.js');

const kHome = '/play';
// How long one slice of a run should take, in milliseconds.
const kSliceTime = 15;

let core = null;
let stopRequested = false;
// The first slice of every run is short, so that a stop lands soon whatever
// the instructions cost; the slices then grow towards kSliceTime.
const kFirstSlice = 1000;
let stepsPerSlice = kFirstSlice;
const encoder = new TextEncoder();
const queue = [];
let busy = false;

function text(which) {
  const size = core._veldrin_text_size(which);
  return core.HEAPU8.slice(core._veldrin_text(which), core._veldrin_text(which) + size);
}

// Takes what the core printed since the last call, and the result of a
// compile command among them.
function collect() {
  const result = {
    console: text(kVeldrinConsole),
    diagnostics: text(kVeldrinDiagnostics),
    program: text(kVeldrinProgram),
  };
  const compiled = text(kVeldrinResult);
  if (compiled.length > 0) result.result = JSON.parse(new TextDecoder().decode(compiled));
  core._veldrin_clear();
  return result;
}

// Calls `use` with the bytes of `value` (a string or a Uint8Array) in the
// core's memory, followed by a zero byte, and their number.
function withBytes(value, use) {
  const bytes = typeof value === 'string' ? encoder.encode(value) : value;
  const at = core._malloc(bytes.length + 1);
  core.HEAPU8.set(bytes, at);
  core.HEAPU8[at + bytes.length] = 0;
  try {
    return use(at, bytes.length);
  } finally {
    core._free(at);
  }
}

// The machine as the page's cell view shows it: the cells around `ip` and the
// listing of the instructions from `ip` on.
function snapshot() {
  const capacity = core._veldrin_capacity();
  const ip = core._veldrin_ip();
  const from = Math.max(0, Math.min(ip - 8, capacity - 40));
  const count = Math.min(40, capacity - from);
  const base = core._veldrin_cells() >> 2;
  const cells = Array.from(core.HEAP32.subarray(base + from, base + from + count));
  let listing = '';
  if (ip < capacity) {
    core._veldrin_list(ip, Math.min(16, capacity - ip));
    listing = new TextDecoder().decode(text(kVeldrinView));
    core._veldrin_clear();
  }
  return { ip, trace: core._veldrin_trace() === 1, from, cells, listing, capacity };
}

function writeFiles(files) {
  for (const [name, content] of Object.entries(files)) {
    const path = `${kHome}/${name}`;
    const slash = path.lastIndexOf('/');
    core.FS.mkdirTree(path.slice(0, slash));
    core.FS.writeFile(path, content);
  }
}

function readFile(name) {
  try {
    return { content: core.FS.readFile(`${kHome}/${name}`) };
  } catch {
    return { content: null };
  }
}

const environment = new Set();

function removeTree(path) {
  for (const name of core.FS.readdir(path)) {
    if (name === '.' || name === '..') continue;
    const child = `${path}/${name}`;
    if (core.FS.isDir(core.FS.stat(child).mode)) removeTree(child);
    else core.FS.unlink(child);
  }
  if (path !== kHome) core.FS.rmdir(path);
  else {
    core.FS.chdir('/');
    core.FS.rmdir(path);
  }
}

const yieldChannel = new MessageChannel();
function yieldToEvents() {
  return new Promise((resolve) => {
    yieldChannel.port1.onmessage = () => resolve();
    yieldChannel.port2.postMessage(null);
  });
}

// Carries a run on until it ends or is stopped, sending the console output of
// each slice as it comes.
async function run(id) {
  stopRequested = false;
  stepsPerSlice = kFirstSlice;
  for (;;) {
    if (stopRequested) {
      const ip = core._veldrin_stop();
      const out = collect();
      return { state: kVeldrinPrompt, stoppedAt: ip, ...out };
    }
    const started = performance.now();
    const state = core._veldrin_resume(stepsPerSlice);
    const spent = performance.now() - started;
    // Aim each slice at kSliceTime, whatever the trace makes a step cost.
    if (state === kVeldrinRunning) {
      const scale = spent > 0 ? kSliceTime / spent : 4;
      stepsPerSlice = Math.max(100, Math.min(5000000, Math.round(stepsPerSlice * Math.min(4, Math.max(0.25, scale)))));
    }
    const out = collect();
    if (state !== kVeldrinRunning) return { state, ...out };
    if (out.console.length > 0) postMessage({ id, partial: true, console: out.console, program: out.program });
    await yieldToEvents();
  }
}

// ------------------------------------------------------------ the debugger

// How long one slice of a debugger's move may take, in milliseconds: between
// two slices a stop request can land.
const kMoveSlice = 50;
// Cells of the debugger's cell view.
const kDebugCells = 48;
// The bytes of the debugged program's output sent to the page so far.
let debugOutputSent = 0;
// Cells of the store, the same in the console's machine and the debugger's.
let storeCapacity = 0;
// The ids of the line breakpoints that the page's gutters set.
let lineBreakpoints = [];

// The debugger's state after its last call (see
// src/playground/debug_interface.h).
function debugState() {
  const at = core._veldrin_debug_text();
  return JSON.parse(new TextDecoder().decode(core.HEAPU8.subarray(at, at + core._veldrin_debug_text_size())));
}

// The state, the program's output that the page has not had yet, the cells
// of the cell view (from `cellsFrom`, or around `ip`) and, when asked for,
// the store map.
function debugReply(message) {
  const state = debugState();
  const reply = { debug: state };
  if (!state.loaded) return reply;
  const size = core._veldrin_debug_output_size();
  if (size < debugOutputSent) {
    reply.outputReset = true;
    debugOutputSent = 0;
  }
  const at = core._veldrin_debug_output();
  reply.outputMore = core.HEAPU8.slice(at + debugOutputSent, at + size);
  debugOutputSent = size;
  // (_veldrin_capacity would hand the machine back to the console.)
  const wanted = message.cellsFrom ?? state.ip - 8;
  const from = Math.max(0, Math.min(wanted, storeCapacity - kDebugCells));
  const base = core._veldrin_debug_cells() >> 2;
  reply.cells = { from, values: Array.from(core.HEAP32.subarray(base + from, base + from + kDebugCells)) };
  if (message.map) {
    const map = core._veldrin_debug_store_map();
    reply.map = core.HEAPU8.slice(map, map + storeCapacity);
  }
  return reply;
}

// Replaces the line breakpoints with `breakpoints` ({path, line} each);
// answers, for each, whether it took.
function setLineBreakpoints(breakpoints) {
  for (const id of lineBreakpoints) core._veldrin_debug_delete(id);
  lineBreakpoints = [];
  return breakpoints.map(({ path, line }) => {
    const id = withBytes(path, (at) => core._veldrin_debug_break_line(at, line));
    if (id >= 0) lineBreakpoints.push(id);
    return id >= 0;
  });
}

// A move in slices, until it stops or the page asks it to.
async function debugMove(message) {
  stopRequested = false;
  for (;;) {
    const reason = core._veldrin_debug_move(message.move, kMoveSlice);
    if (reason !== kVeldrinStopSlice) return { reason };
    if (stopRequested) return { reason, paused: true };
    await yieldToEvents();
  }
}

async function handleDebug(message) {
  switch (message.op) {
    case 'debug-load': {
      debugOutputSent = 0;
      lineBreakpoints = [];
      withBytes(message.input ?? '', (at, size) => core._veldrin_debug_input(at, size));
      const loaded = withBytes(message.name, (at) => core._veldrin_debug_load(at)) === 1;
      // The compile's result comes with the load's state only.
      const { compile } = debugState();
      const taken = loaded ? setLineBreakpoints(message.breakpoints) : [];
      return { loaded, compile, taken, ...debugReply(message) };
    }
    case 'debug-breakpoints': {
      const taken = setLineBreakpoints(message.breakpoints);
      return { taken, ...debugReply(message) };
    }
    case 'debug-move': {
      const moved = await debugMove(message);
      return { ...moved, ...debugReply(message) };
    }
    case 'debug-goto':
      core._veldrin_debug_goto(message.step);
      return debugReply(message);
    case 'debug-watch':
      core._veldrin_debug_watch(message.cell);
      return debugReply(message);
    case 'debug-delete':
      core._veldrin_debug_delete(message.breakpoint);
      return debugReply(message);
    case 'debug-state':
      core._veldrin_debug_state();
      return debugReply(message);
    default:
      throw new Error(`unknown request ${message.op}`);
  }
}

// ------------------------------------------------------- the editor's help

// Messages of the language server protocol for the server in the core
// (src/playground/editor_server.h). They go past the queue, between two
// slices of a run or a move too, as the server leaves the machine as it was.
// All that have arrived are handed over before one check, so that a newer
// edit supersedes the check of an older one.
const lspWaiting = [];
let lspScheduled = false;

function lspSent() {
  const at = core._veldrin_lsp_text();
  return JSON.parse(new TextDecoder().decode(core.HEAPU8.subarray(at, at + core._veldrin_lsp_text_size())));
}

function lspServe() {
  lspScheduled = false;
  if (core === null) return;
  const started = performance.now();
  const sent = [];
  while (lspWaiting.length > 0) {
    withBytes(JSON.stringify(lspWaiting.shift()), (at, size) => core._veldrin_lsp_message(at, size));
    sent.push(...lspSent());
  }
  if (core._veldrin_lsp_check() === 1) sent.push(...lspSent());
  if (sent.length > 0) postMessage({ lsp: sent, coreTime: performance.now() - started });
}

function lspReceive(messages) {
  lspWaiting.push(...messages);
  if (lspScheduled) return;
  lspScheduled = true;
  setTimeout(lspServe, 0);
}

async function handle(message) {
  if (message.op.startsWith('debug-')) return handleDebug(message);
  switch (message.op) {
    case 'start':
      core._veldrin_start(message.fresh ? 1 : 0);
      return { state: kVeldrinPrompt, ...collect() };
    case 'files':
      writeFiles(message.files);
      return {};
    case 'remove':
      try {
        core.FS.unlink(`${kHome}/${message.name}`);
      } catch {
        // already gone
      }
      return {};
    case 'read':
      return readFile(message.name);
    case 'env':
      environment.add(message.name);
      withBytes(message.name, (name) =>
        message.value === null
          ? core._veldrin_setenv(name, 0)
          : withBytes(message.value, (value) => core._veldrin_setenv(name, value)),
      );
      return {};
    case 'line': {
      const state = withBytes(message.line, (at, size) => core._veldrin_line(at, size));
      if (state === kVeldrinRunning) return run(message.id);
      return { state, ...collect() };
    }
    case 'reset':
      // An empty working directory and none of the variables set here.
      removeTree(kHome);
      core.FS.mkdirTree(kHome);
      core.FS.chdir(kHome);
      for (const name of environment) withBytes(name, (at) => core._veldrin_setenv(at, 0));
      environment.clear();
      return {};
    default:
      throw new Error(`unknown request ${message.op}`);
  }
}

async function drain() {
  if (busy) return;
  busy = true;
  while (queue.length > 0) {
    const message = queue.shift();
    try {
      const started = performance.now();
      const reply = await handle(message);
      // How long the core worked on the request, for the page's measurements.
      const coreTime = performance.now() - started;
      // The console's machine for its views; the debugger's replies bring
      // their own.
      const machine = message.op.startsWith('debug-') ? undefined : snapshot();
      const transfer = reply.map ? [reply.map.buffer] : [];
      postMessage({ id: message.id, ...reply, coreTime, machine }, transfer);
    } catch (error) {
      postMessage({ id: message.id, error: String(error) });
    }
  }
  busy = false;
}

onmessage = (event) => {
  // A stop goes ahead of the queue: it is for the run or the debugger's move
  // under way.
  if (event.data.op === 'stop') {
    stopRequested = true;
    return;
  }
  if (event.data.op === 'lsp') {
    lspReceive(event.data.messages);
    return;
  }
  queue.push(event.data);
  drain();
};

createVeldrin().then((module) => {
  core = module;
  storeCapacity = core._veldrin_capacity();
  core.FS.mkdirTree(kHome);
  core.FS.chdir(kHome);
  postMessage({ ready: true });
  if (lspWaiting.length > 0) lspReceive([]);
});
