// Files and output as bytes. The core reads and writes bytes, not text: a
// source may hold any of them, and OUTPUT writes any byte. The page holds
// such bytes in strings that keep every one of them: UTF-8 sequences as the
// characters they encode, and each byte that is not part of one as a lone
// surrogate U+DC80 to U+DCFF (the byte plus 0xDC00). No UTF-8 text decodes to
// a lone surrogate, so the way back to the bytes is exact.

const textDecoder = new TextDecoder('utf-8');
const strictDecoder = new TextDecoder('utf-8', { fatal: true });
const textEncoder = new TextEncoder();

// A lone surrogate standing for a byte, in a regular expression with the u
// flag, which sees a surrogate pair as one character and never matches half
// of it.
export const kByteCharacter = /[\udc80-\udcff]/u;
const kByteCharacters = /[\udc80-\udcff]/gu;

// The length of the well-formed UTF-8 sequence at `bytes[at]`, or 0 when none
// starts there (a stray continuation byte, a sequence cut short, an overlong
// form, a surrogate or a value past U+10FFFF).
function sequenceLength(bytes, at) {
  const lead = bytes[at];
  if (lead < 0x80) return 1;
  let length;
  let low = 0x80;
  let high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) length = 2;
  else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead === 0xe0) low = 0xa0;
    if (lead === 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead === 0xf0) low = 0x90;
    if (lead === 0xf4) high = 0x8f;
  } else return 0;
  if (at + length > bytes.length || bytes[at + 1] < low || bytes[at + 1] > high) return 0;
  for (let k = 2; k < length; ++k) if ((bytes[at + k] & 0xc0) !== 0x80) return 0;
  return length;
}

// The string that holds `bytes` (see above).
export function decodeBytes(bytes) {
  try {
    // Most files and output are UTF-8 through and through.
    return strictDecoder.decode(bytes);
  } catch {
    // some bytes are not: taken one by one below
  }
  let text = '';
  let start = 0;
  let at = 0;
  while (at < bytes.length) {
    if (bytes[at] < 0x80) {
      at += 1;
      continue;
    }
    const length = sequenceLength(bytes, at);
    if (length > 0) {
      at += length;
      continue;
    }
    text += textDecoder.decode(bytes.subarray(start, at)) + String.fromCharCode(0xdc00 + bytes[at]);
    at += 1;
    start = at;
  }
  return text + textDecoder.decode(bytes.subarray(start));
}

// The bytes that `text` holds: decodeBytes backwards. Any other lone
// surrogate (none that the page makes) becomes U+FFFD.
export function encodeBytes(text) {
  if (!kByteCharacter.test(text)) return textEncoder.encode(text);
  const pieces = [];
  let size = 0;
  let start = 0;
  for (const match of text.matchAll(kByteCharacters)) {
    const piece = textEncoder.encode(text.slice(start, match.index));
    pieces.push(piece, Uint8Array.of(match[0].charCodeAt(0) - 0xdc00));
    size += piece.length + 1;
    start = match.index + 1;
  }
  const last = textEncoder.encode(text.slice(start));
  pieces.push(last);
  size += last.length;
  return concatBytes(pieces, size);
}

// One array of the bytes of `pieces`, in order.
export function concatBytes(pieces, size = pieces.reduce((sum, piece) => sum + piece.length, 0)) {
  const bytes = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    bytes.set(piece, at);
    at += piece.length;
  }
  return bytes;
}

// How many UTF-8 bytes the character `c` (one code point) stands for.
export function byteLength(c) {
  const code = c.codePointAt(0);
  if (code < 0x80 || (code >= 0xdc80 && code <= 0xdcff)) return 1;
  if (code < 0x800) return 2;
  return code < 0x10000 ? 3 : 4;
}

// The visible form of a byte that is not text: "\xC8".
export function byteEscape(byte) {
  return `\\x${byte.toString(16).toUpperCase().padStart(2, '0')}`;
}

// The start of a UTF-8 sequence at the end of `bytes` that more bytes may
// complete: its number of bytes (0 to 3).
function unfinishedTail(bytes) {
  for (let back = 1; back <= Math.min(3, bytes.length); ++back) {
    const byte = bytes[bytes.length - back];
    if ((byte & 0xc0) === 0x80) continue;
    const wanted = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
    return wanted > back ? back : 0;
  }
  return 0;
}

// Output that comes in pieces, decoded as it comes: a character split
// between two pieces stays whole.
export class OutputDecoder {
  constructor() {
    this.held = new Uint8Array(0);
  }

  // The string (see decodeBytes) of the bytes held and `bytes`. Unless
  // `whole`, the start of a character at the end is held for the next piece.
  decode(bytes, { whole = true } = {}) {
    const all = this.held.length > 0 ? concatBytes([this.held, bytes]) : bytes;
    const tail = whole ? 0 : unfinishedTail(all);
    this.held = all.slice(all.length - tail);
    return decodeBytes(all.subarray(0, all.length - tail));
  }
}

// Appends `text` (from decodeBytes) to `parent`: the text as it is, each
// byte that is not text as its escape in a span of class "byte", so that it
// is seen and told apart from the same characters typed.
export function appendShown(parent, text) {
  let start = 0;
  const append = (piece) => {
    if (!piece) return;
    const last = parent.lastChild;
    if (last?.nodeType === Node.TEXT_NODE) last.appendData(piece);
    else parent.append(piece);
  };
  for (const match of text.matchAll(kByteCharacters)) {
    append(text.slice(start, match.index));
    const span = document.createElement('span');
    span.className = 'byte';
    span.textContent = byteEscape(match[0].charCodeAt(0) - 0xdc00);
    span.title = 'a byte that is not UTF-8 text';
    parent.append(span);
    start = match.index + 1;
  }
  append(text.slice(start));
}

// Starts a download of `bytes` as the file `name`.
export function download(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}
