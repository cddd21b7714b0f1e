// The playground page: an editor with a tab per file, the monitor's console
// (console_pane.js), the buttons that type its commands, the views of the
// machine (machine_view.js), the debugger (debugger_view.js, with its
// breakpoints and current line in the editor, debug_editor.js), the editor's
// help from the language server (editor_help.js), the examples and the
// share link. The core runs
// in a worker (worker.js, through core_client.js); this side shows what it
// prints and what its compile results say. Files are bytes: the editor holds
// each in a string that keeps every byte (bytes.js), with only "\n" taken as
// a line break, so that a file goes to the core exactly as it was given.
import { EditorState } from '@codemirror/state';
import {
  EditorView,
  keymap,
  lineNumbers,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  drawSelection,
} from '@codemirror/view';
import { defaultKeymap, history as editorHistory, historyKeymap, indentWithTab } from '@codemirror/commands';
import { syntaxHighlighting, HighlightStyle, bracketMatching } from '@codemirror/language';
import { lintGutter, setDiagnostics } from '@codemirror/lint';
import { tags } from '@lezer/highlight';
import { veldrin } from './language.js';
import { encodeShare, decodeShare, isSafeName } from './share.js';
import { ask, kVeldrinPrompt, kVeldrinQuit, ready, requestStop } from './core_client.js';
import { ConsolePane } from './console_pane.js';
import { byteEscape, decodeBytes, download, encodeBytes } from './bytes.js';
import { diagnosticEntries, markedRange } from './diagnostics.js';
import { programBytes, showMachine, showProgramOutput } from './machine_view.js';
import { breakpointLines, debugExtensions, markBreakpoints, markLines, toggleBreakpoint } from './debug_editor.js';
import { DebuggerPanel, pageName } from './debugger_view.js';
import { EditorHelp, kCheckDelay } from './editor_help.js';
import { exampleFiles } from './catalogue.js';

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

// ------------------------------------------------------------------ the files

// Each file keeps its own editor state, and so its own undo history.
const files = new Map();
let active = null;
const diagnosticsByFile = new Map();
// Whether the worker's copy of the files is behind the editor's.
let filesChanged = true;

// Characters that are not shown as themselves: a byte that is not UTF-8 as
// "\xC8", a carriage return as "\r", other control characters by their code.
function renderSpecial(code) {
  const span = document.createElement('span');
  span.className = 'cm-byte';
  if (code >= 0xdc80 && code <= 0xdcff) {
    span.textContent = byteEscape(code - 0xdc00);
    span.title = 'a byte that is not UTF-8 text';
  } else if (code === 13) {
    span.textContent = '\\r';
    span.title = 'carriage return';
  } else if (code < 0x20 || code === 0x7f) {
    span.textContent = byteEscape(code);
    span.title = 'control character';
  } else return null;
  return span;
}

const editorExtensions = (readOnly) => [
  EditorState.lineSeparator.of('\n'),
  highlightSpecialChars({ addSpecialChars: /[\udc80-\udcff]/u, render: renderSpecial }),
  lineNumbers(),
  highlightActiveLineGutter(),
  highlightActiveLine(),
  drawSelection(),
  editorHistory(),
  bracketMatching(),
  veldrin,
  syntaxHighlighting(highlight),
  lintGutter(),
  debugExtensions(() => debuggerPanel.breakpointsChanged()),
  readOnly ? [] : editorHelp.extensions(),
  keymap.of([
    { key: 'Mod-Enter', run: () => (compileAndRun(), true) },
    // A breakpoint set or cleared on the cursor's line.
    {
      key: 'F9',
      run: (target) => {
        target.dispatch(toggleBreakpoint(target.state, target.state.doc.lineAt(target.state.selection.main.head).number));
        debuggerPanel.breakpointsChanged();
        return true;
      },
    },
    indentWithTab,
    ...defaultKeymap,
    ...historyKeymap,
  ]),
  EditorState.readOnly.of(readOnly),
  EditorView.updateListener.of((update) => {
    if (update.docChanged && !readOnly) {
      editedSinceCompile = true;
      editorHelp.edited(active);
      filesChanged = true;
      saveSoon();
      debuggerPanel.filesEdited();
    }
  }),
];

const view = new EditorView({ parent: $('#editor') });

