// Builds the page's scripts into dist/: the page bundle, the worker, and the
// catalogue of examples and library files that the Examples menu loads.
// Usage: node tools/bundle.mjs
import { build } from 'esbuild';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';

const web = dirname(dirname(fileURLToPath(import.meta.url)));
const root = dirname(web);
const dist = join(web, 'dist');
mkdirSync(dist, { recursive: true });

// The values of the C interface's enumerations, read from its headers (the
// console's and the debugger's), as the module 'veldrin:core-constants' that
// the page and the worker import: one place for them.
const constants = [];
for (const name of ['playground.h', 'debug_interface.h']) {
  const header = readFileSync(join(root, 'src/playground', name), 'utf8');
  const found = [...header.matchAll(/^\s*(kVeldrin\w+) = (-?\d+),/gm)];
  if (found.length === 0) throw new Error(`no enumerators found in src/playground/${name}`);
  constants.push(...found);
}
const coreConstants = {
  name: 'core-constants',
  setup(build) {
    build.onResolve({ filter: /^veldrin:core-constants$/ }, (args) => ({ path: args.path, namespace: 'veldrin' }));
    build.onLoad({ filter: /.*/, namespace: 'veldrin' }, () => ({
      contents: constants.map(([, name, value]) => `export const ${name} = ${value};`).join('\n'),
      loader: 'js',
    }));
  },
};

await build({
  entryPoints: [join(web, 'src/main.js')],
  bundle: true,
  format: 'esm',
  minify: true,
  target: 'es2022',
  outfile: join(dist, 'app.js'),
  plugins: [coreConstants],
  logLevel: 'warning',
});
await build({
  entryPoints: [join(web, 'src/worker.js')],
  bundle: true,
  minify: true,
  target: 'es2022',
  outfile: join(dist, 'worker.js'),
  plugins: [coreConstants],
  logLevel: 'warning',
});

// Every file below `dir`, by its path relative to `base`.
function filesBelow(dir, base, keep) {
  const found = {};
  if (!existsSync(dir)) return found;
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) Object.assign(found, filesBelow(path, base, keep));
    else if (keep(name)) found[relative(base, path)] = readFileSync(path, 'utf8');
  }
  return found;
}

// The files that the include lines of `text` name ("##<lib/output\\.inc."
// names lib/output.inc), as paths from the working directory.
function includedPaths(text) {
  const paths = [];
  for (const match of text.matchAll(/##<((?:\\.|[^.\s])*)\./g)) paths.push(match[1].replace(/\\\./g, '.'));
  return paths;
}

const library = filesBelow(join(root, 'lib'), root, (file) => file.endsWith('.inc'));

// An example comes with the library files it includes, and those they
// include, laid out as in the repository's top directory, where the
// examples are compiled from.
const examplesDir = join(root, 'examples');
const examples = readdirSync(examplesDir)
  .filter((name) => name.endsWith('.asm'))
  .sort()
  .map((name) => {
    const files = { [name]: readFileSync(join(examplesDir, name), 'utf8') };
    // The library files come once, in `library`; an example names those it
    // needs (see src/catalogue.js).
    const needs = [];
    const waiting = includedPaths(files[name]);
    while (waiting.length > 0) {
      const path = waiting.pop();
      if (needs.includes(path) || !(path in library)) continue;
      needs.push(path);
      waiting.push(...includedPaths(library[path]));
    }
    return { name, files, library: needs };
  });
writeFileSync(join(dist, 'examples.json'), JSON.stringify({ examples, library }));
