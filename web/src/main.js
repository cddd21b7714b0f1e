// The playground page: an editor with a tab per file, the monitor's console,
// the buttons that type its commands, a view of the cells around the
// instruction pointer, the examples and the share link. The core runs in a
// worker (worker.js); this side only shows what it prints.
import { EditorState } from '@codemirror/state';
import {
  EditorView,
  keymap,
  lineNumbers,
  highlightActiveLine,
  highlightActiveLineGutter,
  drawSelection,
} from '@codemirror/view';
import { defaultKeymap, history as editorHistory, historyKeymap, indentWithTab } from '@codemirror/commands';
import { syntaxHighlighting, HighlightStyle, bracketMatching } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { tags } from '@lezer/highlight';
import { veldrin } from './language.js';
import { encodeShare, decodeShare, isSafeName } from './share.js';

const kPrompt = 0;
const kQuit = 1;
const kStorageKey = 'veldrin-playground-files';

const $ = (selector) => document.querySelector(selector);

const highlight = HighlightStyle.define([
  { tag: tags.comment, color: '#6a737d', fontStyle: 'italic' },
  { tag: tags.keyword, color: '#005cc5', fontWeight: 'bold' },
  { tag: tags.meta, color: '#8a3ffc' },
  { tag: tags.string, color: '#22863a' },
  { tag: tags.number, color: '#b35900' },
  { tag: tags.labelName, color: '#d73a49', fontWeight: 'bold' },
  { tag: tags.operator, color: '#005cc5' },
  { tag: tags.special(tags.variableName), color: '#8a3ffc' },
]);

// ---------------------------------------------------------------- the worker

const worker = new Worker('dist/worker.js');
let nextId = 1;
const pending = new Map();
let workerReady;
const ready = new Promise((resolve) => {
  workerReady = resolve;
});

worker.onmessage = (event) => {
  const message = event.data;
  if (message.ready) {
    workerReady();
    return;
  }
  const request = pending.get(message.id);
  if (!request) return;
  if (message.partial) {
    request.onPartial?.(message);
    return;
  }
  pending.delete(message.id);
  if (message.error) request.reject(new Error(message.error));
  else request.resolve(message);
};

function ask(message, onPartial) {
  const id = nextId++;
  return new Promise((resolve, reject) => {
    pending.set(id, { resolve, reject, onPartial });
    worker.postMessage({ ...message, id });
  });
}

// ------------------------------------------------------------------ the files

// Each file keeps its own editor state, and so its own undo history.
const files = new Map();
let active = null;
const diagnosticsByFile = new Map();
// Whether the worker's copy of the files is behind the editor's.
let filesChanged = true;

const editorExtensions = (readOnly) => [
  lineNumbers(),
  highlightActiveLineGutter(),
  highlightActiveLine(),
  drawSelection(),
  editorHistory(),
  bracketMatching(),
  veldrin,
  syntaxHighlighting(highlight),
  lintGutter(),
  keymap.of([
    { key: 'Mod-Enter', run: () => (compileAndRun(), true) },
    indentWithTab,
    ...defaultKeymap,
    ...historyKeymap,
  ]),
  EditorState.readOnly.of(readOnly),
  EditorView.updateListener.of((update) => {
    if (update.docChanged && !readOnly) {
      filesChanged = true;
      saveSoon();
    }
  }),
];

const view = new EditorView({ parent: $('#editor') });

function makeState(content, readOnly = false) {
  return EditorState.create({ doc: content, extensions: editorExtensions(readOnly) });
}

function fileContents() {
  const result = {};
  for (const [name, file] of files) {
    if (!file.readOnly) result[name] = name === active ? view.state.doc.toString() : file.state.doc.toString();
  }
  return result;
}

function storeActive() {
  if (active && files.has(active)) files.get(active).state = view.state;
}

function activate(name) {
  storeActive();
  active = name;
  view.setState(files.get(name).state);
  view.dispatch(setDiagnostics(view.state, diagnosticsByFile.get(name) ?? []));
  renderTabs();
}

function openFile(name, content, { readOnly = false, focus = true } = {}) {
  storeActive();
  files.set(name, { state: makeState(content, readOnly), readOnly });
  if (focus || active === null) activate(name);
  else renderTabs();
}

