// The catalogue of examples (dist/examples.json, made by tools/bundle.mjs):
// { examples: [{ name, files, library }], library: { path: text } }, where
// an example's `library` names the library files it includes, directly or
// not, which the catalogue holds once for all.

// The files of an example as the page loads them: its own, and the library
// files it includes laid out as in the repository's top directory, where the
// examples are compiled from.
export function exampleFiles(catalogue, example) {
  const files = { ...example.files };
  for (const path of example.library) files[path] = catalogue.library[path];
  return files;
}
