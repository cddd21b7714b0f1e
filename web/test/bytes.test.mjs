// The page's strings that hold bytes: every byte sequence goes in and comes
// back out unchanged, UTF-8 reads as its characters, and output split
// anywhere decodes as it would whole.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { byteLength, decodeBytes, encodeBytes, OutputDecoder } from '../src/bytes.js';

const bytes = (...values) => Uint8Array.from(values);

const cases = [
  { name: 'ASCII with a carriage return and a zero byte', bytes: bytes(0x41, 0x0d, 0x0a, 0x00), text: 'A\r\n\0' },
  {
    name: 'UTF-8 of two, three and four bytes',
    bytes: bytes(0xc3, 0xa9, 0xe2, 0x82, 0xac, 0xf0, 0x9f, 0x98, 0x80),
    text: 'é€😀',
  },
  // U+10080 is the pair D800 DC80: its second half is no byte.
  { name: 'a character whose pair ends in the bytes range', bytes: bytes(0xf0, 0x90, 0x82, 0x80), text: '\u{10080}' },
  { name: 'a Latin-1 byte', bytes: bytes(0x63, 0xe9, 0x21), text: 'c\udce9!' },
  { name: 'a sequence cut short at the end', bytes: bytes(0x41, 0xe2, 0x82), text: 'A\udce2\udc82' },
  { name: 'a sequence cut short by a new one', bytes: bytes(0xc8, 0xc3, 0xa9), text: '\udcc8é' },
  { name: 'an overlong form', bytes: bytes(0xc0, 0xaf), text: '\udcc0\udcaf' },
  { name: 'a surrogate written in UTF-8', bytes: bytes(0xed, 0xa0, 0x80), text: '\udced\udca0\udc80' },
  { name: 'past U+10FFFF', bytes: bytes(0xf4, 0x90, 0x80, 0x80), text: '\udcf4\udc90\udc80\udc80' },
];

describe('bytes in strings', () => {
  for (const c of cases) {
    it(c.name, () => {
      assert.equal(decodeBytes(c.bytes), c.text);
      assert.deepEqual(encodeBytes(c.text), c.bytes);
      assert.equal([...c.text].reduce((sum, character) => sum + byteLength(character), 0), c.bytes.length);
    });
  }

  it('takes every byte value back as it was, in any order', () => {
    const all = Uint8Array.from({ length: 512 }, (_, k) => (k * 167) % 256);
    assert.deepEqual(encodeBytes(decodeBytes(all)), all);
  });

  it('decodes output split at any byte as it decodes it whole', () => {
    const whole = bytes(0x41, 0xc3, 0xa9, 0xf0, 0x9f, 0x98, 0x80, 0xc8, 0x42, 0xe2, 0x82);
    for (let cut = 0; cut <= whole.length; ++cut) {
      const decoder = new OutputDecoder();
      const text = decoder.decode(whole.subarray(0, cut), { whole: false }) + decoder.decode(whole.subarray(cut));
      assert.equal(text, decodeBytes(whole), `cut at ${cut}`);
    }
  });
});
