// What the browser tests share: a static server for web/ on 127.0.0.1, a
// headless Chromium driven by puppeteer-core, the reading of the console
// session files, and the native monitor run on the same files and lines.
import { createServer } from 'node:http';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { decodeBytes } from '../src/bytes.js';

export const webDir = dirname(dirname(fileURLToPath(import.meta.url)));
export const rootDir = dirname(webDir);

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
};

// Serves web/ as any static file server would. Resolves to { url, close }.
export function serve() {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = normalize(join(webDir, path.endsWith('/') ? `${path}index.html` : path));
    if (!file.startsWith(webDir + sep) || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      resolve({
        url: `http://127.0.0.1:${server.address().port}/`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

// Debian's Chromium, or the browser that CHROMIUM names.
function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' }).trim();
    } catch {
      // not this one
    }
  }
  throw new Error('no Chromium found: install it, or set CHROMIUM to its path');
}

export async function launch() {
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  // Chromium refuses to start as root with its sandbox on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: findChromium(), headless: true, args });
}

// Opens the playground and waits until its console takes commands.
export async function openPage(browser, url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 800 });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.errors = errors;
  await page.goto(url);
  await page.waitForSelector('body[data-ready]', { timeout: 20000 });
  return page;
}

// Serves web/, starts Chromium and opens the playground: resolves to
// { server, browser, page, close }, close ending all three.
export async function startPlayground() {
  const server = await serve();
  const browser = await launch();
  const close = async () => {
    await browser.close();
    await server.close();
  };
  try {
    return { server, browser, page: await openPage(browser, server.url), close };
  } catch (error) {
    await close();
    throw error;
  }
}

// ------------------------------------------------------------ session files

// Session files are bytes: they are read as Latin-1, one character a byte,
// and each text taken from them goes back to its bytes.
const bytesOf = (latin1) => Buffer.from(latin1, 'latin1');

function decode(lines) {
  let text = '';
  for (const raw of lines) {
    let line = raw;
    let eol = true;
    if (line.endsWith('<NOEOL>')) {
      line = line.slice(0, -'<NOEOL>'.length);
      eol = false;
    }
    text += line + (eol ? '\n' : '');
  }
  return text.replaceAll('<CR>', '\r').replaceAll('<NUL>', '\0');
}

// Reads a console session file into the files to lay out (name to an array
// of bytes, for page.evaluate), the environment, the lines to type (strings
// for window.playground.submit) and the bytes that the page's console, its
// standard error and the files named must then hold. The page
// echoes each line it is given followed by a line end, where a terminal fed
// from a file shows nothing of the input; so a command typed without a line
// end still ends its line on the page, and a prompt answered by the end of
// the input is where the page's console stops.
export function readSession(path) {
  const sections = [];
  for (const line of readFileSync(path, 'latin1').split('\n')) {
    if (line.startsWith('=== ')) {
      const header = line.slice(4);
      const space = header.indexOf(' ');
      sections.push({
        kind: space < 0 ? header : header.slice(0, space),
        argument: space < 0 ? '' : header.slice(space + 1),
        lines: [],
      });
    } else if (sections.length > 0) sections.at(-1).lines.push(line);
  }
  // split('\n') gives one empty line past the file's last line end.
  if (sections.length > 0 && sections.at(-1).lines.at(-1) === '') sections.at(-1).lines.pop();

  const session = { files: {}, env: {}, lines: [], shown: '', expect: {}, stderr: null, unsupported: null };
  for (const section of sections) {
    if (section.kind === 'file') session.files[section.argument] = [...bytesOf(decode(section.lines))];
    else if (section.kind === 'copy') {
      const [name, from] = section.argument.split(' ');
      session.files[name] = [...readFileSync(join(rootDir, from))];
    } else if (section.kind === 'env') {
      const equals = section.argument.indexOf('=');
      session.env[section.argument.slice(0, equals)] = section.argument.slice(equals + 1);
    } else if (section.kind === 'expect') session.expect[section.argument] = bytesOf(decode(section.lines));
    else if (section.kind === 'stderr') session.stderr = bytesOf(decode(section.lines));
    else if (section.kind === 'session') {
      const transcript = decode(section.lines);
      let at = 0;
      for (;;) {
        const prompt = transcript.indexOf(':) ', at);
        if (prompt < 0) {
          session.shown += transcript.slice(at);
          break;
        }
        const command = prompt + 3;
        session.shown += transcript.slice(at, command);
        if (transcript.startsWith('<EOF>', command)) {
          const end = transcript.indexOf('\n', command);
          session.shown += end < 0 ? '' : transcript.slice(end + 1);
          break;
        }
        const end = transcript.indexOf('\n', command);
        let typed = end < 0 ? transcript.slice(command) : transcript.slice(command, end);
        if (typed.endsWith('<NOLF>')) typed = typed.slice(0, -'<NOLF>'.length);
        session.lines.push(decodeBytes(bytesOf(typed)));
        session.shown += `${typed}\n`;
        if (end < 0) break;
        at = end + 1;
      }
    } else {
      // A section that lays out more than files (a link, a FIFO, a mode):
      // the in-memory file system has none of that.
      session.unsupported = section.kind;
    }
  }
  session.shown = bytesOf(session.shown);
  return session;
}

// ------------------------------------------------------------ native monitor

// The monitor built natively (VELDRIN_MONITOR, or the release tree's), or
// null when there is none.
export function nativeMonitor() {
  const path = process.env.VELDRIN_MONITOR ?? join(rootDir, 'build/veldrin');
  return existsSync(path) ? path : null;
}

// Runs the native monitor in a fresh directory holding `files` (name to
// an array of bytes), typing `lines` (bytes each); resolves to what it printed on each
// stream, what the page's console shows for it (each line typed echoed after
// its prompt) and the files the directory then holds.
export function runNative(monitor, files, lines) {
  const dir = mkdtempSync(join(tmpdir(), 'veldrin-page-'));
  try {
    for (const [name, content] of Object.entries(files)) {
      mkdirSync(dirname(join(dir, name)), { recursive: true });
      writeFileSync(join(dir, name), Buffer.from(content));
    }
    const input = Buffer.concat(lines.flatMap((line) => [Buffer.from(line), Buffer.from('\n')]));
    const run = spawnSync(monitor, [], { cwd: dir, input, env: { ...process.env, NO_COLOR: '1' } });
    // The page shows each line after the prompt that took it.
    const prompt = Buffer.from(':) ');
    const shown = [];
    let at = 0;
    for (const line of lines) {
      const found = run.stdout.indexOf(prompt, at);
      if (found < 0) break;
      shown.push(run.stdout.subarray(at, found + prompt.length), Buffer.from(line), Buffer.from('\n'));
      at = found + prompt.length;
    }
    shown.push(run.stdout.subarray(at));
    const written = {};
    for (const name of Object.keys(files)) {
      if (existsSync(join(dir, `${name},opp`))) written[`${name},opp`] = readFileSync(join(dir, `${name},opp`));
    }
    return { stdout: run.stdout, stderr: run.stderr, shown: Buffer.concat(shown), files: written };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
