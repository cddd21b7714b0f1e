// The debugger in the page, in headless Chromium: a session driven with the
// mouse and the keys (breakpoints in the gutters of three files, moves both
// ways, the timeline, a watched cell, the store map), the current statement
// marked in its file with its macro use and include line as a call stack,
// and the monitor's console untouched by all of it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startPlayground } from './harness.mjs';

let page;
let close;

before(async () => {
  ({ page, close } = await startPlayground());
});

after(() => close?.());

// A program of two files and a macro of two statements. Steps: 0 OUTPUT a
// and 1 OUTPUT b (line 2), 2 ADD (lib/count.inc, line 1), 3 OUTPUT b and 4
// OUTPUT a (line 4); then it rests on STOP. n's value is in cell 19.
const files = {
  'main.asm': '##<lib/put\\.inc.\nPUT2(a,b)\n##<lib/count\\.inc.\nPUT2(b,a)\nSTOP\na: CITE \'a\'\nb: CITE \'b\'\none: CITE 1\nn: CITE 0\n',
  'lib/put.inc': '##:PUT2 OUTPUT #0  OUTPUT #1\n',
  'lib/count.inc': 'ADD one, n\n',
};
const kN = 19;

const settled = () =>
  page.waitForFunction(
    () => {
      const panel = window.playground.debugger;
      return panel.pending === 0 && !panel.busy && !panel.going;
    },
    { timeout: 30000 },
  );
const text = (selector) => page.$eval(selector, (element) => element.textContent);
const texts = (selector) => page.$$eval(selector, (elements) => elements.map((element) => element.textContent));

async function click(selector) {
  await page.click(selector);
  await settled();
}

// Clicks the breakpoint gutter beside `line` of the open file.
async function clickGutter(line) {
  const point = await page.evaluate((wanted) => {
    const number = [...document.querySelectorAll('#editor .cm-lineNumbers .cm-gutterElement')].find(
      (element) => element.textContent === String(wanted),
    );
    const top = number.getBoundingClientRect().top;
    const box = [...document.querySelectorAll('#editor .cm-breakpoint-gutter .cm-gutterElement')]
      .map((element) => element.getBoundingClientRect())
      .find((rect) => Math.abs(rect.top - top) < 1 && rect.height > 0);
    return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
  }, line);
  await page.mouse.click(point.x, point.y);
  await settled();
}

async function openTab(name) {
  await page.click(`#tabs [data-name="${name}"]`);
}

// Moves the timeline's slider to `step`, as a drag to there does.
async function slide(step) {
  await page.$eval(
    '#timeline',
    (slider, value) => {
      slider.value = String(value);
      slider.dispatchEvent(new Event('input'));
    },
    step,
  );
  await settled();
  await page.waitForFunction((value) => window.playground.debugger.state.step === value, {}, step);
}

const current = () => page.$eval('#editor .cm-debug-current', (line) => line.textContent);

