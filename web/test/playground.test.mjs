// The playground in headless Chromium: the console replays the monitor's
// session transcripts byte for byte, the buttons and the editor drive it, the
// share link restores the files, a long run stops at the stop button, and the
// page stays within its size.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { nativeMonitor, openPage, readSession, rootDir, runNative, startPlayground } from './harness.mjs';

// Sessions that need what an in-memory file system has not (links, FIFOs,
// permissions, the process's descriptors) are left out: those with a section
// other than files, copies, variables and expected contents, and these.
const hostOnly = new Set([]);

const sessionsDir = join(rootDir, 'tests/console');
const screenshot = process.env.VELDRIN_SCREENSHOT ?? join(rootDir, 'build-wasm/playground.png');

let server;
let browser;
let page;
let close;

before(async () => {
  ({ server, browser, page, close } = await startPlayground());
});

after(() => close?.());

const transcript = () => page.evaluate(() => window.playground.transcript());

// Bytes from the page (one of window.playground's calls that give a
// Uint8Array), as a Latin-1 string: one character a byte, so that a
// difference shows where it is.
const pageBytes = (call, ...args) =>
  page
    .evaluate(async (c, a) => Array.from((await window.playground[c](...a)) ?? []), call, args)
    .then((array) => Buffer.from(array).toString('latin1'));
const latin1 = (bytes) => Buffer.from(bytes).toString('latin1');

// Gives the page `files`, name to an array of bytes.
async function setFileBytes(files) {
  await page.evaluate((f) => {
    window.playground.setFiles(Object.fromEntries(Object.entries(f).map(([n, b]) => [n, new Uint8Array(b)])));
  }, files);
}

describe('console parity', () => {
  const names = readdirSync(sessionsDir).filter((name) => name.endsWith('.session')).sort();
  for (const name of names) {
    const session = readSession(join(sessionsDir, name));
    const skip = hostOnly.has(name) || session.unsupported !== null;
    it(name, { skip: skip && 'depends on the host file system' }, async () => {
      await page.evaluate(async (s) => {
        await window.playground.restart();
        for (const [key, value] of Object.entries(s.env)) await window.playground.setEnv(key, value);
      }, session);
      await setFileBytes(session.files);
      for (const line of session.lines) await page.evaluate((l) => window.playground.submit(l), line);
      assert.equal(await pageBytes('consoleBytes'), latin1(session.shown));
      // A session without a stderr section leaves standard error unchecked.
      if (session.stderr !== null) {
        assert.equal(await pageBytes('errorBytes'), latin1(session.stderr), 'standard error');
      }
      for (const [file, content] of Object.entries(session.expect)) {
        assert.equal(await pageBytes('readFileBytes', file), latin1(content), file);
      }
    });
  }
});

// Waits until the console takes the next command.
const settled = () => page.waitForSelector('body:not(.busy)', { timeout: 30000 });

async function fresh(files) {
  await page.evaluate(async (f) => {
    await window.playground.restart();
    window.playground.setFiles(f);
  }, files);
}

