// Measures the playground's budgets in headless Chromium: the bytes of the
// files the page loads, the time from the start of loading until the console
// takes a command, the time to compile and run each example in the page,
// the time from a keystroke to the language server's diagnostics in the
// editor, and the time the debugger's timeline takes to move the page to a
// step of a run of 65536 instructions.
// Usage: node tools/measure.mjs [RUNS]   (web/dist built first)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, openPage, serve, webDir } from '../test/harness.mjs';
import { exampleFiles } from '../src/catalogue.js';

const runs = Number(process.argv[2] ?? 10);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await serve();
const browser = await launch();
try {
  const page = await browser.newPage();
  const sizes = new Map();
  page.on('response', async (response) => {
    if (response.ok()) sizes.set(new URL(response.url()).pathname, (await response.buffer()).length);
  });
  const ready = [];
  for (let run = 0; run < runs; ++run) {
    await page.goto(server.url);
    await page.waitForSelector('body[data-ready]');
    ready.push(Number(await page.$eval('body', (body) => body.dataset.ready)));
  }
  await new Promise((resolve) => setTimeout(resolve, 200));
  let total = 0;
  for (const [path, size] of [...sizes].sort()) {
    console.log(`${String(size).padStart(9)}  ${path}`);
    total += size;
  }
  console.log(`${String(total).padStart(9)}  bytes in all`);
  console.log(`ready after ${median(ready)} ms (median of ${runs} loads; ${Math.min(...ready)} to ${Math.max(...ready)})`);

  // Each example with the files the Examples menu loads with it.
  const catalogue = JSON.parse(readFileSync(join(webDir, 'dist/examples.json'), 'utf8'));
  const playground = await openPage(browser, server.url);
  for (const example of catalogue.examples) {
    const { name } = example;
    const files = exampleFiles(catalogue, example);
    const page = [];
    const core = [];
    for (let run = 0; run < runs; ++run) {
      const [pageTime, coreTime] = await playground.evaluate(
        async (f, n) => {
          await window.playground.restart();
          window.playground.setFiles(f, n);
          // The editor's new files are drawn before the clock starts.
          await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
          const started = performance.now();
          const compiled = await window.playground.submit(`C${n}`);
          const ran = await window.playground.submit('G');
          return [performance.now() - started, compiled.coreTime + ran.coreTime];
        },
        files,
        name,
      );
      page.push(pageTime);
      core.push(coreTime);
    }
    console.log(
      `${name}: compile and run ${median(page).toFixed(1)} ms from the command to its output on the page, ` +
        `${median(core).toFixed(2)} ms of it in the core (medians of ${runs})`,
    );
  }

  // A keystroke in the largest example (with its library files), until the
  // language server's diagnostics of it are shown in the editor: the wait
  // that gathers a burst of keystrokes, the check in the worker and the
  // marks drawn.
  const largest = catalogue.examples
    .map((example) => exampleFiles(catalogue, example))
    .map((files, k) => [catalogue.examples[k].name, files, Object.values(files).join('').length])
    .sort((a, b) => b[2] - a[2])[0];
  const keystrokes = await playground.evaluate(
    async (name, files, count) => {
      await window.playground.restart();
      window.playground.setFiles(files, name);
      await window.playground.checked();
      const { view } = window.playground;
      const total = [];
      const core = [];
      for (let k = 0; k < count; ++k) {
        // A letter typed at the end of the first line, then taken away.
        const at = view.state.doc.line(1).to;
        const started = performance.now();
        view.dispatch(
          k % 2 === 0
            ? { changes: { from: at, insert: 'x' }, userEvent: 'input.type' }
            : { changes: { from: at - 1, to: at }, userEvent: 'delete.backward' },
        );
        while (window.playground.helpTimes().published < started) await new Promise((resolve) => setTimeout(resolve, 1));
        total.push(window.playground.helpTimes().published - started);
        core.push(window.playground.helpTimes().coreTime);
      }
      return { total, core, delay: window.playground.helpTimes().delay };
    },
    largest[0],
    largest[1],
    Math.max(20, runs * 2),
  );
  console.log(
    `diagnostics as you type in ${largest[0]} (${largest[2]} characters with its library files): shown ` +
      `${median(keystrokes.total).toFixed(1)} ms after the keystroke, ${median(keystrokes.core).toFixed(2)} ms of it ` +
      `in the core, after the ${keystrokes.delay} ms wait for more keystrokes (medians of ${keystrokes.total.length}; ` +
      `at most ${Math.max(...keystrokes.total).toFixed(1)} ms)`,
  );

  // 65536 instructions, every other one printing a byte: the page redraws
  // the source line, the cells, ip, the output so far (up to 32768 bytes)
  // and the store map at each step it is moved to.
  const source = `${'OUTPUT c\nCITE 0\n'.repeat(32767)}c: CITE 46\nCITE 0\n`;
  const { furthest, times, load, run } = await playground.evaluate(
    async (text, count) => {
      await window.playground.restart();
      window.playground.setFiles({ 'long.asm': text }, 'long.asm');
      window.playground.showMode('debugger');
      const map = document.querySelector('#show-map');
      map.checked = true;
      map.dispatchEvent(new Event('change'));
      const panel = window.playground.debugger;
      let started = performance.now();
      await panel.load('long.asm');
      const load = performance.now() - started;
      started = performance.now();
      await panel.move('continue');
      const run = performance.now() - started;
      const last = panel.state.furthest;
      const drawn = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      const spent = [];
      // Steps spread over the run, in an order that jumps both ways.
      for (let k = 0; k < count; ++k) {
        const step = Math.floor(((k * 7919) % count) * (last / count));
        await drawn();
        started = performance.now();
        await panel.goTo(step);
        await drawn();
        spent.push(performance.now() - started);
      }
      return { furthest: last, times: spent, load, run };
    },
    source,
    Math.max(20, runs * 2),
  );
  console.log(`debugger: the source loaded in ${load.toFixed(0)} ms, run to its end in ${run.toFixed(0)} ms`);
  console.log(
    `debugger timeline over ${furthest} steps: the page redrawn at a step ${median(times).toFixed(1)} ms ` +
      `after the move (median of ${times.length}; at most ${Math.max(...times).toFixed(1)} ms)`,
  );
} finally {
  await browser.close();
  await server.close();
}
