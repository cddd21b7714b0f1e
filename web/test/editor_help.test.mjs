// The editor's help in the page, in headless Chromium, from the language
// server in the core: diagnostics as a file is typed (across an include, a
// newer edit superseding an older one, the compile's standing until the next
// edit), hovers over a mnemonic, a label and a macro use, going to a
// definition in another file's tab, and completion of mnemonics, labels and
// a library macro; the console untouched by all of it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startPlayground } from './harness.mjs';

let page;
let close;

before(async () => {
  ({ page, close } = await startPlayground());
});

after(() => close?.());

const files = {
  'main.asm': '##<lib/put\\.inc.\nstart: PUT2(a,b)\nCOPY a, b\nSTOP\na: CITE \'a\'\nb: CITE \'b\'\n',
  'lib/put.inc': '; PUT2(x, y): writes x then y.\n##:PUT2 OUTPUT #0  OUTPUT #1\n',
};

async function load(contents, name = 'main.asm') {
  await page.evaluate(
    async (f, n) => {
      await window.playground.restart();
      window.playground.setFiles(f, n);
    },
    contents,
    name,
  );
}

// Types `text` into the open file at the end of line `line`, as keystrokes,
// and waits for the server's check of the result.
async function typeAt(line, text) {
  await page.evaluate((wanted) => {
    const { view } = window.playground;
    const end = wanted > view.state.doc.lines ? view.state.doc.length : view.state.doc.line(wanted).to;
    view.focus();
    view.dispatch({ selection: { anchor: end } });
  }, line);
  await page.keyboard.type(text);
  await page.evaluate(() => window.playground.checked());
}

const diagnostics = (name) => page.evaluate((n) => window.playground.diagnostics(n), name);

// The screen point of the character at `line`, `column` (1-based) of the
// open file.
function pointAt(line, column) {
  return page.evaluate(
    (l, c) => {
      const { view } = window.playground;
      const rect = view.coordsAtPos(view.state.doc.line(l).from + c - 1, 1);
      return { x: (rect.left + rect.right) / 2 + 1, y: (rect.top + rect.bottom) / 2 };
    },
    line,
    column,
  );
}

describe('diagnostics as a file is typed', () => {
  it('marks a fault as it is typed and clears it when mended, in the file it lies in', async () => {
    await load(files);
    assert.deepEqual(await diagnostics('main.asm'), []);
    await typeAt(3, 'x');
    const found = await diagnostics('main.asm');
    assert.equal(found.length, 1, JSON.stringify(found));
    assert.equal(found[0].line, 3);
    assert.equal(found[0].severity, 'error');
    assert.match(found[0].message, /bx/i);
    await page.keyboard.press('Backspace');
    await page.evaluate(() => window.playground.checked());
    assert.deepEqual(await diagnostics('main.asm'), []);
  });

  it('reports a fault of an included file in that file, and the compile stands until the next edit', async () => {
    await load(files, 'lib/put.inc');
    await typeAt(3, 'COPY nowhere, 0');
    const inLibrary = await diagnostics('lib/put.inc');
    assert.equal(inLibrary.length, 1, JSON.stringify(inLibrary));
    assert.equal(inLibrary[0].line, 3);
    assert.match(inLibrary[0].message, /nowhere/);
    // A compile's diagnostics replace the check's, and a check that lands
    // after it, with no edit since, changes nothing.
    const compiled = await page.evaluate(async () => {
      await window.playground.submit('Cmain.asm');
      return window.playground.diagnostics('lib/put.inc');
    });
    await new Promise((resolve) => setTimeout(resolve, 200));
    assert.deepEqual(await diagnostics('lib/put.inc'), compiled);
  });

  it('checks a file with bytes that are not UTF-8 and carriage returns, at the right places', async () => {
    // A Latin-1 byte in a comment, a carriage return inside a line (which
    // the core reads as no line break), then a fault after both on line 2.
    const text = (value) => [...new TextEncoder().encode(value)];
    const bytes = [...text('; caf'), 0xe9, ...text(' ok\rSTOP\nCOPY nowhere, 0 ; '), 0xe9, ...text('\n')];
    await page.evaluate(async (content) => {
      await window.playground.restart();
      window.playground.setFiles({ 'main.asm': new Uint8Array(content) }, 'main.asm');
    }, bytes);
    await typeAt(2, ' ');
    const found = await diagnostics('main.asm');
    assert.equal(found.length, 1, JSON.stringify(found));
    assert.match(found[0].message, /nowhere/);
    // Where a compile of the same bytes puts it.
    const compiled = await page.evaluate(async () => {
      await window.playground.submit('Cmain.asm');
      return window.playground.diagnostics('main.asm');
    });
    assert.deepEqual([found[0].line, found[0].column], [compiled[0].line, compiled[0].column]);
    assert.equal(found[0].line, 2);
    const kept = await page.evaluate(() => [...window.playground.fileBytes('main.asm')]);
    assert.deepEqual(kept, [...bytes.slice(0, -1), ...text(' '), ...bytes.slice(-1)]);
  });

  it('checks the last of a burst of edits', async () => {
    await load(files);
    // Three edits within the check's delay: a fault, another, then the
    // text mended; the diagnostics shown are the last text's.
    await page.evaluate(async () => {
      const { view } = window.playground;
      const line = view.state.doc.line(3);
      view.dispatch({ changes: { from: line.to, insert: 'x' } });
      view.dispatch({ changes: { from: line.to, insert: 'y' } });
      view.dispatch({ changes: { from: line.to, to: line.to + 2 } });
      await window.playground.checked();
    });
    assert.deepEqual(await diagnostics('main.asm'), []);
  });
});