describe('editor and buttons', () => {
  it('types a program, compiles it, steps it traced and runs it', async () => {
    await fresh({ 'main.asm': '' });
    await page.click('#editor .cm-content');
    await page.keyboard.type("<< c\nSTOP\nc: CITE 'A'\n");
    assert.deepEqual(await page.evaluate(() => window.playground.files()), {
      'main.asm': "<< c\nSTOP\nc: CITE 'A'\n",
    });
    const before = await transcript();
    for (const button of ['#compile', '#trace', '#step']) {
      await page.click(button);
      await settled();
    }
    assert.equal(await page.$eval('#ip', (element) => element.textContent), '2');
    assert.equal(await page.$eval('#program-size', (element) => element.textContent), '5 cells');
    assert.deepEqual(
      await page.$$eval('#cells .cell', (cells) => cells.slice(0, 5).map((cell) => cell.textContent)),
      ['8', '4', '0', '1', '65'],
    );
    assert.equal(await page.$eval('#cells .cell.ip', (cell) => cell.dataset.index), '2');
    assert.equal(await page.$eval('#trace', (button) => button.getAttribute('aria-pressed')), 'true');
    await page.click('#run');
    await settled();
    assert.equal(
      (await transcript()).slice(before.length),
      'Cmain.asm\nCode uses 5 cells\n:) D\nDebug mode on\n:) S\n' +
        '  0: Output character from cell 4\nA\n:) G\n  0: Output character from cell 4\nA\n\r\n:) ',
    );
    assert.equal(await page.$eval('#program-output', (element) => element.textContent), 'A');
    mkdirSync(dirname(screenshot), { recursive: true });
    await page.screenshot({ path: screenshot });
  });

  // The page goes on to G when the compile's result says it succeeded.
  it('runs with Ctrl+Enter only a program that compiled', async () => {
    for (const [source, ran] of [
      ["<< c\nSTOP\nc: CITE 'A'\n", true],
      ['ADD x\n', false],
    ]) {
      await fresh({ 'main.asm': source });
      const before = await transcript();
      await page.click('#editor .cm-content');
      await page.keyboard.down('Control');
      await page.keyboard.press('Enter');
      await page.keyboard.up('Control');
      await page.waitForFunction((length) => window.playground.transcript().length > length, {}, before.length);
      await settled();
      await new Promise((resolve) => setTimeout(resolve, 100));
      await settled();
      assert.equal((await transcript()).slice(before.length).includes(':) G\n'), ran, source);
    }
  });

  it('brings earlier commands back with the up arrow', async () => {
    await fresh({ 'main.asm': '' });
    await page.click('#command');
    await page.keyboard.type('M0:2');
    await page.keyboard.press('Enter');
    await settled();
    await page.keyboard.type('D');
    await page.keyboard.press('Enter');
    await settled();
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    assert.equal(await page.$eval('#command', (input) => input.value), 'M0:2');
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.$eval('#command', (input) => input.value), 'D');
    await page.keyboard.press('Enter');
    await settled();
    assert.match(await transcript(), /:\) M0:2\n0, 0, \n:\) D\nDebug mode on\n:\) D\nDebug mode off\n:\) $/);
  });

  it('opens the intermediate file of the open file', async () => {
    await fresh({ 'two.asm': '##:TWO CITE 2\nTWO()\n' });
    await page.click('#compile');
    await settled();
    await page.click('#intermediate');
    await page.waitForFunction(() => window.playground.activeFile() === 'two.asm,opp');
    assert.equal(await page.$eval('#editor .cm-content', (element) => element.innerText.trim()), 'CITE 2');
  });
});

describe('diagnostics', () => {
  it('shows a compile error at its line and column in the editor, in the file where it is', async () => {
    await fresh({
      'main.asm': '; two files\n##<part\\.inc.\n',
      'part.inc': 'STOP\nCITE 7 ADD\n',
    });
    await page.click('#compile');
    await settled();
    assert.deepEqual(await page.evaluate(() => window.playground.diagnostics('part.inc')), [
      {
        line: 2,
        column: 11,
        severity: 'error',
        message: 'cannot parse this statement: the text ends where an operand is due',
      },
    ]);
    assert.deepEqual(await page.evaluate(() => window.playground.diagnostics('main.asm')), []);
    // The page has them from the compile's result, with the include line.
    const result = await page.evaluate(() => window.playground.compileResult());
    assert.equal(result.succeeded, false);
    assert.deepEqual(
      result.diagnostics.map((d) => d.related.map((r) => [r.relation, r.location.path, r.location.line])),
      [[['includedFrom', 'main.asm', 2]]],
    );
    assert.equal(await page.$eval('#program-size', (element) => element.textContent), 'failed');
    assert.equal(await page.$eval('#tabs [data-name="part.inc"]', (tab) => tab.classList.contains('has-diagnostics')), true);
    // Clicking the diagnostic opens its file with the cursor on the place.
    await page.click('#diagnostics li');
    assert.equal(await page.evaluate(() => window.playground.activeFile()), 'part.inc');
    assert.equal(await page.$eval('.cm-activeLine', (line) => line.textContent), 'CITE 7 ADD');
    assert.ok(await page.$('.cm-lintPoint-error'), 'the place is marked');
    // A good compile clears them.
    await page.evaluate(() => window.playground.setFiles({ 'main.asm': 'STOP\n' }));
    await page.click('#compile');
    await settled();
    assert.deepEqual(await page.evaluate(() => window.playground.diagnostics('main.asm')), []);
    assert.equal(await page.$$eval('#diagnostics li', (items) => items.length), 0);
  });
});

