// The diagnostics of a compile's result (the core's JSON, see
// src/playground/compile_result_json.h) as the page shows them.
import { byteLength } from './bytes.js';

// One entry for each diagnostic and for each note of it that has a place:
// { name, line, column, severity, message, summary }, in order, `column`
// counted in bytes; `summary` reads as the located line of the diagnostics
// text. Notes without a place join their diagnostic's message.
export function diagnosticEntries(result) {
  const entries = [];
  const entry = (severity, location, message) => {
    const where = location === null ? '' : `${location.path}:${location.line}:${location.column}: `;
    entries.push({
      name: location?.path ?? '',
      line: location?.line ?? 0,
      column: location?.column ?? 0,
      severity,
      message,
      summary: `${where}${severity}: ${message}`,
    });
  };
  for (const diagnostic of result?.diagnostics ?? []) {
    let message = diagnostic.message;
    const notes = [];
    for (const related of diagnostic.related) {
      if (related.relation !== 'note') continue;
      if (related.location === null) message += `\nnote: ${related.message}`;
      else notes.push(related);
    }
    entry(diagnostic.severity, diagnostic.location, message);
    for (const note of notes) entry('note', note.location, note.message);
  }
  return entries;
}

// The range of a document that a diagnostic at `line`, `column` (1-based, in
// bytes) marks: the word there, or a point past the line's end.
export function markedRange(doc, line, column) {
  const docLine = doc.line(Math.min(Math.max(1, line), doc.lines));
  let offset = 0;
  let bytes = 0;
  for (const c of docLine.text) {
    if (bytes >= column - 1) break;
    bytes += byteLength(c);
    offset += c.length;
  }
  const from = docLine.from + offset;
  const word = /^\S*/.exec(docLine.text.slice(offset))[0];
  return { from, to: from + word.length };
}
