// The console pane: the monitor's output, the line being typed and the
// history of earlier lines. The monitor's output goes into spans of class
// "out"; standard error and the page's own notes go into spans of their own,
// so that the monitor's part stays byte for byte what the terminal shows.
export class ConsolePane {
  // `onLine(line)` is called for each line entered.
  constructor(element, input, onLine) {
    this.element = element;
    this.input = input;
    this.onLine = onLine;
    this.history = [];
    this.historyAt = 0;
    this.outputNode = null;
    this.pending = '';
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

  // Appends the monitor's output. With `later`, it is shown a few times a
  // second rather than at once, so that a long trace does not keep the page
  // busy laying out the console.
  write(text, { later = false } = {}) {
    if (!text) return;
    this.pending += text;
    if (!later) this.flush();
    else if (this.flushTimer === null) this.flushTimer = setTimeout(() => this.flush(), 100);
  }

  flush() {
    clearTimeout(this.flushTimer);
    this.flushTimer = null;
    if (!this.pending) return;
    if (this.outputNode === null) {
      const span = document.createElement('span');
      span.className = 'out';
      this.outputNode = document.createTextNode('');
      span.append(this.outputNode);
      this.element.insertBefore(span, this.input);
    }
    this.outputNode.appendData(this.pending);
    this.pending = '';
    this.scrollSoon();
  }

  // Appends text that is not the monitor's standard output: "err" for its
  // standard error, "note" for the page's own words.
  aside(text, className) {
    if (!text) return;
    this.flush();
    const span = document.createElement('span');
    span.className = className;
    span.textContent = text;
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
  }

  // Everything the monitor printed on standard output, as shown.
  transcript() {
    this.flush();
    return [...this.element.querySelectorAll('.out')].map((span) => span.textContent).join('');
  }

  // Everything the monitor printed on standard error, as shown.
  errors() {
    return [...this.element.querySelectorAll('.err')].map((span) => span.textContent).join('');
  }
}