describe('examples menu', () => {
  it('loads an example with the library files it includes, and a library file beside it', async () => {
    await fresh({ 'main.asm': '' });
    await page.select('#examples', 'example:count.asm');
    const files = await page.evaluate(() => window.playground.files());
    assert.equal(await page.evaluate(() => window.playground.activeFile()), 'count.asm');
    const includes = [...files['count.asm'].matchAll(/^##<(lib\/\w+)\\\.inc\./gm)].map((m) => `${m[1]}.inc`);
    assert.ok(includes.length > 0, 'the example includes library files');
    assert.deepEqual(Object.keys(files).sort(), ['count.asm', ...includes].sort());
    await page.click('#compile');
    await settled();
    assert.match(await transcript(), /:\) Ccount\.asm\nCode uses \d+ cells\n:\) $/);
    await page.click('#run');
    await settled();
    assert.notEqual(await page.$eval('#program-output', (element) => element.textContent), '');

    const library = await page.$$eval('#examples optgroup[label="Macro library"] option', (options) =>
      options.map((option) => option.value.slice('library:'.length)),
    );
    const other = library.find((name) => !(name in files));
    assert.ok(other, 'a library file the example does not include');
    await page.select('#examples', `library:${other}`);
    assert.equal(await page.evaluate(() => window.playground.activeFile()), other);
    assert.equal(Object.keys(await page.evaluate(() => window.playground.files())).length, includes.length + 2);
  });
});

describe('share link', () => {
  it('restores both files of a link, and the include between them works', async () => {
    const files = {
      'prog.asm': '##<inc/defs\\.inc.\n        TWICE(7)\n',
      'inc/defs.inc': '##:TWICE CITE #0, #0\n',
    };
    await fresh(files);
    await page.click('#share');
    await page.waitForFunction(() => !document.querySelector('#share-link').hidden);
    const link = await page.$eval('#share-link', (input) => input.value);
    assert.match(link, /#z[A-Za-z0-9_-]+$/);
    const other = await openPage(browser, link);
    try {
      assert.deepEqual(await other.evaluate(() => window.playground.files()), files);
      assert.equal(await other.evaluate(() => window.playground.activeFile()), 'prog.asm');
      await other.evaluate(() => window.playground.submit('Cprog.asm'));
      assert.match(await other.evaluate(() => window.playground.transcript()), /Code uses 3 cells\n:\) $/);
    } finally {
      await other.close();
    }
  });

  it('carries bytes that are not UTF-8 and carriage returns', async () => {
    const bytes = [...Buffer.from('STOP ; \xe9\r\n\xff\xc3\xa9\n', 'latin1')];
    await fresh({});
    await setFileBytes({ 'lat.asm': bytes });
    // The link of the test before is still shown: wait for this one.
    await page.$eval('#share-link', (input) => (input.hidden = true));
    await page.click('#share');
    await page.waitForFunction(() => !document.querySelector('#share-link').hidden);
    const other = await openPage(browser, await page.$eval('#share-link', (input) => input.value));
    try {
      const shared = await other.evaluate(() => Array.from(window.playground.fileBytes('lat.asm')));
      assert.deepEqual(shared, bytes);
    } finally {
      await other.close();
    }
  });
});

