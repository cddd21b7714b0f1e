// The views of the machine beside the console: the cells around the
// instruction pointer with the listing from there, the trace flag, and the
// bytes that the program wrote.
import { appendShown, concatBytes, OutputDecoder } from './bytes.js';

const $ = (selector) => document.querySelector(selector);

export function showMachine(machine) {
  if (!machine) return;
  $('#ip').textContent = String(machine.ip);
  $('#trace-state').textContent = machine.trace ? 'on' : 'off';
  $('#trace').setAttribute('aria-pressed', String(machine.trace));
  showCells($('#cells'), machine.from, machine.cells, (cell, index) => {
    if (index === machine.ip) cell.classList.add('ip');
  });
  $('#listing').textContent = machine.listing;
}

// Fills `grid` with the cells `values` from cell `from` on, eight to a row
// after the row's first address; `decorate(element, index, value)` adds to
// each cell's element.
export function showCells(grid, from, values, decorate) {
  grid.replaceChildren();
  values.forEach((value, k) => {
    const index = from + k;
    if (k % 8 === 0) {
      const label = document.createElement('div');
      label.className = 'address';
      label.textContent = String(index);
      grid.append(label);
    }
    const cell = document.createElement('div');
    cell.className = 'cell';
    cell.dataset.index = String(index);
    cell.title = `cell ${index}: ${value}`;
    cell.textContent = String(value);
    decorate(cell, index, value);
    grid.append(cell);
  });
}

// The program's own output since the last run began, without the trace and
// the messages: every byte, and the start of a character that the next
// output may complete.
let programOutput = [];
let decoder = new OutputDecoder();

// Adds `bytes` to the program's output; `fresh` starts it again. Unless
// `whole`, a character that the next output may complete waits for it.
export function showProgramOutput(bytes, { fresh = false, whole = true } = {}) {
  const pane = $('#program-output');
  if (fresh) {
    pane.textContent = '';
    programOutput = [];
    decoder = new OutputDecoder();
  }
  const piece = bytes ?? new Uint8Array(0);
  if (piece.length > 0) programOutput.push(piece);
  appendShown(pane, decoder.decode(piece, { whole }));
}

// Every byte of the program's output since the last run began.
export function programBytes() {
  return concatBytes(programOutput);
}
