// Runs the problem matcher that the VS Code manifest contributes over a file
// of diagnostics in the form veldrin-run writes them, and checks what a task
// would put in the Problems view: errors and warnings with their file, line,
// column and text; notes, include chains, source and caret lines give none.
//
// Usage: node problem_matcher_test.js SOURCE_DIR
'use strict';
const assert = require('assert');
const fs = require('fs');
const path = require('path');

const root = process.argv[2];
const manifest = JSON.parse(fs.readFileSync(path.join(root, 'editors/vscode/package.json'), 'utf8'));
const matcher = manifest.contributes.problemMatchers.find((m) => m.name === 'veldrin');
const pattern = matcher.pattern;
const regexp = new RegExp(pattern.regexp);

const found = [];
const text = fs.readFileSync(path.join(root, 'tests/editors/diagnostics.txt'), 'utf8');
for (const line of text.split('\n')) {
  const m = regexp.exec(line);
  if (m) {
    found.push([m[pattern.file], Number(m[pattern.line]), m[pattern.column] === undefined ? null : Number(m[pattern.column]),
                m[pattern.severity], m[pattern.message]]);
  }
}
assert.deepStrictEqual(found, [
  ['prog.asm', 3, 5, 'error', "cannot parse this statement: ']' is not an operand"],
  ['lib/more.inc', 7, 1, 'error', "unknown preprocessor directive '##q'"],
  ['prog.asm', 9, 12, 'warning', 'not enough arguments for macro PAIR'],
  ['prog.asm', 12, null, 'error', 'nothing to compile'],
]);