describe('stop', () => {
  // Each COPY fills the rest of the store with copies of itself, so the run
  // is 32766 copies of 131060 cells each: seconds of work.
  const long = 'ADD n, 131071\nCOPY 3, 7, 131071\nn: CITE 131060\n';

  it('stops a long run between two instructions, the page responsive throughout', async () => {
    await fresh({ 'long.asm': long });
    await page.evaluate(() => window.playground.submit('Clong.asm'));
    await page.evaluate(() => window.playground.submit('D'));
    const before = await transcript();
    await page.click('#run');
    await page.waitForSelector('#stop:not([disabled])');
    // The page answers and the editor takes typing while the core runs.
    const started = Date.now();
    await page.evaluate(() => document.querySelector('#ip').textContent);
    assert.ok(Date.now() - started < 250, 'the page answers at once');
    await page.click('#stop');
    await settled();
    await page.click('#editor .cm-content');
    await page.keyboard.type('; typed after the stop\n');

    const ip = Number(await page.$eval('#ip', (element) => element.textContent));
    assert.ok(ip >= 3 && ip < 131067 && (ip - 3) % 4 === 0, `ip ${ip} is an instruction boundary`);
    // The trace is the monitor's, up to the instruction before the stop.
    const lines = ['  0: Add cell 8 to cell 131071\n'];
    for (let at = 3; at < ip; at += 4) lines.push(`${String(at).padStart(3)}: Copy 131060 cells from 3 to 7\n`);
    assert.equal((await transcript()).slice(before.length), `G\n${lines.join('')}:) `);
    assert.equal(await page.evaluate(() => window.playground.errors()), `\nRun interrupted at IP ${ip}\n`);
    // The machine goes on from there, one step at a time.
    await page.evaluate(() => window.playground.submit('S'));
    assert.equal(Number(await page.$eval('#ip', (element) => element.textContent)), ip + 4);
  });
});

// Files and output that are bytes rather than UTF-8 text, through the page
// and through the native monitor: the same console bytes, standard error
// and intermediate files.
describe('bytes as the native monitor has them', () => {
  const monitor = nativeMonitor();
  const skip = monitor === null && 'no native monitor: build the release tree (build/veldrin) first';
  // Contents are Latin-1 strings, one character a byte.
  const cases = [
    {
      name: 'a carriage return in a file is no line break',
      files: { 'cr.asm': 'STOP ; x\rSTOP\nBOGUS\r\n' },
      lines: ['Ccr.asm'],
    },
    {
      name: 'OUTPUT writes bytes that are not UTF-8, traced and not',
      files: { 'out.asm': '<< c\n<< d\n<< e\nSTOP\nc: CITE 200\nd: CITE 195\ne: CITE 169\n' },
      lines: ['Cout.asm', 'G', 'D', 'G'],
    },
    {
      name: 'a Latin-1 source, its byte shown in the diagnostic',
      files: { 'lat.asm': 'STOP ; caf\xe9\nCITE 7 \xe9 ADD\n', 'utf8.asm': '; caf\xc3\xa9\nSTOP\n' },
      lines: ['Clat.asm', 'Cutf8.asm'],
    },
    { name: 'no files: the source cannot be opened', files: {}, lines: ['Cmain.asm'] },
  ];
  for (const c of cases) {
    it(c.name, { skip }, async () => {
      const files = Object.fromEntries(
        Object.entries(c.files).map(([name, text]) => [name, [...Buffer.from(text, 'latin1')]]),
      );
      const native = runNative(monitor, files, c.lines);
      await page.evaluate(() => window.playground.restart());
      await setFileBytes(files);
      for (const line of c.lines) await page.evaluate((l) => window.playground.submit(l), line);
      assert.equal(await pageBytes('consoleBytes'), latin1(native.shown));
      assert.equal(await pageBytes('errorBytes'), latin1(native.stderr), 'standard error');
      for (const [name, content] of Object.entries(native.files)) {
        assert.equal(await pageBytes('readFileBytes', name), latin1(content), name);
      }
      for (const [name, text] of Object.entries(c.files)) assert.equal(await pageBytes('fileBytes', name), text, name);
    });
  }
});

