/*
 * Holds the parser's two token tables and a linear matcher over them, where the order of the
 * entries decides between spellings that begin alike.
 */
#include "assembler/spellings.h"

#include "foundation/ascii.h"
#include "machine/cell_machine.h"

namespace {

constexpr Spelling kMnemonics[] = {
    {"STOP", kStop}, {".", kStop},      {"CITE", kCite}, {"\"", kCite},       {"COPY", kCopy},
    {":=", kCopy},   {"NORM", kNorm},   {"@", kNorm},    {"ADD", kAdd},       {"+", kAdd},
    {"SUB", kSub},   {"-", kSub},       {"MUL", kMul},   {"*", kMul},         {"DIV", kDiv},
    {"/", kDiv},     {"INPUT", kInput}, {">>", kInput},  {"OUTPUT", kOutput}, {"<<", kOutput},
    {"NAND", kNand}, {"~&", kNand},
};

// Two-character tokens stand before their one-character beginnings.
constexpr Spelling kComparisons[] = {
    {"=", 0}, {"<>", 1}, {"<=", 4}, {">=", 5}, {"<", 2}, {">", 3},
};

}  // namespace

std::span<const Spelling> MnemonicSpellings() {
  return kMnemonics;
}

std::span<const Spelling> ComparisonSpellings() {
  return kComparisons;
}

size_t MatchSpelling(std::string_view text, std::span<const Spelling> table, bool anyCase,
                     int32_t* value) {
  // Only the text is folded to upper case, so a table used with anyCase must hold upper-case
  // names. For "<=5" the comparisons "=" and "<>" fail, then "<=" is used up whole: *value becomes
  // 4 and the length 2.
  for (const Spelling& spelling : table) {
    size_t i = 0;
    while (spelling.text[i] != '\0' && i < text.size() &&
           (anyCase ? AsciiUpper(text[i]) : text[i]) == spelling.text[i])
      ++i;
    if (spelling.text[i] == '\0') {
      *value = spelling.value;
      return i;
    }
  }
  return 0;
}