function setFiles(contents, activeName) {
  files.clear();
  active = null;
  diagnosticsByFile.clear();
  if (Object.keys(contents).length === 0) contents = { 'main.asm': '' };
  const names = Object.keys(contents);
  for (const name of names) files.set(name, { state: makeState(contents[name]), readOnly: false });
  activate(names.includes(activeName) ? activeName : names[0]);
  saveSoon();
}

function renderTabs() {
  const bar = $('#tabs');
  bar.replaceChildren();
  for (const [name, file] of files) {
    const tab = document.createElement('button');
    tab.className = 'tab';
    tab.setAttribute('role', 'tab');
    tab.setAttribute('aria-selected', String(name === active));
    tab.dataset.name = name;
    tab.textContent = name;
    if (file.readOnly) tab.classList.add('read-only');
    if ((diagnosticsByFile.get(name) ?? []).length > 0) tab.classList.add('has-diagnostics');
    tab.title = file.readOnly ? `${name} (read only)` : `${name}: double-click to rename`;
    tab.onclick = () => activate(name);
    tab.ondblclick = () => renameFile(name);
    if (files.size > 1) {
      const close = document.createElement('span');
      close.className = 'close';
      close.textContent = '×';
      close.title = `Close ${name}`;
      close.onclick = (event) => {
        event.stopPropagation();
        closeFile(name);
      };
      tab.append(close);
    }
    bar.append(tab);
  }
  const add = document.createElement('button');
  add.className = 'tab add';
  add.textContent = '+';
  add.title = 'New file';
  add.onclick = () => {
    const name = prompt('Name of the new file', 'new.asm');
    if (name === null) return;
    if (!isSafeName(name) || files.has(name)) {
      alert(`"${name}" cannot be used as a new file name.`);
      return;
    }
    openFile(name, '');
    saveSoon();
  };
  bar.append(add);
}

function renameFile(name) {
  if (files.get(name).readOnly) return;
  const renamed = prompt('New name', name);
  if (renamed === null || renamed === name) return;
  if (!isSafeName(renamed) || files.has(renamed)) {
    alert(`"${renamed}" cannot be used as a file name.`);
    return;
  }
  storeActive();
  const entries = [...files].map(([key, file]) => [key === name ? renamed : key, file]);
  files.clear();
  for (const [key, file] of entries) files.set(key, file);
  removed.add(name);
  if (active === name) active = renamed;
  renderTabs();
  saveSoon();
}

const removed = new Set();
function closeFile(name) {
  if (files.size <= 1) return;
  storeActive();
  files.delete(name);
  if (!name.endsWith(',opp')) removed.add(name);
  diagnosticsByFile.delete(name);
  if (active === name) {
    active = null;
    activate([...files.keys()][0]);
  } else renderTabs();
  saveSoon();
}

let saveTimer = null;
function saveSoon() {
  filesChanged = true;
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    try {
      localStorage.setItem(kStorageKey, JSON.stringify({ files: fileContents(), active }));
    } catch {
      // storage full or switched off: the files stay in the page
    }
  }, 300);
}

// Sends the files to the worker's file system before a command reads them.
async function syncFiles() {
  if (!filesChanged) return;
  filesChanged = false;
  for (const name of removed) await ask({ op: 'remove', name });
  removed.clear();
  await ask({ op: 'files', files: fileContents() });
}

// ---------------------------------------------------------------- the console

const consoleEl = $('#console');
const inputEl = $('#command');
const commandHistory = [];
let historyAt = 0;
let busy = true;
let ended = false;
let outputNode = null;
const commandButtons = [...document.querySelectorAll('[data-command]')];
const stopButton = $('#stop');

// The monitor's output goes into text nodes of class "out"; the page's own
// notes and standard error go into spans of their own, so the monitor's part
// stays byte for byte what the terminal shows. Output that comes while a run
// goes on is shown a few times a second, not on every slice, so that a trace
// of many lines does not keep the page busy laying out the console.
let pendingOutput = '';
let flushTimer = null;

function flushOutput() {
  clearTimeout(flushTimer);
  flushTimer = null;
  if (!pendingOutput) return;
  if (outputNode === null) {
    const span = document.createElement('span');
    span.className = 'out';
    outputNode = document.createTextNode('');
    span.append(outputNode);
    consoleEl.insertBefore(span, inputEl);
  }
  outputNode.appendData(pendingOutput);
  pendingOutput = '';
  scrollSoon();
}

