// Reading the located diagnostics that a compile writes on standard error.

// Each diagnostic starts with a line "FILE:LINE:COLUMN: SEVERITY: TEXT"; the
// source line and its caret follow, then any "note: " lines, which join the
// diagnostic's message. Returns { name, line, column, severity, message,
// summary } for each, in order.
export function parseDiagnostics(text) {
  const found = [];
  for (const line of (text ?? '').split('\n')) {
    const match = /^(.+?):(\d+):(\d+): (error|warning|note): (.*)$/.exec(line);
    if (match) {
      found.push({
        name: match[1],
        line: Number(match[2]),
        column: Number(match[3]),
        severity: match[4],
        message: match[5],
        summary: line,
      });
    } else if (/^note: /.test(line) && found.length > 0) {
      found.at(-1).message += `\n${line}`;
    }
  }
  return found;
}

// The range of a document that a diagnostic at `line`, `column` (1-based)
// marks: the word there, or a point past the line's end.
export function markedRange(doc, line, column) {
  const docLine = doc.line(Math.min(Math.max(1, line), doc.lines));
  const from = docLine.from + Math.min(Math.max(0, column - 1), docLine.length);
  const word = /^\S*/.exec(docLine.text.slice(from - docLine.from))[0];
  return { from, to: from + word.length };
}
