// The editor's help: diagnostics while a file is edited, hovers, going to a
// definition and completion, all from the language server that veldrin-lsp
// runs, built into the core (src/playground/editor_server.h) and spoken to
// through the worker in the language server protocol. Each file of the page
// is a document of the server, named file:///play/NAME after the worker's
// working directory, so that includes between them resolve as a compile's.
// Positions cross in UTF-16 units of the editor's text, which is the text
// the server gets: each byte that is not UTF-8 (one unit in the editor, see
// bytes.js) reaches it as U+FFFD, one unit too.
import { hoverTooltip, keymap, EditorView } from '@codemirror/view';
import { autocompletion } from '@codemirror/autocomplete';
import { lspPost, onLspMessages } from './core_client.js';

const kHome = 'file:///play/';
// How long after a keystroke the edits go to the server, in milliseconds:
// a burst of keystrokes is checked once, after its last.
export const kCheckDelay = 20;

export const uriOf = (name) => kHome + name.split('/').map(encodeURIComponent).join('/');
export const nameOf = (uri) => (uri.startsWith(kHome) ? decodeURIComponent(uri.slice(kHome.length)) : null);

const serverText = (text) => text.replace(/(?<![\ud800-\udbff])[\udc80-\udcff]/g, '\ufffd');

const kSeverities = [null, 'error', 'warning', 'info', 'hint'];
// Completion kinds of the protocol as the editor's icons name them.
const kKinds = { 3: 'function', 14: 'keyword', 17: 'text', 19: 'namespace', 21: 'constant' };

// A position of the protocol in `doc`, as an offset, kept inside the text.
function offsetOf(doc, position) {
  const line = doc.line(Math.min(Math.max(position.line + 1, 1), doc.lines));
  return Math.min(line.from + Math.max(position.character, 0), line.to);
}

function positionOf(doc, offset) {
  const line = doc.lineAt(offset);
  return { line: line.number - 1, character: offset - line.from };
}

// A hover's or completion's documentation (markdown) as plain text, with
// its code blocks apart.
function documentation(value) {
  const markdown = typeof value === 'string' ? value : (value?.value ?? '');
  const box = document.createElement('div');
  box.className = 'cm-help';
  markdown.split(/```[a-z]*\n?/).forEach((part, k) => {
    const text = part.replace(/\n+$/, '');
    if (text === '') return;
    const element = document.createElement(k % 2 === 1 ? 'pre' : 'p');
    element.textContent = k % 2 === 1 ? text : text.replace(/\*\*|`/g, '');
    box.append(element);
  });
  return box;
}

// The page's client of the server. `hooks` gives the files:
//   state(name): the editor state of a file, or null when the page has none;
//   active(): the name of the file in the editor;
//   diagnostics(name, list): shows [{from, to, severity, message}] in a file;
//   openAt(name, from, to): opens a file's tab with the range selected.
export class EditorHelp {
  constructor(hooks) {
    this.hooks = hooks;
    this.nextId = 1;
    this.pending = new Map();
    this.outbox = [];
    this.versions = new Map();
    this.changed = new Set();
    this.timer = null;
    // When diagnostics last came, and how long the core took over the last
    // answer: for the page's measurements.
    this.lastPublished = 0;
    this.lastCoreTime = 0;
    onLspMessages((messages, coreTime) => this.received(messages, coreTime));
    this.request('initialize', {
      processId: null,
      rootUri: null,
      capabilities: { textDocument: { hover: { contentFormat: ['markdown', 'plaintext'] } } },
    });
    this.notify('initialized', {});
  }

  // Messages go to the worker together at the end of the page's task, so
  // that the files that setFiles opens reach the server's check together.
  post(messages) {
    if (this.outbox.length === 0) queueMicrotask(() => lspPost(this.outbox.splice(0)));
    this.outbox.push(...messages);
  }

  notify(method, params) {
    this.post([{ jsonrpc: '2.0', method, params }]);
  }

