// The debugger's panel: the moves, the timeline over the steps run so far,
// the call stack of the current statement, the watches, the program's output
// up to the step shown, the cells around `ip` with those the last step wrote,
// and the whole store as a map. It drives the core's debug session in the
// worker (src/playground/debug_interface.h); the editor side (breakpoints in
// the gutters, the current statement) is the page's, through `hooks`.
import {
  kVeldrinCellChanged,
  kVeldrinCellCode,
  kVeldrinCellData,
  kVeldrinCellIp,
  kVeldrinCellWritten,
  kVeldrinContinue,
  kVeldrinNext,
  kVeldrinRestart,
  kVeldrinReverseContinue,
  kVeldrinReverseNext,
  kVeldrinReverseStepIn,
  kVeldrinReverseStepInstruction,
  kVeldrinStepIn,
  kVeldrinStepInstruction,
  kVeldrinStepOut,
  kVeldrinStopBreakpoint,
  kVeldrinStopEntry,
  kVeldrinStopExited,
  kVeldrinStopFailed,
  kVeldrinStopNoProgram,
  kVeldrinStopSlice,
  kVeldrinStopWatch,
} from 'veldrin:core-constants';
import { ask, requestStop } from './core_client.js';
import { appendShown, concatBytes, decodeBytes } from './bytes.js';
import { showCells } from './machine_view.js';

const $ = (selector) => document.querySelector(selector);

export const kMoves = {
  continue: kVeldrinContinue,
  next: kVeldrinNext,
  stepIn: kVeldrinStepIn,
  stepInstruction: kVeldrinStepInstruction,
  stepOut: kVeldrinStepOut,
  reverseContinue: kVeldrinReverseContinue,
  reverseNext: kVeldrinReverseNext,
  reverseStepIn: kVeldrinReverseStepIn,
  reverseStepInstruction: kVeldrinReverseStepInstruction,
  restart: kVeldrinRestart,
};

// The store map's colours (RGBA) for each kind of cell, the first that
// applies.
const kMapColours = [
  [kVeldrinCellIp, [0, 0, 0, 255]],
  [kVeldrinCellChanged, [214, 39, 40, 255]],
  [kVeldrinCellCode | kVeldrinCellWritten, [31, 63, 143, 255]],
  [kVeldrinCellData | kVeldrinCellWritten, [27, 110, 43, 255]],
  [kVeldrinCellWritten, [240, 160, 64, 255]],
  [kVeldrinCellCode, [110, 150, 225, 255]],
  [kVeldrinCellData, [110, 195, 110, 255]],
];
const kFreeColour = [236, 238, 241, 255];
// The map is 512 pixels wide. A store in use up to kZoomedCells is drawn
// up to its last cell in use, the fewer the cells the larger each (32 to
// 128 to a row); beyond that the whole store, a pixel a cell.
const kMapPixels = 512;
const kZoomedCells = 8192;
const kMinimumRows = 4;

// Where the map draws the cells of a store whose cells from `used` on are
// free: cells to a row, pixels to a cell's side, and rows.
function mapLayout(used, capacity) {
  if (used > kZoomedCells) return { columns: kMapPixels, size: 1, rows: Math.ceil(capacity / kMapPixels) };
  // The fewest cells to a row that keep the map twice as wide as high at
  // the most.
  const columns = [32, 64, 128].find((n) => used <= (n * n) / 2);
  return { columns, size: kMapPixels / columns, rows: Math.max(kMinimumRows, Math.ceil(used / columns)) };
}

// A path of the debug map (as an include line named it) as the page names
// its files: from the working directory, without "." and "..".
export function pageName(path) {
  const parts = [];
  for (const part of path.split('/')) {
    if (part === '..') parts.pop();
    else if (part !== '.' && part !== '') parts.push(part);
  }
  return parts.join('/');
}

