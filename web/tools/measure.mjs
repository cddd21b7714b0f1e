// Measures the playground's budgets in headless Chromium: the bytes of the
// files the page loads, the time from the start of loading until the console
// takes a command, and the time to compile and run each example in the page.
// Usage: node tools/measure.mjs [RUNS]   (web/dist built first)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launch, openPage, serve, webDir } from '../test/harness.mjs';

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
  for (const { name, files } of catalogue.examples) {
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
} finally {
  await browser.close();
  await server.close();
}