  // Sends a request after the edits that wait; resolves to its result, or
  // null when the server answered with an error.
  request(method, params) {
    this.flush();
    const id = this.nextId++;
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.post([{ jsonrpc: '2.0', id, method, params }]);
    });
  }

  received(messages, coreTime) {
    this.lastCoreTime = coreTime;
    let published = false;
    for (const message of messages) {
      if (message.method === 'textDocument/publishDiagnostics') {
        published = true;
        this.published(message.params);
      } else if (message.method !== undefined && message.id !== undefined) {
        // A request of the server's: the page offers nothing of what it asks.
        this.post([{ jsonrpc: '2.0', id: message.id, result: null }]);
      } else if (message.id !== undefined && this.pending.has(message.id)) {
        this.pending.get(message.id)(message.error ? null : message.result);
        this.pending.delete(message.id);
      }
    }
    if (published) this.lastPublished = performance.now();
  }

  published({ uri, diagnostics }) {
    const name = nameOf(uri);
    const state = name === null ? null : this.hooks.state(name);
    if (state === null) return;
    const { doc } = state;
    this.hooks.diagnostics(
      name,
      diagnostics.map((d) => {
        const from = offsetOf(doc, d.range.start);
        return {
          from,
          to: Math.max(from, offsetOf(doc, d.range.end)),
          severity: kSeverities[d.severity ?? 1] ?? 'error',
          message: d.message,
          source: 'veldrin-lsp',
        };
      }),
    );
  }

  // The page's files: `opened` when one is made or loaded, `edited` at
  // each change of its text, `closed` when it goes or is renamed.
  opened(name, text) {
    this.changed.delete(name);
    this.versions.set(name, 1);
    this.notify('textDocument/didOpen', {
      textDocument: { uri: uriOf(name), languageId: 'veldrin', version: 1, text: serverText(text) },
    });
  }

  closed(name) {
    if (!this.versions.has(name)) return;
    this.changed.delete(name);
    this.versions.delete(name);
    this.notify('textDocument/didClose', { textDocument: { uri: uriOf(name) } });
  }

  edited(name) {
    if (!this.versions.has(name)) return;
    this.changed.add(name);
    clearTimeout(this.timer);
    this.timer = setTimeout(() => this.flush(), kCheckDelay);
  }

  // Hands the edits that wait to the server, which checks them.
  flush() {
    clearTimeout(this.timer);
    this.timer = null;
    const messages = [];
    for (const name of this.changed) {
      const state = this.hooks.state(name);
      if (state === null) continue;
      const version = this.versions.get(name) + 1;
      this.versions.set(name, version);
      messages.push({
        jsonrpc: '2.0',
        method: 'textDocument/didChange',
        params: { textDocument: { uri: uriOf(name), version }, contentChanges: [{ text: serverText(state.doc.toString()) }] },
      });
    }
    this.changed.clear();
    if (messages.length > 0) this.post(messages);
  }

  // Settles once the server has published the diagnostics of the edits
  // made so far: the worker checks after the messages that came with the
  // edits, and sends the check's diagnostics with the answer to a request
  // made after them (here one that the server does not know, and answers
  // at once).
  checked() {
    return this.request('$/veldrin/checked', {});
  }

  // A request about the position `offset` of the active file.
  async at(method, state, offset, extra = {}) {
    const name = this.hooks.active();
    if (!this.versions.has(name)) return { name, result: null };
    const result = await this.request(method, {
      textDocument: { uri: uriOf(name) },
      position: positionOf(state.doc, offset),
      ...extra,
    });
    return { name, result };
  }

  // Opens the place where what stands at `offset` is defined; resolves to
  // whether there was one.
  async goToDefinition(state, offset) {
    const { result } = await this.at('textDocument/definition', state, offset);
    const location = Array.isArray(result) ? result[0] : result;
    if (!location) return false;
    const uri = location.uri ?? location.targetUri;
    const range = location.range ?? location.targetSelectionRange;
    const name = nameOf(uri);
    const target = name === null ? null : this.hooks.state(name);
    if (target === null) return false;
    this.hooks.openAt(name, offsetOf(target.doc, range.start), offsetOf(target.doc, range.end));
    return true;
  }

  async hover(view, offset) {
    const { result } = await this.at('textDocument/hover', view.state, offset);
    if (!result?.contents) return null;
    const doc = view.state.doc;
    const from = result.range ? offsetOf(doc, result.range.start) : offset;
    const to = result.range ? offsetOf(doc, result.range.end) : offset;
    const contents = Array.isArray(result.contents) ? result.contents.map((c) => c.value ?? c).join('\n\n') : result.contents;
    return { pos: from, end: to, above: true, create: () => ({ dom: documentation(contents) }) };
  }

  async complete(context) {
    const line = context.state.doc.lineAt(context.pos);
    const before = line.text.slice(0, context.pos - line.from);
    // A file name after "##<" is completed from its last '/'; anything else
    // from the start of the word.
    const include = /##<([^\s;]*)$/.exec(before);
    const directive = /##$/.test(before);
    const word = /[A-Za-z0-9_]*$/.exec(before)[0];
    let from = context.pos - word.length;
    if (include) from = context.pos - include[1].length + include[1].lastIndexOf('/') + 1;
    if (!context.explicit && !include && !directive && word === '') return null;
    const { result } = await this.at('textDocument/completion', context.state, context.pos);
    if (context.aborted || !result) return null;
    const items = Array.isArray(result) ? result : result.items;
    return {
      from,
      options: items.map((item) => ({
        label: item.label,
        detail: item.detail,
        info: item.documentation ? () => documentation(item.documentation) : undefined,
        apply: item.insertText ?? item.label,
        type: kKinds[item.kind],
      })),
    };
  }

  // The editor's side: hovers, completion, F12 and Ctrl-click (Cmd-click)
  // for the definition.
  extensions() {
    return [
      hoverTooltip((view, offset) => this.hover(view, offset), { hoverTime: 300 }),
      autocompletion({ override: [(context) => this.complete(context)] }),
      keymap.of([
        {
          key: 'F12',
          run: (view) => (this.goToDefinition(view.state, view.state.selection.main.head), true),
        },
      ]),
      EditorView.domEventHandlers({
        mousedown: (event, view) => {
          if (!(event.ctrlKey || event.metaKey) || event.button !== 0) return false;
          const offset = view.posAtCoords({ x: event.clientX, y: event.clientY });
          if (offset === null) return false;
          event.preventDefault();
          this.goToDefinition(view.state, offset);
          return true;
        },
      }),
    ];
  }
}
