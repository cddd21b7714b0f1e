#ifndef VELDRIN_ASSEMBLER_SPELLINGS_H_
#define VELDRIN_ASSEMBLER_SPELLINGS_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// A token of the source language and the value it stands for.
struct Spelling {
  const char* text;
  int32_t value;
};

// The instruction names and their symbol aliases, with their opcodes, and the
// comparison tokens, with their NORM codes, in the order the parser tries
// them: the first spelling that a text begins with wins (ASCII case ignored
// for the instructions, not for the comparisons).
std::span<const Spelling> MnemonicSpellings();
std::span<const Spelling> ComparisonSpellings();

// The spelling of `table` that `text` begins with: its length, and its value
// in `*value`; 0 when none. Reads no byte past `text`.
size_t MatchSpelling(std::string_view text, std::span<const Spelling> table, bool anyCase,
                     int32_t* value);

#endif  // VELDRIN_ASSEMBLER_SPELLINGS_H_
