// Compiles broken sources with veldrin-run --diagnostics-format=sarif and
// checks the log on standard error: it is valid against the SARIF 2.1.0
// schema (ajv) and to the SARIF Multitool's validate verb (no error), and it
// says what the text diagnostics say: rule, level, file, line, character
// column, the include chain and the notes.
//
// Usage: node sarif_check.js VELDRIN_RUN   (after npm ci in this directory)
'use strict';
const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Ajv = require('ajv');

const runner = process.argv[2];
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'veldrin-sarif-'));
const write = (name, lines) => {
  fs.mkdirSync(path.dirname(path.join(work, name)), { recursive: true });
  fs.writeFileSync(path.join(work, name), lines.join('\n') + '\n');
};
write('chain.asm', ['; the include brings in a bad directive', '##<lib/defs\\.inc.', 'STOP']);
write('lib/defs.inc', ['x: CITE 1', '##q']);
write('unresolved.asm', ['one:    CITE 1', '        ADD one, two']);
write('made.asm', ['##:MOVE COPY #0, #1', 'STOP', 'MOVE(a, ])']);
// Two warnings, then an error after a two-byte character.
write('warnings.asm', ['##:PAIR ADD #0, #1', 'a: CITE 1', 'a: CITE 2', 'PAIR(a)', 'CITE "\u00e9" ]']);
write('warning only.asm', ['a: CITE 1', 'a: CITE 2', 'STOP']);
fs.writeFileSync(path.join(work, 'empty.asm'), '');
// An include path in Latin-1: the message quotes a byte that is not UTF-8.
fs.writeFileSync(path.join(work, 'latin1.asm'), Buffer.from('##<caf\xe9.\n', 'latin1'));

// Each case: the source, veldrin-run's exit status and the results, each as
// [ruleId, level, uri, line, column, message, related locations as
// [uri, line, column, text]]. A column or line of 0 is absent.
const cases = [
  ['chain.asm', 1, [
    ['unknown-directive', 'error', 'lib/defs.inc', 2, 1,
     "unknown preprocessor directive '##q'\nnote: the directives are ##$ ##_ ##i ##{ ##} ##: ##< ##~ ##@ ##. (a single '#' is ordinary text)",
     [['chain.asm', 2, 0, 'in the file included from here']]]]],
  ['unresolved.asm', 1, [
    ['unresolved-label', 'error', 'unresolved.asm', 2, 18,
     "unable to resolve label 'two': no label has this name", []]]],
  ['made.asm', 1, [
    ['parse-error', 'error', 'made.asm', 3, 1, "cannot parse this statement: ']' is not an operand",
     [['made.asm', 3, 0, 'after preprocessing the line reads: COPY a,  ]']]]]],
  ['warnings.asm', 1, [
    ['missing-macro-argument', 'warning', 'warnings.asm', 4, 1,
     "macro 'PAIR' uses argument #1, but this invocation gives 1 (the first is #0); it yields nothing", []],
    ['duplicate-label', 'warning', 'warnings.asm', 3, 1,
     "label 'a' is defined again; references use the last definition",
     [['warnings.asm', 2, 1, 'the previous definition']]],
    ['parse-error', 'error', 'warnings.asm', 5, 10, "cannot parse this statement: ']' cannot begin a statement", []]]],
  ['warning only.asm', 0, [
    ['duplicate-label', 'warning', 'warning%20only.asm', 2, 1,
     "label 'a' is defined again; references use the last definition",
     [['warning%20only.asm', 1, 1, 'the previous definition']]]]],
  ['empty.asm', 1, [['empty-source', 'error', 'empty.asm', 0, 0, 'nothing to compile: the source is empty', []]]],
  ['latin1.asm', 1, [
    ['unreadable-include', 'error', 'latin1.asm', 1, 1,
     "cannot open the included file 'caf\ufffd' for reading: No such file or directory\n" +
     "note: tried 'caf\ufffd': No such file or directory\n" +
     "note: tried 'LIBRARY/caf\ufffd': No such file or directory", []]]],
  // An absolute path is a file URI of its own.
  [path.join(work, 'unresolved.asm'), 1, [
    ['unresolved-label', 'error', 'file://' + path.join(work, 'unresolved.asm'), 2, 18,
     "unable to resolve label 'two': no label has this name", []]]],
  ['missing.asm', 1, [
    ['unreadable-source', 'error', 'missing.asm', 0, 0,
     'cannot open the source file for reading: No such file or directory', []]]],
];