function makeState(content, readOnly = false) {
  return EditorState.create({ doc: content, extensions: editorExtensions(readOnly) });
}

// The files as the editor holds them (strings that keep every byte), for
// the browser's storage and the share link.
function fileContents() {
  const result = {};
  for (const [name, file] of files) {
    if (!file.readOnly) result[name] = name === active ? view.state.doc.toString() : file.state.doc.toString();
  }
  return result;
}

// The bytes of each file, as the core reads them.
function fileBytes() {
  return Object.fromEntries(Object.entries(fileContents()).map(([name, text]) => [name, encodeBytes(text)]));
}

// A file's content for the editor: bytes (a Uint8Array) decoded keeping every
// one, a string as it is.
const editorText = (content) => (typeof content === 'string' ? content : decodeBytes(content));

function storeActive() {
  if (active && files.has(active)) files.get(active).state = view.state;
}

function activate(name) {
  storeActive();
  active = name;
  $('#no-files').hidden = true;
  $('#editor').hidden = false;
  view.setState(files.get(name).state);
  // (Kept inside the text, which may have shrunk since they were made.)
  const length = view.state.doc.length;
  const kept = (diagnosticsByFile.get(name) ?? []).map((d) => ({ ...d, from: Math.min(d.from, length), to: Math.min(d.to, length) }));
  view.dispatch(setDiagnostics(view.state, kept));
  view.dispatch(markLines(debugLines.get(name) ?? []));
  renderTabs();
}

// A file's editor state, the open file's being the view's.
const stateOf = (name) => (name === active ? view.state : files.get(name).state);

// Applies a transaction to the state of the file `name`.
function updateFile(name, change) {
  if (name === active) view.dispatch(change);
  else files.get(name).state = files.get(name).state.update(change).state;
}

function openFile(name, content, { readOnly = false, focus = true } = {}) {
  storeActive();
  editorHelp.closed(name);
  files.set(name, { state: makeState(editorText(content), readOnly), readOnly });
  if (!readOnly) editorHelp.opened(name, files.get(name).state.doc.toString());
  if (focus || active === null) activate(name);
  else renderTabs();
}

// Replaces the files with `contents` (name to bytes or text). With none, the
// page has none: it says so, and makes up no file.
function setFiles(contents, activeName) {
  storeActive();
  for (const name of files.keys()) {
    if (!(name in contents) && !name.endsWith(',opp')) removed.add(name);
    editorHelp.closed(name);
  }
  files.clear();
  active = null;
  diagnosticsByFile.clear();
  debugLines.clear();
  const names = Object.keys(contents);
  for (const name of names) {
    files.set(name, { state: makeState(editorText(contents[name])), readOnly: false });
    editorHelp.opened(name, files.get(name).state.doc.toString());
  }
  if (names.length > 0) activate(names.includes(activeName) ? activeName : names[0]);
  else renderTabs();
  saveSoon();
}

function renderTabs() {
  const bar = $('#tabs');
  bar.replaceChildren();
  if (files.size === 0) {
    $('#no-files').hidden = false;
    $('#editor').hidden = true;
  }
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
  editorHelp.closed(name);
  editorHelp.opened(renamed, files.get(renamed).state.doc.toString());
  if (active === name) active = renamed;
  renderTabs();
  saveSoon();
}

const removed = new Set();
function closeFile(name) {
  if (files.size <= 1) return;
  storeActive();
  files.delete(name);
  editorHelp.closed(name);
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
  for (const name of removed) if (!files.has(name)) await ask({ op: 'remove', name });
  removed.clear();
  await ask({ op: 'files', files: fileBytes() });
}

// --------------------------------------------------------------- the debugger

// The lines of each file that the debugger marks: the current statement and
// the macro uses and include lines that lead to it.
const debugLines = new Map();

