// Runs the README's VS Code task on each broken source of
// tests/editors/sources (a copy in a scratch directory), with the built
// veldrin-run and the task's arguments, and applies the problem matchers
// that the task names, as the VS Code manifest contributes them, to every
// line it prints. Checks what the Problems view would list: errors,
// warnings and located notes (as information) with their file, line,
// character column and text, errors about a file as a whole without a line;
// include chains, placeless notes, source and caret lines give none.
//
// Usage: node problem_matcher_test.js SOURCE_DIR VELDRIN_RUN
'use strict';
const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [root, runner] = process.argv.slice(2);
const manifest = JSON.parse(fs.readFileSync(path.join(root, 'editors/vscode/package.json'), 'utf8'));
const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
const task = JSON.parse(readme.match(/A task[^]*?```json\n([^]*?)```/)[1]);
const matchers = [].concat(task.problemMatcher).map((name) => {
  const matcher = manifest.contributes.problemMatchers.find((m) => '$' + m.name === name);
  assert.ok(matcher, `the task's problem matcher ${name} is not in the manifest`);
  return matcher;
});
const [program, ...taskArguments] = task.command.split(/\s+/);
assert.strictEqual(program, 'veldrin-run');

// VS Code takes "note" for information, as it does "info".
const severities = { error: 'error', warning: 'warning', note: 'info' };
const problemsOf = (text) => {
  const problems = [];
  for (const line of text.split('\n')) {
    for (const { pattern } of matchers) {
      const m = new RegExp(pattern.regexp).exec(line);
      if (!m) continue;
      const number = (group) => (group === undefined || m[group] === undefined ? null : Number(m[group]));
      assert.strictEqual(pattern.kind === 'file', pattern.line === undefined);
      problems.push([m[pattern.file], number(pattern.line), number(pattern.column),
                     severities[m[pattern.severity]], m[pattern.message]]);
    }
  }
  return problems;
};

const cases = [
  ['chain.asm', [['lib/defs.inc', 2, 1, 'error', "unknown preprocessor directive '##q'"]]],
  ['self.asm', [['self.asm', 2, 1, 'error', 'includes nested more than 63 deep']]],
  ['empty.asm', [['empty.asm', null, null, 'error', 'nothing to compile: the source is empty']]],
  ['missing.asm', [['missing.asm', null, null, 'error', 'cannot open the source file for reading: No such file or directory']]],
  ['made.asm', [['made.asm', 3, 9, 'error', "cannot parse this statement: ']' is not an operand"],
                ['made.asm', 3, null, 'info', 'after preprocessing the line reads']]],
  // The column of 'nowhere' counts the two-byte character before it once.
  ['utf8.asm', [['utf8.asm', 3, 1, 'warning', "label 'a' is defined again; references use the last definition"],
                ['utf8.asm', 2, 1, 'info', 'the previous definition'],
                ['utf8.asm', 4, 20, 'error', "unable to resolve label 'nowhere': no label has this name"]]],
  ['warning.asm', [['warning.asm', 3, 9, 'warning',
                    "macro 'PAIR' uses argument #1, but this invocation gives 1 (the first is #0); it yields nothing"]]],
];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'veldrin-matcher-'));
fs.cpSync(path.join(root, 'tests/editors/sources'), work, { recursive: true });
const failures = [];
for (const [source, expected] of cases) {
  const args = taskArguments.map((argument) => (argument === '${file}' ? source : argument));
  const run = childProcess.spawnSync(runner, args, { cwd: work, encoding: 'utf8' });
  try {
    assert.deepStrictEqual(problemsOf(run.stdout + run.stderr), expected);
  } catch (error) {
    failures.push(`${source}: ${error.message}\n${run.stderr}`);
  }
}
fs.rmSync(work, { recursive: true, force: true });
if (failures.length > 0) {
  console.error(failures.join('\n\n'));
  process.exit(1);
}
