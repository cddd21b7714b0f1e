// The debugger in the editor: a gutter of breakpoints that a click sets and
// clears on any line of any file, kept on their lines as the text is edited,
// and the current statement's line (with the lines of the macro uses and
// includes it lies in) marked in its file.
import { RangeSet, StateEffect, StateField } from '@codemirror/state';
import { Decoration, EditorView, gutter, GutterMarker } from '@codemirror/view';

class BreakpointMarker extends GutterMarker {
  constructor(taken) {
    super();
    this.taken = taken;
  }
  eq(other) {
    return other.taken === this.taken;
  }
  toDOM() {
    const dot = document.createElement('span');
    dot.className = this.taken ? 'cm-breakpoint' : 'cm-breakpoint untaken';
    dot.textContent = '●';
    dot.title = this.taken ? 'breakpoint' : 'breakpoint: no statement of the program here';
    return dot;
  }
}
const kTaken = new BreakpointMarker(true);
const kUntaken = new BreakpointMarker(false);

// Gives the gutter its width before any breakpoint is set.
class SpacerMarker extends GutterMarker {
  toDOM() {
    return document.createTextNode('●');
  }
}

// Sets or clears the breakpoint at the line that starts at `pos`.
const toggleEffect = StateEffect.define({ map: (pos, changes) => changes.mapPos(pos) });
// Marks each breakpoint taken or not: a list of [line start, taken].
const takenEffect = StateEffect.define();

const breakpointField = StateField.define({
  create: () => RangeSet.empty,
  update(set, transaction) {
    let breakpoints = set.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (effect.is(toggleEffect)) {
        let on = false;
        breakpoints.between(effect.value, effect.value, () => {
          on = true;
        });
        breakpoints = on
          ? breakpoints.update({ filter: (from) => from !== effect.value })
          : breakpoints.update({ add: [kTaken.range(effect.value)] });
      } else if (effect.is(takenEffect)) {
        breakpoints = RangeSet.of(effect.value.map(([pos, taken]) => (taken ? kTaken : kUntaken).range(pos)), true);
      }
    }
    return breakpoints;
  },
});

// The 1-based lines that hold a breakpoint in `state`.
export function breakpointLines(state) {
  const lines = [];
  const cursor = state.field(breakpointField, false)?.iter();
  for (; cursor?.value; cursor.next()) lines.push(state.doc.lineAt(cursor.from).number);
  return lines;
}

// The transaction that sets or clears the breakpoint on `line`.
export function toggleBreakpoint(state, line) {
  return { effects: toggleEffect.of(state.doc.line(line).from) };
}

// The transaction that marks the breakpoints on `lines` taken or not (`taken[k]`
// for lines[k]).
export function markBreakpoints(state, lines, taken) {
  return {
    effects: takenEffect.of(lines.map((line, k) => [state.doc.line(line).from, taken[k] !== false])),
  };
}

// Decorations of the current statement's line and of its frames' lines.
const linesEffect = StateEffect.define();
const currentField = StateField.define({
  create: () => Decoration.none,
  update(decorations, transaction) {
    let result = decorations.map(transaction.changes);
    for (const effect of transaction.effects) {
      if (effect.is(linesEffect)) {
        const marks = effect.value
          .filter(({ line }) => line >= 1 && line <= transaction.state.doc.lines)
          .map(({ line, className }) => Decoration.line({ class: className }).range(transaction.state.doc.line(line).from));
        result = Decoration.set(marks, true);
      }
    }
    return result;
  },
  provide: (field) => EditorView.decorations.from(field),
});

// The transaction that marks `lines` ({line, className} each) and no others.
export function markLines(lines) {
  return { effects: linesEffect.of(lines) };
}

// The editor's side of the debugger; `onToggle()` hears of each breakpoint
// set or cleared by a click.
export function debugExtensions(onToggle) {
  return [
    breakpointField,
    currentField,
    gutter({
      class: 'cm-breakpoint-gutter',
      markers: (view) => view.state.field(breakpointField),
      initialSpacer: () => new SpacerMarker(),
      renderEmptyElements: true,
      domEventHandlers: {
        mousedown(view, line) {
          view.dispatch({ effects: toggleEffect.of(line.from) });
          onToggle();
          return true;
        },
      },
    }),
  ];
}
