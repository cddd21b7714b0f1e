#ifndef VELDRIN_FOUNDATION_BYTE_SCAN_H_
#define VELDRIN_FOUNDATION_BYTE_SCAN_H_

#include <bit>
#include <cstdint>
#include <cstring>

// Scans of byte ranges eight bytes at a time.

// Eight copies of the byte `c`.
constexpr uint64_t BroadcastByte(unsigned char c) {
  return 0x0101010101010101ull * c;
}

// A mask whose lowest set bit lies in the first byte of `word` that is 0 (in
// memory order), or 0 when no byte is; bits above the lowest may be wrong.
constexpr uint64_t ZeroBytes(uint64_t word) {
  return (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
}

inline uint64_t LoadWord(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The first byte of [p, end) that equals `a` or `b`, or `end`.
inline const char* FindEither(const char* p, const char* end, char a, char b) {
  const uint64_t wa = BroadcastByte(static_cast<unsigned char>(a));
  const uint64_t wb = BroadcastByte(static_cast<unsigned char>(b));
  for (; end - p >= 8; p += 8) {
    const uint64_t word = LoadWord(p);
    const uint64_t found = ZeroBytes(word ^ wa) | ZeroBytes(word ^ wb);
    if (found != 0) return p + std::countr_zero(found) / 8;
  }
  for (; p < end; ++p) {
    if (*p == a || *p == b) return p;
  }
  return end;
}

#endif  // VELDRIN_FOUNDATION_BYTE_SCAN_H_