describe('the debugger in the page', () => {
  it('breakpoint, run, step back on the timeline, watch a cell', async () => {
    await page.evaluate(async (f) => {
      await window.playground.restart();
      window.playground.setFiles(f, 'main.asm');
    }, files);
    await page.evaluate(() => window.playground.submit('D'));
    const transcript = await page.evaluate(() => window.playground.transcript());
    const monitorIp = await text('#ip');

    await page.click('#mode-debugger');
    assert.equal(await page.$eval('#monitor-panel', (panel) => panel.hidden), true);
    // Breakpoints in two files by their gutters; the macro's definition
    // line holds no statement of its own.
    await clickGutter(4);
    // F9 sets one on the cursor's line.
    await openTab('lib/count.inc');
    await page.click('#editor .cm-content');
    await page.keyboard.down('Control');
    await page.keyboard.press('Home');
    await page.keyboard.up('Control');
    await page.keyboard.press('F9');
    await settled();
    await openTab('lib/put.inc');
    await clickGutter(1);
    await openTab('main.asm');
    assert.deepEqual(await page.evaluate(() => window.playground.breakpoints()), [
      { path: 'main.asm', line: 4 },
      { path: 'lib/put.inc', line: 1 },
      { path: 'lib/count.inc', line: 1 },
    ]);

    await click('#debug-load');
    assert.match(await text('#debug-status'), /main\.asm: 20 cells, at step 0/);
    assert.equal(await text('#timeline-step'), 'step 0 of 0');
    assert.equal(await current(), 'PUT2(a,b)');
    assert.deepEqual(await texts('#frames li'), ['main.asm:2  OUTPUT a', 'in macro use main.asm:2  PUT2(a,b) (PUT2: lib/put.inc:1)']);
    await openTab('lib/put.inc');
    assert.equal(await page.$eval('#editor .cm-breakpoint', (dot) => dot.classList.contains('untaken')), true);
    await openTab('main.asm');
    // The macro use's frame leads to the macro's definition.
    await page.click('#frames .definition');
    assert.equal(await page.evaluate(() => window.playground.activeFile()), 'lib/put.inc');
    await openTab('main.asm');

    // Step in goes into the macro use; step over takes it as one, and stops
    // in the included file, with the include line as its caller.
    await click('#debug-step');
    assert.equal(await text('#timeline-step'), 'step 1 of 1');
    assert.deepEqual(await texts('#frames li'), ['main.asm:2  OUTPUT b', 'in macro use main.asm:2  PUT2(a,b) (PUT2: lib/put.inc:1)']);
    // Step out leaves the macro use for the statement after it.
    await click('#debug-out');
    assert.equal(await text('#timeline-step'), 'step 2 of 2');
    assert.equal(await page.evaluate(() => window.playground.activeFile()), 'lib/count.inc');
    await click('#debug-restart');
    assert.equal(await text('#debug-status'), 'At the start of the run.');
    await page.keyboard.press('F10');
    await settled();
    assert.equal(await page.evaluate(() => window.playground.activeFile()), 'lib/count.inc');
    assert.equal(await current(), 'ADD one, n');
    assert.deepEqual(await texts('#frames li'), ['lib/count.inc:1  ADD one, n', 'included from main.asm:3']);
    assert.deepEqual(await page.evaluate(() => window.playground.markedLines('main.asm')), [[3, 'cm-debug-frame']]);

    // Run to the breakpoint in main.asm.
    await click('#debug-continue');
    assert.match(await text('#debug-status'), /^Breakpoint \d+ \(main\.asm:4\), step 3\.$/);
    assert.equal(await page.evaluate(() => window.playground.activeFile()), 'main.asm');
    assert.equal(await current(), 'PUT2(b,a)');
    assert.equal(await text('#debug-output'), 'ab');
    // The ADD before wrote n: its cell is marked; clicking it watches it.
    assert.deepEqual(await texts('#debug-cells .cell.changed'), ['1']);
    assert.equal(await page.$eval('#debug-cells .cell.changed', (cell) => cell.dataset.index), String(kN));
    await click(`#debug-cells [data-index="${kN}"]`);
    assert.deepEqual(await texts('#watches li'), [`cell ${kN} = 1×`]);

    // Back on the timeline: the whole page is as it was at that step.
    await slide(2);
    assert.equal(await text('#timeline-step'), 'step 2 of 3');
    assert.equal(await current(), 'ADD one, n');
    assert.equal(await text('#debug-output'), 'ab');
    assert.deepEqual(await texts('#watches li'), [`cell ${kN} = 0×`]);
    assert.equal(await text('#debug-ip'), '4');
    await slide(0);
    assert.equal(await text('#debug-output'), '');
    assert.equal(await current(), 'PUT2(a,b)');

    // Forward again: the breakpoint in the included file, then the watched
    // change, then the end.
    await click('#debug-continue');
    assert.match(await text('#debug-status'), /\(lib\/count\.inc:1\), step 2\.$/);
    await click('#debug-continue');
    assert.equal(await text('#debug-status'), `Watch on cell ${kN}: 0 -> 1, step 3, main.asm:4.`);
    await click('#debug-continue');
    assert.equal(await text('#debug-status'), 'The program ended after 5 steps: exit status 0.');
    assert.equal(await text('#debug-output'), 'abba');
    assert.equal(await text('#timeline-step'), 'step 5 of 5');
    // Reverse continue stops at the latest breakpoint before.
    await click('#debug-reverse');
    assert.match(await text('#debug-status'), /\(main\.asm:4\), step 3\.$/);
    await click('#debug-back');
    assert.equal(await text('#timeline-step'), 'step 2 of 5');

    // The store map: the program's code and data, the cell the run wrote,
    // and ip.
    await page.click('#show-map');
    await settled();
    const colours = (cells) => page.evaluate((c) => c.map((cell) => window.playground.debugger.mapColour(cell)), cells);
    const pixels = await colours([0, 4, 12, kN, 100]);
    assert.deepEqual(pixels, [
      [110, 150, 225, 255],
      [0, 0, 0, 255],
      [110, 195, 110, 255],
      [110, 195, 110, 255],
      [236, 238, 241, 255],
    ]);
    await slide(5);
    assert.deepEqual(await colours([kN]), [[27, 110, 43, 255]]);
    assert.equal(await text('#map-extent'), 'cells 0 to 127; the other 130944 are free');

    // A watch goes with its button; the console is the monitor's still.
    await click('#watches .remove');
    assert.deepEqual(await texts('#watches li'), []);
    await page.click('#mode-monitor');
    assert.equal(await page.evaluate(() => window.playground.transcript()), transcript);
    assert.equal(await text('#ip'), monitorIp);
    // The monitor's store is as the console left it: cleared.
    assert.deepEqual((await texts('#cells .cell')).slice(0, 20), Array(20).fill('0'));
    assert.deepEqual(page.errors, []);
  });

  // Each COPY fills the rest of the store with copies of itself.
  it('maps the whole store once the run has written all of it', async () => {
    await page.evaluate(async () => {
      await window.playground.restart();
      window.playground.setFiles({ 'fill.asm': 'ADD n, 131071\nCOPY 3, 7, 131071\nn: CITE 131060\n' });
    });
    await page.click('#mode-debugger');
    await click('#debug-load');
    await click('#debug-continue');
    assert.equal(await text('#debug-status'), 'The program ended after 32767 steps: exit status 0.');
    assert.equal(await text('#map-extent'), 'all 131072 cells');
    // Every COPY wrote the cells up to 131066; the ADD, at the first step,
    // wrote 131071; the cells between are free.
    const colours = () =>
      page.evaluate(() => [100000, 131066, 131068, 131071].map((cell) => window.playground.debugger.mapColour(cell)));
    const [changed, written, free] = [
      [214, 39, 40, 255],
      [240, 160, 64, 255],
      [236, 238, 241, 255],
    ];
    assert.deepEqual(await colours(), [changed, changed, free, written]);
    await slide(1);
    assert.deepEqual(await colours(), [free, free, free, changed]);
    // Back at the start, only the program is there.
    await slide(0);
    assert.equal(await text('#map-extent'), 'cells 0 to 127; the other 130944 are free');
  });

  // The input box feeds INPUT in the debugger's runs, again after a restart;
  // the console's machine reads nothing, as the monitor's does.
  it('reads the input box', async () => {
    await page.evaluate(async () => {
      await window.playground.restart();
      window.playground.setFiles({ 'echo.asm': 'c: CITE 0\n>> c\n<< c\n>> c\n<< c\n>> c\n<< c\nSTOP\n' });
    });
    await page.click('#mode-debugger');
    await page.$eval('#debug-input', (box) => { box.value = 'hi'; });
    await click('#debug-load');
    await click('#debug-continue');
    // The third INPUT meets the end of the input: -1, written as byte 255.
    assert.equal(await text('#debug-output'), 'hi\\xFF');
    await click('#debug-restart');
    await click('#debug-continue');
    assert.equal(await text('#debug-output'), 'hi\\xFF');
  });

  it('says why a program does not load, with its diagnostics in the editor', async () => {
    await page.evaluate(async () => {
      await window.playground.restart();
      window.playground.setFiles({ 'bad.asm': 'STOP\nADD x\n' });
    });
    await page.click('#mode-debugger');
    await click('#debug-load');
    assert.equal(await text('#debug-status'), 'bad.asm did not compile: see the diagnostics.');
    assert.equal((await page.evaluate(() => window.playground.diagnostics('bad.asm')))[0].line, 2);
    assert.equal(await page.$eval('#debug-continue', (button) => button.disabled), true);
    // Mended, it loads; an edit after that is not in the program, and the
    // panel says so.
    await page.evaluate(() => window.playground.setFiles({ 'bad.asm': 'STOP\n' }));
    await click('#debug-load');
    assert.match(await text('#debug-status'), /^bad\.asm: 1 cells, at step 0/);
    await page.click('#editor .cm-content');
    await page.keyboard.type('; ');
    assert.match(await text('#debug-status'), /files have changed since Debug/);
  });
});