describe('bytes in the page', () => {
  // The next download's bytes, caught before the browser saves them.
  async function catchDownload(click) {
    await page.evaluate(() => {
      window.downloaded = null;
      URL.createObjectURL = (blob) => ((window.downloaded = blob), 'data:,');
    });
    await page.click(click);
    return page
      .evaluate(async () => Array.from(new Uint8Array(await window.downloaded.arrayBuffer())))
      .then((array) => latin1(array));
  }

  it('shows bytes that are not text and carriage returns in the editor, and keeps them when edited', async () => {
    const source = 'STOP ; caf\xe9\rSTOP\r\n; \xc3\xa9 \xff\n';
    await fresh({});
    await setFileBytes({ 'lat.asm': [...Buffer.from(source, 'latin1')] });
    assert.deepEqual(
      await page.$$eval('#editor .cm-byte', (spans) => spans.map((span) => span.textContent)),
      ['\\xE9', '\\r', '\\r', '\\xFF'],
    );
    assert.equal(await page.$$eval('#editor .cm-line', (lines) => lines.length), 3);
    await page.click('#editor .cm-content');
    await page.keyboard.down('Control');
    await page.keyboard.press('End');
    await page.keyboard.up('Control');
    await page.keyboard.type('STOP');
    assert.equal(await pageBytes('fileBytes', 'lat.asm'), `${source}STOP`);
    assert.equal(await catchDownload('#download'), `${source}STOP`);
  });

  it('uploads a file byte for byte', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'veldrin-upload-'));
    try {
      const bytes = Buffer.from('STOP ; \xe9\r\n\x00\xc8', 'latin1');
      writeFileSync(join(dir, 'up.asm'), bytes);
      await fresh({ 'main.asm': 'STOP\n' });
      const input = await page.$('#upload-input');
      await input.uploadFile(join(dir, 'up.asm'));
      await page.waitForFunction(() => window.playground.activeFile() === 'up.asm');
      assert.equal(await pageBytes('fileBytes', 'up.asm'), latin1(bytes));
      assert.deepEqual(Object.keys(await page.evaluate(() => window.playground.files())), ['main.asm', 'up.asm']);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("shows the program's bytes that are not text as escapes, and saves them as bytes", async () => {
    await fresh({ 'out.asm': '<< c\n<< d\n<< e\nSTOP\nc: CITE 200\nd: CITE 195\ne: CITE 169\n' });
    await page.evaluate(() => window.playground.submit('Cout.asm'));
    await page.evaluate(() => window.playground.submit('G'));
    assert.equal(await page.$eval('#program-output', (element) => element.textContent), '\\xC8\u00e9');
    assert.equal(await page.$eval('#program-output .byte', (element) => element.textContent), '\\xC8');
    assert.equal(await page.$eval('#console .byte', (element) => element.textContent), '\\xC8');
    assert.equal(await pageBytes('programBytes'), '\xc8\xc3\xa9');
    assert.equal(await catchDownload('#save-output'), '\xc8\xc3\xa9');
  });

  it('makes up no file when it has none, and says so', async () => {
    await fresh({});
    assert.equal(await page.$eval('#no-files', (element) => element.hidden), false);
    assert.equal(await page.$$eval('#tabs .tab:not(.add)', (tabs) => tabs.length), 0);
    const before = await transcript();
    await page.click('#compile');
    assert.equal(await transcript(), before, 'no command typed');
    assert.match(await page.$eval('#console .note:last-of-type', (note) => note.textContent), /no file to compile/);
    await page.evaluate(() => window.playground.setFiles({ 'a.asm': 'STOP\n' }));
    assert.equal(await page.$eval('#no-files', (element) => element.hidden), true);
  });
});

describe('page', () => {
  it('loads only its own files, at most 1.5 MB of them', async () => {
    const other = await browser.newPage();
    const sizes = new Map();
    const hosts = new Set();
    other.on('response', async (response) => {
      hosts.add(new URL(response.url()).origin);
      if (response.ok()) sizes.set(response.url(), (await response.buffer()).length);
    });
    try {
      await other.goto(server.url);
      await other.waitForSelector('body[data-ready]');
      await new Promise((resolve) => setTimeout(resolve, 200));
      assert.deepEqual([...hosts], [new URL(server.url).origin]);
      const total = [...sizes.values()].reduce((sum, size) => sum + size, 0);
      assert.ok(total <= 1500000, `${total} bytes`);
      assert.deepEqual(page.errors, []);
    } finally {
      await other.close();
    }
  });
});
