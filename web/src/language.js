// Syntax highlighting for VELDRIN sources: comments, preprocessor lines,
// instruction names and aliases, labels, literals and numbers.
import { StreamLanguage } from '@codemirror/language';

const mnemonic = /^(stop|cite|copy|norm|add|sub|mul|div|output|input|nand)/i;
const alias = /^(:=|<<|>>|~&|<>|<=|>=|[.@+\-*/<>=])/;

function token(stream, state) {
  // A string may run over several lines; a ';' inside one still starts a
  // comment, as the assembler blanks comments before it reads literals.
  if (state.inString) {
    while (!stream.eol()) {
      const c = stream.next();
      if (c === '"') {
        state.inString = false;
        return 'string';
      }
      if (c === ';') {
        stream.backUp(1);
        if (stream.pos > stream.start) return 'string';
        stream.skipToEnd();
        return 'comment';
      }
    }
    return 'string';
  }
  if (stream.eatSpace()) return null;
  if (stream.peek() === ';') {
    stream.skipToEnd();
    return 'comment';
  }
  if (stream.sol() && stream.match('##')) {
    stream.match(/^[:<~@.$_{}i,]?[^\s;]*/);
    return 'meta';
  }
  if (stream.match('##')) {
    stream.match(/^\S?/);
    return 'meta';
  }
  if (stream.match(/^#\d/)) return 'variableName.special';
  if (stream.match(/^[A-Za-z_][A-Za-z0-9_]*:/)) return 'labelName';
  if (stream.eat('"')) {
    state.inString = true;
    return token(stream, state);
  }
  if (stream.match(/^'[^']?'?/)) return 'string';
  if (stream.match(/^(\?|eval)\(/i)) return 'keyword';
  if (stream.match(mnemonic)) return 'keyword';
  if (stream.match(/^\d+/)) return 'number';
  if (stream.match(/^\^?[A-Za-z_][A-Za-z0-9_]*/)) return 'variableName';
  if (stream.match(alias)) return 'operator';
  stream.next();
  return null;
}

export const veldrin = StreamLanguage.define({
  name: 'veldrin',
  startState: () => ({ inString: false }),
  token,
  languageData: { commentTokens: { line: ';' } },
});
