// The console pane: the monitor's output, the line being typed and the
// history of earlier lines. The monitor's output goes into spans of class
// "out"; standard error and the page's own notes go into spans of their own,
// so that the monitor's part stays byte for byte what the terminal shows.
// Both streams are kept as the bytes they were, and shown with each byte
// that is not UTF-8 text as a visible escape.
import { appendShown, concatBytes, decodeBytes, OutputDecoder } from './bytes.js';

export class ConsolePane {
  // `onLine(line)` is called for each line entered.
  constructor(element, input, onLine) {
    this.element = element;
    this.input = input;
    this.onLine = onLine;
    this.history = [];
    this.historyAt = 0;
    this.outputNode = null;
    // Bytes written but not yet shown, and every byte of each stream.
    this.pending = [];
    this.decoder = new OutputDecoder();
    this.output = [];
    this.errorOutput = [];
    this.flushTimer = null;
    this.scrollFrame = null;

    input.addEventListener('keydown', (event) => this.keyDown(event));
    // A pasted text of several lines is entered line by line.
    input.addEventListener('paste', async (event) => {
      const text = event.clipboardData?.getData('text') ?? '';
      if (!text.includes('\n')) return;
      event.preventDefault();
      const lines = (input.value + text).split(/\r?\n/);
      input.value = lines.pop();
      for (const line of lines) await this.onLine(line);
    });
    element.addEventListener('click', () => {
      if (window.getSelection()?.isCollapsed !== false) input.focus({ preventScroll: true });
    });
  }

  keyDown(event) {
    if (event.key === 'Enter') {
      event.preventDefault();
      const line = this.input.value;
      this.input.value = '';
      this.onLine(line);
    } else if (event.key === 'ArrowUp') {
      if (this.historyAt > 0) {
        this.historyAt -= 1;
        this.input.value = this.history[this.historyAt];
      }
      event.preventDefault();
    } else if (event.key === 'ArrowDown') {
      if (this.historyAt < this.history.length) this.historyAt += 1;
      this.input.value = this.history[this.historyAt] ?? '';
      event.preventDefault();
    }
  }

  // Keeps `line` for the up arrow.
  remember(line) {
    if (line !== '' && this.history.at(-1) !== line) this.history.push(line);
    this.historyAt = this.history.length;
  }

  // Appends the monitor's output, `bytes` (a Uint8Array). With `later`, it
  // is shown a few times a second rather than at once, so that a long trace
  // does not keep the page busy laying out the console.
  write(bytes, { later = false } = {}) {
    if (bytes?.length > 0) {
      this.pending.push(bytes);
      this.output.push(bytes);
    }
    if (!later) this.flush();
    else if (this.flushTimer === null) this.flushTimer = setTimeout(() => this.flush({ whole: false }), 100);
  }

  // Shows the bytes written so far. Unless `whole`, a character that the
  // next output may complete waits for it.
  flush({ whole = true } = {}) {
    clearTimeout(this.flushTimer);
    this.flushTimer = null;
    if (this.pending.length === 0 && this.decoder.held.length === 0) return;
    const text = this.decoder.decode(concatBytes(this.pending), { whole });
    this.pending = [];
    if (!text) return;
    if (this.outputNode === null) {
      this.outputNode = document.createElement('span');
      this.outputNode.className = 'out';
      this.element.insertBefore(this.outputNode, this.input);
    }
    appendShown(this.outputNode, text);
    this.scrollSoon();
  }

  // Appends what is not the monitor's standard output: "err" for its
  // standard error (bytes), "note" for the page's own words (text).
  aside(content, className) {
    if (!content || content.length === 0) return;
    this.flush();
    const span = document.createElement('span');
    span.className = className;
    if (typeof content === 'string') span.textContent = content;
    else {
      if (className === 'err') this.errorOutput.push(content);
      appendShown(span, decodeBytes(content));
    }
    this.element.insertBefore(span, this.input);
    this.outputNode = null;
    this.scrollSoon();
  }

  // Scrolls to the end at the next frame: reading the height now would lay
  // the page out once for every piece of output.
  scrollSoon() {
    if (this.scrollFrame !== null) return;
    this.scrollFrame = requestAnimationFrame(() => {
      this.scrollFrame = null;
      this.element.scrollTop = this.element.scrollHeight;
    });
  }

  clear() {
    this.flush();
    for (const span of this.element.querySelectorAll('.out, .note, .err')) span.remove();
    this.outputNode = null;
    this.output = [];
    this.errorOutput = [];
  }

  // Every byte the monitor printed on standard output, with the lines typed.
  bytes() {
    this.flush();
    return concatBytes(this.output);
  }

  // Every byte the monitor printed on standard error.
  errorBytes() {
    return concatBytes(this.errorOutput);
  }
}
