// The views of the machine beside the console: the cells around the
// instruction pointer with the listing from there, the trace flag, and the
// bytes that the program wrote.
const $ = (selector) => document.querySelector(selector);

export function showMachine(machine) {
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

// The program's own output, without the trace and the messages.
export function showProgramOutput(text, { fresh = false } = {}) {
  const pane = $('#program-output');
  if (fresh) pane.textContent = '';
  if (text) pane.append(text);
}
