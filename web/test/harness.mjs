// What the browser tests share: a static server for web/ on 127.0.0.1, a
// headless Chromium driven by puppeteer-core, and the reading of the console
// session files.
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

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

// ------------------------------------------------------------ session files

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

// Reads a console session file into the files to lay out, the environment,
// the lines to type and what the page's console must then show. The page
// echoes each line it is given followed by a line end, where a terminal fed
// from a file shows nothing of the input; so a command typed without a line
// end still ends its line on the page, and a prompt answered by the end of
// the input is where the page's console stops.
export function readSession(path) {
  const sections = [];
  for (const line of readFileSync(path, 'utf8').split('\n')) {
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
    if (section.kind === 'file') session.files[section.argument] = decode(section.lines);
    else if (section.kind === 'copy') {
      const [name, from] = section.argument.split(' ');
      session.files[name] = readFileSync(join(rootDir, from), 'utf8');
    } else if (section.kind === 'env') {
      const equals = section.argument.indexOf('=');
      session.env[section.argument.slice(0, equals)] = section.argument.slice(equals + 1);
    } else if (section.kind === 'expect') session.expect[section.argument] = decode(section.lines);
    else if (section.kind === 'stderr') session.stderr = decode(section.lines);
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
        session.lines.push(typed);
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
  return session;
}