const debuggerPanel = new DebuggerPanel({
  openFile: () => (active !== null && !files.get(active).readOnly ? active : null),
  syncFiles: () => syncFiles(),
  breakpoints: () =>
    [...files.keys()]
      .filter((name) => !files.get(name).readOnly)
      .flatMap((name) => breakpointLines(stateOf(name)).map((line) => ({ path: name, line }))),
  breakpointsTaken: (list, taken) => {
    const byFile = new Map();
    list.forEach(({ path, line }, k) => {
      if (!byFile.has(path)) byFile.set(path, [[], []]);
      byFile.get(path)[0].push(line);
      byFile.get(path)[1].push(taken[k]);
    });
    for (const [name, [lines, flags]] of byFile) if (files.has(name)) updateFile(name, markBreakpoints(stateOf(name), lines, flags));
  },
  showCompile: (result) => {
    if (result) showDiagnostics(result);
  },
  // Marks the frames' lines in their files and opens the file of `chosen`
  // (the current statement unless a frame was picked) at its line.
  showFrames: (frames, chosen = frames[0]) => {
    const before = [...debugLines.keys()];
    debugLines.clear();
    for (const frame of frames) {
      const name = pageName(frame.path);
      if (!files.has(name)) continue;
      if (!debugLines.has(name)) debugLines.set(name, []);
      const className = frame === frames[0] ? 'cm-debug-current' : 'cm-debug-frame';
      if (!debugLines.get(name).some((mark) => mark.line === frame.line)) debugLines.get(name).push({ line: frame.line, className });
    }
    for (const name of before) if (files.has(name) && !debugLines.has(name)) updateFile(name, markLines([]));
    const target = chosen ? pageName(chosen.path) : null;
    if (target !== null && files.has(target) && target !== active) activate(target);
    for (const [name, lines] of debugLines) if (name !== active) updateFile(name, markLines(lines));
    if (active !== null) {
      const change = markLines(debugLines.get(active) ?? []);
      if (target === active && chosen.line >= 1 && chosen.line <= view.state.doc.lines) {
        change.effects = [change.effects, EditorView.scrollIntoView(view.state.doc.line(chosen.line).from, { y: 'nearest' })];
      }
      view.dispatch(change);
    }
  },
});

// The monitor and the debugger take turns in the right-hand panel; the
// console stays as it was while the debugger is shown.
function showMode(mode) {
  $('#monitor-panel').hidden = mode !== 'monitor';
  $('#debugger-panel').hidden = mode !== 'debugger';
  $('#mode-monitor').setAttribute('aria-selected', String(mode === 'monitor'));
  $('#mode-debugger').setAttribute('aria-selected', String(mode === 'debugger'));
}
$('#mode-monitor').addEventListener('click', () => showMode('monitor'));
$('#mode-debugger').addEventListener('click', () => showMode('debugger'));

// ---------------------------------------------------------------- the console

const consolePane = new ConsolePane($('#console'), $('#command'), (line) => submit(line));
const commandButtons = [...document.querySelectorAll('[data-command]')];
const stopButton = $('#stop');
let busy = true;
let ended = false;

// While a command is under way the console takes no line and the command
// buttons are off; the input only turns read-only, so that it keeps the focus.
function setBusy(value) {
  busy = value;
  consolePane.input.readOnly = value;
  for (const button of commandButtons) button.disabled = value;
  stopButton.disabled = !value;
  document.body.classList.toggle('busy', value);
}

async function startMonitor(fresh) {
  setBusy(true);
  ended = false;
  const reply = await ask({ op: 'start', fresh });
  consolePane.write(reply.console);
  showMachine(reply.machine);
  setBusy(false);
}

const kPromptBytes = encodeBytes(':) ');
const endsWithPrompt = (bytes) => {
  const start = bytes.length - kPromptBytes.length;
  return start >= 0 && kPromptBytes.every((byte, k) => bytes[start + k] === byte);
};