// Scrolls the console to its end at the next frame: reading its height now
// would lay the page out once for every piece of output.
let scrollFrame = null;
function scrollSoon() {
  if (scrollFrame !== null) return;
  scrollFrame = requestAnimationFrame(() => {
    scrollFrame = null;
    consoleEl.scrollTop = consoleEl.scrollHeight;
  });
}

function appendOutput(text, { later = false } = {}) {
  if (!text) return;
  pendingOutput += text;
  if (!later) flushOutput();
  else if (flushTimer === null) flushTimer = setTimeout(flushOutput, 100);
}

function appendAside(text, className) {
  if (!text) return;
  flushOutput();
  const span = document.createElement('span');
  span.className = className;
  span.textContent = text;
  consoleEl.insertBefore(span, inputEl);
  outputNode = null;
  scrollSoon();
}

// The bytes the program wrote, without the trace and the messages.
const programOutput = $('#program-output');
function appendProgram(text) {
  if (text) programOutput.append(text);
}

// While a command is under way the console takes no line and the command
// buttons are off; the input only turns read-only, so that it keeps the focus.
function setBusy(value) {
  busy = value;
  inputEl.readOnly = value;
  for (const button of commandButtons) button.disabled = value;
  stopButton.disabled = !value;
  document.body.classList.toggle('busy', value);
}

async function startMonitor(fresh) {
  setBusy(true);
  ended = false;
  const reply = await ask({ op: 'start', fresh });
  appendOutput(reply.console);
  showMachine(reply.machine);
  setBusy(false);
}

// Types `line` at the monitor's prompt, as the Enter key does.
async function submit(line) {
  if (busy) return null;
  if (ended) {
    await startMonitor(true);
    return null;
  }
  if (line !== '' && commandHistory[commandHistory.length - 1] !== line) commandHistory.push(line);
  historyAt = commandHistory.length;
  appendOutput(`${line}\n`, { later: true });
  setBusy(true);
  let reply;
  try {
    await syncFiles();
    // A run shows its program output afresh; steps add to what is there.
    if (/^[gG]/.test(line)) programOutput.textContent = '';
    reply = await ask({ op: 'line', line }, (partial) => {
      appendOutput(partial.console, { later: true });
      appendProgram(partial.program);
    });
  } catch (error) {
    appendAside(`${error.message}\n`, 'note');
    setBusy(false);
    return null;
  }
  // A stopped run reads as one interrupted at a terminal, where the "^C"
  // echoed by the terminal stands before the monitor's message.
  if (reply.stoppedAt !== undefined) appendAside('^C', 'note');
  // Standard error stands before the next prompt, where a terminal shows it.
  let output = reply.console;
  let prompt = '';
  if (reply.diagnostics && reply.state === kPrompt && output.endsWith(':) ')) {
    prompt = ':) ';
    output = output.slice(0, -prompt.length);
  }
  appendOutput(output);
  if (reply.diagnostics) appendAside(reply.diagnostics, 'err');
  appendOutput(prompt);
  appendProgram(reply.program);
  if (/^\s*$/.test(line) === false && line[0].toUpperCase() === 'C') showDiagnostics(reply.diagnostics);
  showMachine(reply.machine);
  if (reply.state === kQuit) {
    ended = true;
    appendAside('(the monitor has ended: press Enter to start it again)\n', 'note');
  }
  setBusy(false);
  return reply;
}

inputEl.addEventListener('keydown', (event) => {
  if (event.key === 'Enter') {
    event.preventDefault();
    const line = inputEl.value;
    inputEl.value = '';
    submit(line);
  } else if (event.key === 'ArrowUp') {
    if (historyAt > 0) {
      historyAt -= 1;
      inputEl.value = commandHistory[historyAt];
    }
    event.preventDefault();
  } else if (event.key === 'ArrowDown') {
    if (historyAt < commandHistory.length) historyAt += 1;
    inputEl.value = commandHistory[historyAt] ?? '';
    event.preventDefault();
  }
});
consoleEl.addEventListener('click', () => {
  if (window.getSelection()?.isCollapsed !== false) inputEl.focus({ preventScroll: true });
});

// A pasted text of several lines is typed line by line.
inputEl.addEventListener('paste', async (event) => {
  const text = event.clipboardData?.getData('text') ?? '';
  if (!text.includes('\n')) return;
  event.preventDefault();
  const lines = (inputEl.value + text).split(/\r?\n/);
  inputEl.value = lines.pop();
  for (const line of lines) await submit(line);
});