const schema = require('@microsoft/jest-sarif/lib/schemas/sarif-2.1.0-rtm.5.json');
const ajv = new Ajv({ schemaId: 'auto', allErrors: true });
ajv.addMetaSchema(require('ajv/lib/refs/json-schema-draft-04.json'));
const validate = ajv.compile(schema);

const failures = [];
const logFiles = [];
for (const [source, status, expected] of cases) {
  const run = childProcess.spawnSync(runner, ['--diagnostics-format=sarif', source], { cwd: work, encoding: 'utf8' });
  try {
    assert.strictEqual(run.status, status, 'exit status');
    const log = JSON.parse(run.stderr);
    if (!validate(log)) assert.fail('not valid to the schema: ' + ajv.errorsText(validate.errors));
    const logFile = path.join(work, path.basename(source).replace(/\W/g, '_') + logFiles.length + '.sarif');
    fs.writeFileSync(logFile, run.stderr);
    logFiles.push(logFile);

    const logRun = log.runs[0];
    assert.strictEqual(logRun.columnKind, 'unicodeCodePoints');
    assert.strictEqual(logRun.originalUriBaseIds.SRCROOT.uri, 'file://' + fs.realpathSync(work) + '/');
    const where = (location) => {
      const physical = location.physicalLocation;
      const relative = !physical.artifactLocation.uri.startsWith('file:');
      assert.strictEqual(physical.artifactLocation.uriBaseId, relative ? 'SRCROOT' : undefined);
      const region = physical.region || {};
      return [physical.artifactLocation.uri, region.startLine || 0, region.startColumn || 0];
    };
    const rules = logRun.tool.driver.rules;
    const found = logRun.results.map((result) => {
      // Each result names its rule by id and by index; the rule is described.
      assert.strictEqual(rules[result.ruleIndex].id, result.ruleId);
      assert.ok(rules[result.ruleIndex].shortDescription.text.length > 0, result.ruleId + ' has no description');
      return [result.ruleId, result.level, ...(result.locations ? where(result.locations[0]) : ['', 0, 0]),
              // The installed library's directory, the last place an include
              // is looked for, depends on the installation.
              result.message.text.replace(/'\/[^']*\/veldrin\//g, "'LIBRARY/"),
              (result.relatedLocations || []).map((related) => [...where(related), related.message.text])];
    });
    assert.deepStrictEqual(found, expected);
    // Every rule is listed once.
    assert.strictEqual(new Set(rules.map((rule) => rule.id)).size, rules.length);
  } catch (error) {
    failures.push(source + ': ' + error.message + '\n' + run.stderr);
  }
}

// The Multitool reports what it finds as the results of a log of its own;
// its exit status does not tell.
const report = path.join(work, 'multitool.sarif');
const multitool = childProcess.spawnSync(require('@microsoft/sarif-multitool'),
  ['validate', ...logFiles, '--output', report, '--log', 'ForceOverwrite'], { encoding: 'utf8' });
if (multitool.status !== 0 || !fs.existsSync(report)) {
  failures.push('sarif-multitool did not run: ' + multitool.stdout + multitool.stderr + (multitool.error || ''));
} else {
  const warnings = new Map();
  for (const result of JSON.parse(fs.readFileSync(report, 'utf8')).runs[0].results) {
    const level = result.level || 'warning';
    if (level === 'error') {
      failures.push(`sarif-multitool: ${result.ruleId}: ${result.message.text || JSON.stringify(result.message)}`);
    } else {
      warnings.set(result.ruleId, (warnings.get(result.ruleId) || 0) + 1);
    }
  }
  // Warnings are advice (SARIF2005: no informationUri, which veldrin-run has
  // none of; SARIF2017: no region, for a file as a whole).
  for (const [rule, count] of warnings) console.log(`sarif-multitool: ${rule} ${count} times`);
}

fs.rmSync(work, { recursive: true, force: true });
if (failures.length > 0) {
  console.error(failures.join('\n\n'));
  process.exit(1);
}
console.log(`${cases.length} logs valid and as expected`);
