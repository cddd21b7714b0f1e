#ifndef VELDRIN_FOUNDATION_HASH_H_
#define VELDRIN_FOUNDATION_HASH_H_

#include <cstdint>
#include <cstring>
#include <string_view>

// A hash of `bytes`, eight at a time, each word and-ed with `mask` first
// (all ones for an exact hash; with bit 0x20 of every byte cleared, names
// that differ only in ASCII case hash alike). Every bit of the input reaches
// the low bits, which pick a slot of a table.
inline uint64_t HashBytes(std::string_view bytes, uint64_t mask = ~uint64_t{0}) {
  uint64_t hash = 0x9E3779B97F4A7C15ull ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    hash = (hash ^ (word & mask)) * 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 29;
  }
  if (i < bytes.size()) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + i, bytes.size() - i);
    hash ^= word & mask;
  }
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  hash *= 0xC4CEB9FE1A85EC53ull;
  hash ^= hash >> 33;
  return hash;
}

#endif  // VELDRIN_FOUNDATION_HASH_H_