// ----------------------------------------------------------- the diagnostics

// A located diagnostic starts with a line "FILE:LINE:COLUMN: SEVERITY: TEXT";
// the source line and its caret follow, then any "note: " lines. Each goes to
// its file's editor at that place, with its notes.
function showDiagnostics(text) {
  diagnosticsByFile.clear();
  const list = $('#diagnostics');
  list.replaceChildren();
  const found = [];
  for (const line of (text ?? '').split('\n')) {
    const match = /^(.+?):(\d+):(\d+): (error|warning|note): (.*)$/.exec(line);
    if (match) {
      found.push({ name: match[1], line: Number(match[2]), column: Number(match[3]), severity: match[4], message: match[5], summary: line });
    } else if (/^note: /.test(line) && found.length > 0) {
      found.at(-1).message += `\n${line}`;
    }
  }
  for (const diagnostic of found) {
    const { name, severity, message } = diagnostic;
    const entry = document.createElement('li');
    entry.className = severity;
    entry.textContent = diagnostic.summary;
    entry.onclick = () => goTo(name, diagnostic.line, diagnostic.column);
    list.append(entry);
    if (!files.has(name) || severity === 'note') continue;
    const lineText = diagnostic.line;
    const columnText = diagnostic.column;
    const file = files.get(name);
    const state = name === active ? view.state : file.state;
    const lineNumber = Math.min(Math.max(1, Number(lineText)), state.doc.lines);
    const docLine = state.doc.line(lineNumber);
    const from = docLine.from + Math.min(Math.max(0, Number(columnText) - 1), docLine.length);
    // The mark covers the word at the column; past a line's end it is a point.
    const word = /^\S*/.exec(docLine.text.slice(from - docLine.from))[0];
    const to = from + word.length;
    const inFile = diagnosticsByFile.get(name) ?? [];
    inFile.push({ from, to, severity, message });
    diagnosticsByFile.set(name, inFile);
  }
  for (const [name, file] of files) {
    if (name === active) view.dispatch(setDiagnostics(view.state, diagnosticsByFile.get(name) ?? []));
    else file.state = file.state.update(setDiagnostics(file.state, diagnosticsByFile.get(name) ?? [])).state;
  }
  renderTabs();
}

function goTo(name, line, column) {
  if (!files.has(name)) return;
  activate(name);
  const docLine = view.state.doc.line(Math.min(Math.max(1, line), view.state.doc.lines));
  const at = docLine.from + Math.min(Math.max(0, column - 1), docLine.length);
  view.dispatch({ selection: { anchor: at }, scrollIntoView: true });
  view.focus();
}

// ------------------------------------------------------------- the cell view

function showMachine(machine) {
  if (!machine) return;
  $('#ip').textContent = String(machine.ip);
  $('#trace-state').textContent = machine.trace ? 'on' : 'off';
  $('#trace').setAttribute('aria-pressed', String(machine.trace));
  const grid = $('#cells');
  grid.replaceChildren();
  machine.cells.forEach((value, k) => {
    const index = machine.from + k;
    if (k % 8 === 0) {
      const label = document.createElement('div');
      label.className = 'address';
      label.textContent = String(index);
      grid.append(label);
    }
    const cell = document.createElement('div');
    cell.className = 'cell';
    if (index === machine.ip) cell.classList.add('ip');
    cell.dataset.index = String(index);
    cell.title = `cell ${index}: ${value}`;
    cell.textContent = String(value);
    grid.append(cell);
  });
  $('#listing').textContent = machine.listing;
}

// --------------------------------------------------------------- the buttons

async function compileAndRun() {
  const reply = await submit(`C${active}`);
  if (reply && /^Code uses \d+ cells\n/m.test(reply.console)) await submit('G');
}

for (const button of document.querySelectorAll('[data-command]')) {
  button.addEventListener('click', () => {
    const command = button.dataset.command;
    if (command === 'C') {
      if (files.get(active)?.readOnly) return;
      submit(`C${active}`);
    } else submit(command);
  });
}
$('#stop').addEventListener('click', () => worker.postMessage({ op: 'stop' }));

$('#intermediate').addEventListener('click', async () => {
  const source = active.endsWith(',opp') ? active : `${active},opp`;
  const reply = await ask({ op: 'read', name: source });
  if (reply.content === null) {
    appendAside(`(no intermediate file ${source} yet: compile ${active} first)\n`, 'note');
    return;
  }
  openFile(source, reply.content, { readOnly: true });
});

