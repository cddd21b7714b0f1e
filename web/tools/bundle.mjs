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

await build({
  entryPoints: [join(web, 'src/main.js')],
  bundle: true,
  format: 'esm',
  minify: true,
  target: 'es2022',
  outfile: join(dist, 'app.js'),
  logLevel: 'warning',
});
await build({
  entryPoints: [join(web, 'src/worker.js')],
  bundle: true,
  minify: true,
  target: 'es2022',
  outfile: join(dist, 'worker.js'),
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

// An example comes with the files of the examples' own folders and the
// library files it includes, since its includes are found from the working
// directory.
const examplesDir = join(root, 'examples');
const shared = {};
for (const name of readdirSync(examplesDir).sort()) {
  if (statSync(join(examplesDir, name)).isDirectory()) {
    Object.assign(shared, filesBelow(join(examplesDir, name), examplesDir, (file) => !file.endsWith(',opp')));
  }
}
const library = filesBelow(join(root, 'lib'), root, (file) => !file.endsWith(',opp') && !file.endsWith('.md'));
// The library files that a source includes, written as the examples do:
// "##<lib/name\.inc." for lib/name.inc.
function includedLibrary(text) {
  const found = {};
  for (const match of text.matchAll(/##<(lib\/[A-Za-z0-9_]+)\\\.inc\./g)) {
    const path = `${match[1]}.inc`;
    if (path in library) found[path] = library[path];
  }
  return found;
}
const examples = readdirSync(examplesDir)
  .filter((name) => name.endsWith('.asm'))
  .sort()
  .map((name) => {
    const text = readFileSync(join(examplesDir, name), 'utf8');
    return { name, files: { [name]: text, ...shared, ...includedLibrary(text) } };
  });
writeFileSync(join(dist, 'examples.json'), JSON.stringify({ examples, library }));