// Types `line` at the monitor's prompt, as the Enter key does.
async function submit(line) {
  if (busy) return null;
  if (ended) {
    await startMonitor(true);
    return null;
  }
  consolePane.remember(line);
  consolePane.write(encodeBytes(`${line}\n`), { later: true });
  setBusy(true);
  let reply;
  try {
    await syncFiles();
    // A run shows its program output afresh; steps add to what is there.
    showProgramOutput(null, { fresh: /^[gG]/.test(line) });
    reply = await ask({ op: 'line', line: encodeBytes(line) }, (partial) => {
      consolePane.write(partial.console, { later: true });
      showProgramOutput(partial.program, { whole: false });
    });
  } catch (error) {
    consolePane.aside(`${error.message}\n`, 'note');
    setBusy(false);
    return null;
  }
  // A stopped run reads as one interrupted at a terminal, where the "^C"
  // echoed by the terminal stands before the monitor's message.
  if (reply.stoppedAt !== undefined) consolePane.aside('^C', 'note');
  // Standard error stands before the next prompt, where a terminal shows it.
  let output = reply.console;
  let prompt = output.subarray(output.length);
  if (reply.diagnostics.length > 0 && reply.state === kVeldrinPrompt && endsWithPrompt(output)) {
    prompt = output.subarray(output.length - kPromptBytes.length);
    output = output.subarray(0, output.length - kPromptBytes.length);
  }
  consolePane.write(output);
  consolePane.aside(reply.diagnostics, 'err');
  consolePane.write(prompt);
  showProgramOutput(reply.program);
  if (reply.result) showCompiled(reply.result);
  showMachine(reply.machine);
  if (reply.state === kVeldrinQuit) {
    ended = true;
    consolePane.aside('(the monitor has ended: press Enter to start it again)\n', 'note');
  }
  setBusy(false);
  return reply;
}

// ----------------------------------------------------------- the diagnostics

// The result of the last compile command (see
// src/playground/compile_result_json.h), or null before the first.
let compiled = null;

function showCompiled(result) {
  compiled = result;
  $('#program-size').textContent = result.succeeded ? `${result.cells} cells` : 'failed';
  showDiagnostics(result);
}

// Each located diagnostic of a compile's result goes to its file's editor at
// its place, and into the list below the editor.
function showDiagnostics(result) {
  editedSinceCompile = false;
  diagnosticsByFile.clear();
  const list = $('#diagnostics');
  list.replaceChildren();
  for (const diagnostic of diagnosticEntries(result)) {
    const { name, severity, message } = diagnostic;
    const entry = document.createElement('li');
    entry.className = severity;
    entry.textContent = diagnostic.summary;
    entry.onclick = () => goTo(name, diagnostic.line, diagnostic.column);
    list.append(entry);
    if (!files.has(name) || severity === 'note') continue;
    const state = name === active ? view.state : files.get(name).state;
    const inFile = diagnosticsByFile.get(name) ?? [];
    inFile.push({ ...markedRange(state.doc, diagnostic.line, diagnostic.column), severity, message });
    diagnosticsByFile.set(name, inFile);
  }
  for (const [name, file] of files) {
    if (name === active) view.dispatch(setDiagnostics(view.state, diagnosticsByFile.get(name) ?? []));
    else file.state = file.state.update(setDiagnostics(file.state, diagnosticsByFile.get(name) ?? [])).state;
  }
  renderTabs();
}

// The editor shows the diagnostics of the last compile until a file is
// edited after it, then those of the language server's checks of the edits.
let editedSinceCompile = false;

const editorHelp = new EditorHelp({
  state: (name) => (files.has(name) && !files.get(name).readOnly ? stateOf(name) : null),
  active: () => active,
  diagnostics: (name, list) => {
    if (!editedSinceCompile) return;
    diagnosticsByFile.set(name, list);
    updateFile(name, setDiagnostics(stateOf(name), list));
    renderTabs();
  },
  openAt: (name, from, to) => {
    if (name !== active) activate(name);
    view.dispatch({ selection: { anchor: from, head: to }, scrollIntoView: true });
    view.focus();
  },
});

function goTo(name, line, column) {
  if (!files.has(name)) return;
  activate(name);
  const { from } = markedRange(view.state.doc, line, column);
  view.dispatch({ selection: { anchor: from }, scrollIntoView: true });
  view.focus();
}

// --------------------------------------------------------------- the buttons

// Compiles the open file; with no file open, says so.
function compileOpenFile() {
  if (active === null) {
    consolePane.aside('(no file to compile: open an example, upload a file or make one with +)\n', 'note');
    return Promise.resolve(null);
  }
  if (files.get(active).readOnly) return Promise.resolve(null);
  return submit(`C${active}`);
}

async function compileAndRun() {
  const reply = await compileOpenFile();
  if (reply?.result?.succeeded) await submit('G');
}

for (const button of document.querySelectorAll('[data-command]')) {
  button.addEventListener('click', () => {
    const command = button.dataset.command;
    if (command === 'C') compileOpenFile();
    else submit(command);
  });
}
stopButton.addEventListener('click', requestStop);