// -------------------------------------------------------------- the examples

async function loadExamples() {
  const response = await fetch('dist/examples.json');
  const catalogue = await response.json();
  const menu = $('#examples');
  const group = (label) => {
    const element = document.createElement('optgroup');
    element.label = label;
    menu.append(element);
    return element;
  };
  const programs = group('Examples');
  for (const example of catalogue.examples) {
    const option = document.createElement('option');
    option.value = `example:${example.name}`;
    option.textContent = example.name;
    programs.append(option);
  }
  if (Object.keys(catalogue.library).length > 0) {
    const library = group('Macro library');
    for (const name of Object.keys(catalogue.library)) {
      const option = document.createElement('option');
      option.value = `library:${name}`;
      option.textContent = name;
      library.append(option);
    }
  }
  menu.onchange = () => {
    const [kind, name] = [menu.value.slice(0, menu.value.indexOf(':')), menu.value.slice(menu.value.indexOf(':') + 1)];
    menu.value = '';
    if (kind === 'example') {
      const example = catalogue.examples.find((entry) => entry.name === name);
      setFiles(example.files, example.name);
    } else if (kind === 'library') {
      // A library file opens beside the files already open, where a program's
      // include line finds it.
      if (files.has(name)) activate(name);
      else openFile(name, catalogue.library[name]);
      saveSoon();
    }
  };
  return catalogue;
}

// ----------------------------------------------------------------- the share

$('#share').addEventListener('click', async () => {
  storeActive();
  const fragment = await encodeShare(fileContents(), active);
  history.replaceState(null, '', `#${fragment}`);
  const link = $('#share-link');
  link.value = location.href;
  link.hidden = false;
  link.select();
  try {
    await navigator.clipboard.writeText(location.href);
    $('#share-state').textContent = 'Link copied';
  } catch {
    $('#share-state').textContent = 'Copy the link';
  }
});

// ------------------------------------------------------------------ start-up

async function restoreFiles(catalogue) {
  const shared = await decodeShare(location.hash);
  if (shared && Object.keys(shared.files).length > 0) return shared;
  try {
    const saved = JSON.parse(localStorage.getItem(kStorageKey) ?? 'null');
    if (saved && typeof saved.files === 'object' && Object.keys(saved.files).length > 0) return saved;
  } catch {
    // nothing usable saved
  }
  const first = catalogue?.examples.find((entry) => entry.name === 'hello.asm') ?? catalogue?.examples[0];
  return first ? { files: first.files, active: first.name } : { files: { 'main.asm': '' }, active: 'main.asm' };
}

async function main() {
  const catalogue = await loadExamples().catch(() => null);
  const restored = await restoreFiles(catalogue);
  setFiles(restored.files, restored.active);
  await ready;
  await startMonitor(false);
  document.body.dataset.ready = String(Math.round(performance.now()));
  inputEl.focus({ preventScroll: true });
}

// What the browser tests drive besides the keyboard and the mouse.
window.playground = {
  submit,
  setFiles,
  files: () => (storeActive(), fileContents()),
  activeFile: () => active,
  transcript: () => [...consoleEl.querySelectorAll('.out')].map((span) => span.textContent).join(''),
  setEnv: (name, value) => ask({ op: 'env', name, value }),
  readFile: (name) => ask({ op: 'read', name }).then((reply) => reply.content),
  // A new monitor session in an empty working directory, as a new process
  // in a fresh directory would be.
  restart: async () => {
    filesChanged = true;
    flushOutput();
    for (const span of consoleEl.querySelectorAll('.out, .note, .err')) span.remove();
    outputNode = null;
    await ask({ op: 'reset' });
    await startMonitor(true);
  },
  errors: () => [...consoleEl.querySelectorAll('.err')].map((span) => span.textContent).join(''),
  // The diagnostics shown in a file's editor, with the lines they stand on.
  diagnostics: (name) => {
    const state = name === active ? view.state : files.get(name)?.state;
    return (diagnosticsByFile.get(name) ?? []).map((d) => ({
      line: state.doc.lineAt(d.from).number,
      column: d.from - state.doc.lineAt(d.from).from + 1,
      severity: d.severity,
      message: d.message,
    }));
  },
  view,
  _ask: ask,
};

main();
