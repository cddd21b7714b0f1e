// The playground in headless Chromium: the console replays the monitor's
// session transcripts byte for byte, the buttons and the editor drive it, the
// share link restores the files, a long run stops at the stop button, and the
// page stays within its size.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { launch, openPage, readSession, rootDir, serve } from './harness.mjs';

// Sessions that need what an in-memory file system has not (links, FIFOs,
// permissions, the process's descriptors) are left out: those with a section
// other than files, copies, variables and expected contents, and these.
const hostOnly = new Set([]);

const sessionsDir = join(rootDir, 'tests/console');
const screenshot = process.env.VELDRIN_SCREENSHOT ?? join(rootDir, 'build-wasm/playground.png');

let server;
let browser;
let page;

before(async () => {
  server = await serve();
  browser = await launch();
  page = await openPage(browser, server.url);
});

after(async () => {
  await browser?.close();
  await server?.close();
});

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
      if (session.stderr !== null) assert.equal(await pageBytes('errorBytes'), latin1(session.stderr), 'standard error');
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

describe('page', () => {
  it('loads only its own files, at most 1 MB of them', async () => {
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
      assert.ok(total <= 1000000, `${total} bytes`);
      assert.deepEqual(page.errors, []);
    } finally {
      await other.close();
    }
  });
});