export class DebuggerPanel {
  // `hooks`: syncFiles() before a load; breakpoints(), the gutters' {path,
  // line} list; showCompile(result) for a load's diagnostics;
  // breakpointsTaken(list, taken) says which of them the program has;
  // showFrames(frames) shows the current statement in its file, or none.
  constructor(hooks) {
    this.hooks = hooks;
    this.state = null;
    this.program = null;
    this.files = new Set();
    this.output = new Uint8Array(0);
    this.busy = false;
    this.cellsFrom = null;
    // The step the slider asks for while a move to another is under way.
    this.wantedStep = null;
    this.going = false;
    this.pending = 0;
    this.edited = false;
    this.mapLayout = mapLayout(0, 0);
    // When the last redraw ended, for the tests and the measurements.
    this.lastDrawn = null;

    $('#debug-load').addEventListener('click', () => this.load());
    for (const button of document.querySelectorAll('[data-move]')) {
      button.addEventListener('click', () => this.move(button.dataset.move));
    }
    $('#debug-pause').addEventListener('click', requestStop);
    $('#timeline').addEventListener('input', (event) => this.goTo(Number(event.target.value)));
    $('#show-map').addEventListener('change', () => this.refresh());
    $('#store-map').addEventListener('click', (event) => {
      const canvas = event.currentTarget;
      const box = canvas.getBoundingClientRect();
      const x = Math.floor(((event.clientX - box.left) / box.width) * canvas.width);
      const y = Math.floor(((event.clientY - box.top) / box.height) * canvas.height);
      const { columns, size } = this.mapLayout;
      this.showCellsFrom(Math.floor(y / size) * columns + Math.floor(x / size));
    });
    $('#debug-follow-ip').addEventListener('click', () => this.showCellsFrom(null));
    // The keys of the usual debuggers, while the panel is shown.
    const keys = {
      F5: 'continue',
      'Shift+F5': 'reverseContinue',
      F10: 'next',
      'Shift+F10': 'reverseNext',
      F11: 'stepIn',
      'Shift+F11': 'stepOut',
    };
    document.addEventListener('keydown', (event) => {
      const move = keys[`${event.shiftKey ? 'Shift+' : ''}${event.key}`];
      if (!move || $('#debugger-panel').hidden) return;
      event.preventDefault();
      this.move(move);
    });
    this.setBusy(false);
  }

  loaded() {
    return this.state?.loaded === true;
  }

  setBusy(value) {
    this.busy = value;
    const loaded = this.loaded();
    for (const button of document.querySelectorAll('[data-move]')) button.disabled = value || !loaded;
    $('#debug-load').disabled = value;
    $('#debug-pause').disabled = !value;
    $('#timeline').disabled = !loaded;
  }

  // Sends a request to the core's debugger, shows its reply and then calls
  // `then(reply)`; `pending` counts the requests not yet shown.
  async request(message, then = null) {
    this.pending += 1;
    try {
      const reply = await ask({ ...message, map: $('#show-map').checked, cellsFrom: this.cellsFrom ?? undefined });
      this.show(reply);
      then?.(reply);
      return reply;
    } finally {
      this.pending -= 1;
    }
  }

  // Compiles `name` (the program debugged last when the open file is one
  // of its files) with its debug map and starts it at step 0.
  async load(name = this.hooks.openFile()) {
    if (this.busy) return null;
    const program = this.program !== null && this.files.has(name) ? this.program : name;
    if (program === null) {
      this.status('No file to debug: open an example, upload a file or make one with +.');
      return null;
    }
    this.setBusy(true);
    try {
      await this.hooks.syncFiles();
      const breakpoints = this.hooks.breakpoints();
      this.output = new Uint8Array(0);
      const input = $('#debug-input').value;
      return await this.request({ op: 'debug-load', name: program, breakpoints, input }, (reply) => {
        this.program = program;
        this.edited = false;
        this.files = new Set((reply.compile?.debugMap?.files ?? []).map(pageName));
        this.hooks.showCompile(reply.compile);
        this.hooks.breakpointsTaken(breakpoints, reply.taken);
        this.status(
          reply.loaded
            ? `${program}: ${reply.compile.cells} cells, at step 0. Set breakpoints in the gutter, then Continue.`
            : `${program} did not compile: see the diagnostics.`,
        );
      });
    } finally {
      this.setBusy(false);
    }
  }

  // Makes a move (a name of kMoves).
  async move(name) {
    if (this.busy || !this.loaded()) return null;
    this.setBusy(true);
    try {
      return await this.request({ op: 'debug-move', move: kMoves[name] }, (reply) => this.status(this.describe(reply)));
    } finally {
      this.setBusy(false);
    }
  }