$('#intermediate').addEventListener('click', async () => {
  if (active === null) return;
  const source = active.endsWith(',opp') ? active : `${active},opp`;
  const reply = await ask({ op: 'read', name: source });
  if (reply.content === null) {
    consolePane.aside(`(no intermediate file ${source} yet: compile ${active} first)\n`, 'note');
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
      setFiles(exampleFiles(catalogue, example), example.name);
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

// ------------------------------------------------------- bytes in, bytes out

// Uploaded files keep their bytes, whatever they are; one of the same name
// is replaced.
$('#upload').addEventListener('click', () => $('#upload-input').click());
$('#upload-input').addEventListener('change', async (event) => {
  const chosen = [...event.target.files];
  event.target.value = '';
  for (const file of chosen) {
    if (!isSafeName(file.name)) {
      alert(`"${file.name}" cannot be used as a file name.`);
      continue;
    }
    openFile(file.name, new Uint8Array(await file.arrayBuffer()));
  }
  saveSoon();
});

$('#download').addEventListener('click', () => {
  if (active === null) return;
  storeActive();
  download(active.slice(active.lastIndexOf('/') + 1), encodeBytes(files.get(active).state.doc.toString()));
});

$('#save-output').addEventListener('click', () => download('output.bin', programBytes()));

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
  return first ? { files: exampleFiles(catalogue, first), active: first.name } : { files: {}, active: null };
}

async function main() {
  const catalogue = await loadExamples().catch(() => null);
  const restored = await restoreFiles(catalogue);
  setFiles(restored.files, restored.active);
  await ready;
  await startMonitor(false);
  document.body.dataset.ready = String(Math.round(performance.now()));
  consolePane.input.focus({ preventScroll: true });
}

// What the browser tests drive besides the keyboard and the mouse. Contents
// go in as bytes (a Uint8Array) or text; they come out as text (UTF-8,
// U+FFFD for a byte that is not) or, from the calls named so, as bytes.
const asText = (bytes) => (bytes === null ? null : new TextDecoder().decode(bytes));
window.playground = {
  submit,
  setFiles,
  files: () => (storeActive(), Object.fromEntries(Object.entries(fileBytes()).map(([n, b]) => [n, asText(b)]))),
  fileBytes: (name) => (storeActive(), fileBytes()[name] ?? null),
  activeFile: () => active,
  compileResult: () => compiled,
  transcript: () => asText(consolePane.bytes()),
  consoleBytes: () => consolePane.bytes(),
  programBytes,
  setEnv: (name, value) => ask({ op: 'env', name, value }),
  readFile: (name) => ask({ op: 'read', name }).then((reply) => asText(reply.content)),
  readFileBytes: (name) => ask({ op: 'read', name }).then((reply) => reply.content),
  // A new monitor session in an empty working directory, as a new process
  // in a fresh directory would be.
  restart: async () => {
    filesChanged = true;
    consolePane.clear();
    compiled = null;
    $('#program-size').textContent = 'none';
    await ask({ op: 'reset' });
    await startMonitor(true);
  },
  errors: () => asText(consolePane.errorBytes()),
  errorBytes: () => consolePane.errorBytes(),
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
  // The debugger: its panel's calls (load, move, goTo, watch), its state,
  // the breakpoints in the gutters, and the lines it marks in a file.
  debugger: debuggerPanel,
  showMode,
  breakpoints: () => debuggerPanel.hooks.breakpoints(),
  toggleBreakpoint: (name, line) => {
    updateFile(name, toggleBreakpoint(stateOf(name), line));
    return debuggerPanel.breakpointsChanged();
  },
  markedLines: (name) => (debugLines.get(name) ?? []).map(({ line, className }) => [line, className]),
  // The editor's help: settles once the language server has checked the
  // edits made so far; when its diagnostics last came, the time the core
  // took over its last answer and the wait for more keystrokes.
  checked: () => editorHelp.checked(),
  helpTimes: () => ({ published: editorHelp.lastPublished, coreTime: editorHelp.lastCoreTime, delay: kCheckDelay }),
  // The language server's client, for requests of its own.
  help: editorHelp,
};

main();