describe('hovers', () => {
  const hoverText = async (line, column) => {
    await page.mouse.move(0, 0);
    await page.waitForFunction(() => !document.querySelector('.cm-tooltip-hover'));
    const point = await pointAt(line, column);
    await page.mouse.move(point.x, point.y);
    await page.waitForSelector('.cm-tooltip-hover .cm-help', { timeout: 5000 });
    return page.$eval('.cm-tooltip-hover', (element) => element.textContent);
  };

  it('explains a mnemonic, a label and a macro use', async () => {
    await load(files);
    await page.evaluate(() => window.playground.checked());
    const cases = [
      [3, 2, /COPY/],
      [3, 7, /Defined at main\.asm:5/],
      [2, 9, /PUT2/],
    ];
    for (const [line, column, expected] of cases) assert.match(await hoverText(line, column), expected, `line ${line}:${column}`);
    await page.mouse.move(0, 0);
  });
});

describe('going to a definition', () => {
  it('opens the file of a macro and selects its name; F12 on a label selects its definition', async () => {
    await load(files);
    await page.evaluate(() => window.playground.checked());
    const point = await pointAt(2, 9);
    await page.keyboard.down('Control');
    await page.mouse.click(point.x, point.y);
    await page.keyboard.up('Control');
    await page.waitForFunction(() => window.playground.activeFile() === 'lib/put.inc');
    const selected = () =>
      page.evaluate(() => {
        const { view } = window.playground;
        const { from, to } = view.state.selection.main;
        return [view.state.doc.lineAt(from).number, view.state.sliceDoc(from, to)];
      });
    await page.waitForFunction(() => !window.playground.view.state.selection.main.empty);
    assert.deepEqual(await selected(), [2, 'PUT2']);

    await page.evaluate(() => {
      window.playground.setFiles(window.playground.files(), 'main.asm');
      const { view } = window.playground;
      view.focus();
      view.dispatch({ selection: { anchor: view.state.doc.line(3).from + 6 } });
    });
    await page.keyboard.press('F12');
    await page.waitForFunction(() => !window.playground.view.state.selection.main.empty);
    assert.deepEqual(await selected(), [5, 'a']);
  });
});

describe('completion', () => {
  const offered = async (line, typed) => {
    await page.evaluate((wanted) => {
      const { view } = window.playground;
      view.focus();
      view.dispatch({ selection: { anchor: view.state.doc.line(wanted).to } });
    }, line);
    await page.keyboard.type(typed);
    await page.waitForSelector('.cm-tooltip-autocomplete li', { timeout: 5000 });
    return page.$$eval('.cm-tooltip-autocomplete li .cm-completionLabel', (elements) => elements.map((element) => element.textContent));
  };

  it('offers mnemonics, labels and the macros of an included library file', async () => {
    await load(files);
    await page.evaluate(() => window.playground.checked());
    const cases = [
      ['\nOU', 'OUTPUT'],
      ['\nCOPY st', 'start'],
      ['\nPU', 'PUT2'],
    ];
    for (const [typed, expected] of cases) {
      await load(files);
      await page.evaluate(() => window.playground.checked());
      const labels = await offered(6, typed);
      assert.ok(labels.includes(expected), `${typed}: ${labels}`);
    }
    // Taking the first offer writes it in the file (Enter takes one only
    // once it has been shown for a moment).
    await new Promise((resolve) => setTimeout(resolve, 150));
    await page.keyboard.press('Enter');
    const last = await page.evaluate(() => {
      const { state } = window.playground.view;
      return state.doc.lineAt(state.selection.main.head).text;
    });
    assert.equal(last, 'PUT2(');
  });

  it('leaves the console as it was', async () => {
    await load(files);
    const before = await page.evaluate(() => window.playground.transcript());
    await typeAt(3, 'x');
    assert.equal(await page.evaluate(() => window.playground.transcript()), before);
  });
});