  // Moves the whole page to `step`; while a move is under way only the last
  // step asked for is gone to next.
  async goTo(step) {
    if (!this.loaded()) return null;
    this.wantedStep = step;
    if (this.going) return null;
    this.going = true;
    let reply = null;
    try {
      while (this.wantedStep !== null) {
        const wanted = this.wantedStep;
        this.wantedStep = null;
        reply = await this.request({ op: 'debug-goto', step: wanted }, () =>
          this.status(`At step ${this.state.step} of ${this.state.furthest}.`),
        );
      }
    } finally {
      this.going = false;
    }
    return reply;
  }

  async watch(cell) {
    if (!this.loaded()) return null;
    const existing = this.state.breakpoints.find((b) => b.kind === 'watch' && b.cell === cell);
    return this.request(existing ? { op: 'debug-delete', breakpoint: existing.id } : { op: 'debug-watch', cell });
  }

  // Sends the gutters' breakpoints again (after one was set or cleared).
  async breakpointsChanged() {
    if (!this.loaded()) return null;
    const breakpoints = this.hooks.breakpoints();
    return this.request({ op: 'debug-breakpoints', breakpoints }, (reply) =>
      this.hooks.breakpointsTaken(breakpoints, reply.taken),
    );
  }

  async refresh() {
    $('#store-map').hidden = !$('#show-map').checked;
    $('#map-legend').hidden = !$('#show-map').checked;
    if (!this.loaded()) return null;
    return this.request({ op: 'debug-state' });
  }

  showCellsFrom(cell) {
    this.cellsFrom = cell;
    $('#debug-follow-ip').hidden = cell === null;
    return this.refresh();
  }

  // The program under the debugger is the one compiled at Debug: an edit
  // after that is not in it.
  filesEdited() {
    if (this.loaded() && !this.edited) {
      this.edited = true;
      this.status('The files have changed since Debug: press Debug to debug them as they are now.');
    }
  }

  status(text) {
    $('#debug-status').textContent = text;
  }

  describe(reply) {
    const state = reply.debug;
    const written = (id) => state.breakpoints.find((b) => b.id === id)?.written ?? '';
    const where = state.frames.length > 0 ? `${state.frames[0].path}:${state.frames[0].line}` : `ip ${state.ip}`;
    switch (reply.reason) {
      case kVeldrinStopBreakpoint:
        return `Breakpoint ${state.stop.id} (${written(state.stop.id)}), step ${state.step}.`;
      case kVeldrinStopWatch:
        return `Watch on cell ${written(state.stop.id)}: ${state.stop.before} -> ${state.stop.after}, step ${state.step}, ${where}.`;
      case kVeldrinStopEntry:
        return 'At the start of the run.';
      case kVeldrinStopExited:
        return `The program ended after ${state.step} steps: exit status 0.`;
      case kVeldrinStopFailed:
        return `${state.failure.trim()} The program failed after ${state.step} steps: exit status 2.`;
      case kVeldrinStopSlice:
        return `Paused at step ${state.step}, ${where}.`;
      case kVeldrinStopNoProgram:
        return 'No program is loaded: press Debug.';
      default:
        return `Step ${state.step}, ${where}.`;
    }
  }

  // Redraws the panel and the editor for the state of `reply`.
  show(reply) {
    const state = reply.debug;
    this.state = state;
    if (reply.outputReset) this.output = new Uint8Array(0);
    if (reply.outputMore?.length > 0) this.output = concatBytes([this.output, reply.outputMore]);
    if (!state.loaded) {
      this.hooks.showFrames([]);
      this.lastDrawn = performance.now();
      return;
    }
    const slider = $('#timeline');
    slider.max = String(state.furthest);
    slider.value = String(state.step);
    $('#timeline-step').textContent = `step ${state.step} of ${state.furthest}`;
    $('#debug-ip').textContent = String(state.ip);
    this.hooks.showFrames(state.frames);
    this.showFrames(state.frames);
    this.showWatches(state);
    const pane = $('#debug-output');
    pane.textContent = '';
    appendShown(pane, decodeBytes(this.output.subarray(0, state.outputSize)));
    this.showCells(state, reply.cells);
    if (reply.map && !$('#store-map').hidden) this.drawMap(reply.map);
    this.lastDrawn = performance.now();
  }

  showFrames(frames) {
    const list = $('#frames');
    list.replaceChildren();
    const kinds = { statement: '', macro: 'in macro use ', include: 'included from ' };
    for (const frame of frames) {
      const item = document.createElement('li');
      item.className = frame.kind;
      const text = frame.kind === 'include' ? '' : `  ${frame.text}`;
      item.textContent = `${kinds[frame.kind]}${frame.path}:${frame.line}${text}`;
      item.onclick = () => this.hooks.showFrames(frames, frame);
      // A macro use leads to its macro's definition too.
      const definition = frame.definition;
      if (definition) {
        const link = document.createElement('span');
        link.className = 'definition';
        link.textContent = ` (${definition.name}: ${definition.path}:${definition.line})`;
        link.title = `Show where ${definition.name} is defined`;
        link.onclick = (event) => {
          event.stopPropagation();
          this.hooks.showFrames(frames, definition);
        };
        item.append(link);
      }
      list.append(item);
    }
    if (frames.length === 0) {
      const item = document.createElement('li');
      item.className = 'none';
      item.textContent = 'no statement of the program is at ip';
      list.append(item);
    }
  }

  showWatches(state) {
    const list = $('#watches');
    list.replaceChildren();
    for (const watch of state.breakpoints.filter((b) => b.kind === 'watch')) {
      const item = document.createElement('li');
      item.dataset.cell = String(watch.cell);
      item.textContent = `cell ${watch.cell} = ${watch.value}`;
      const remove = document.createElement('button');
      remove.className = 'remove';
      remove.textContent = '×';
      remove.title = `Stop watching cell ${watch.cell}`;
      remove.onclick = () => this.watch(watch.cell);
      item.append(remove);
      list.append(item);
    }
  }

  showCells(state, cells) {
    const grid = $('#debug-cells');
    if (!cells) {
      grid.replaceChildren();
      return;
    }
    const [first, count] = state.written ?? [0, 0];
    const watched = new Set(state.breakpoints.filter((b) => b.kind === 'watch').map((b) => b.cell));
    showCells(grid, cells.from, cells.values, (cell, index, value) => {
      if (index === state.ip) cell.classList.add('ip');
      if (index >= first && index < first + count) cell.classList.add('changed');
      if (watched.has(index)) cell.classList.add('watched');
      cell.title = `cell ${index}: ${value} (click to ${watched.has(index) ? 'stop watching' : 'watch'} it)`;
      cell.onclick = () => this.watch(index);
    });
  }

  drawMap(map) {
    let used = map.length;
    while (used > 0 && map[used - 1] === 0) --used;
    const layout = mapLayout(used, map.length);
    this.mapLayout = layout;
    const { columns, size, rows } = layout;
    const canvas = $('#store-map');
    canvas.width = columns * size;
    canvas.height = rows * size;
    const context = canvas.getContext('2d');
    const image = context.createImageData(canvas.width, canvas.height);
    const pixels = image.data;
    const shown = Math.min(map.length, columns * rows);
    for (let cell = 0; cell < shown; ++cell) {
      const bits = map[cell];
      let colour = kFreeColour;
      if (bits !== 0) {
        for (const [mask, rgba] of kMapColours) {
          if ((bits & mask) === mask) {
            colour = rgba;
            break;
          }
        }
      }
      const x = (cell % columns) * size;
      const y = Math.floor(cell / columns) * size;
      for (let dy = 0; dy < size; ++dy) {
        for (let dx = 0; dx < size; ++dx) pixels.set(colour, ((y + dy) * canvas.width + x + dx) * 4);
      }
    }
    context.putImageData(image, 0, 0);
    $('#map-extent').textContent =
      shown < map.length ? `cells 0 to ${shown - 1}; the other ${map.length - shown} are free` : `all ${map.length} cells`;
  }

  // The colour (RGBA) that the map shows for `cell`, for the tests.
  mapColour(cell) {
    const { columns, size } = this.mapLayout;
    const x = (cell % columns) * size;
    const y = Math.floor(cell / columns) * size;
    return Array.from($('#store-map').getContext('2d').getImageData(x, y, 1, 1).data);
  }
}
