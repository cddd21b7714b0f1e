// The statement parser: source text to cells, one pass.

#include <cstdio>
#include <new>

#include "assembler/assembler.h"
#include "foundation/ascii.h"

namespace {

struct Spelling {
  const char* text;
  int32_t value;
};

// Tried in this order; the first spelling that the text begins with wins.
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

bool IsWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Length of `spelling` when the text begins with it, else 0. Stops at the
// first difference, so it never reads past the text's terminating zero.
size_t Matches(const char* text, const char* spelling, bool anyCase) {
  size_t i = 0;
  for (; spelling[i] != '\0'; ++i) {
    const char c = anyCase ? AsciiUpper(text[i]) : text[i];
    if (c != spelling[i]) return 0;
  }
  return i;
}

bool MatchTable(char*& cursor, const Spelling* table, size_t rows, bool anyCase, int32_t* value) {
  for (size_t row = 0; row < rows; ++row) {
    const size_t length = Matches(cursor, table[row].text, anyCase);
    if (length > 0) {
      *value = table[row].value;
      cursor += length;
      return true;
    }
  }
  return false;
}

}  // namespace

bool Assembler::Emit(Cell value) {
  if (cellCount >= machine.capacity) {
    if (!failed_) std::printf("*** ERROR, program does not fit in %d cells\n", machine.capacity);
    failed_ = true;
    return false;
  }
  machine.cells[cellCount++] = value;
  return true;
}

bool Assembler::OutOfMemory() {
  if (!failed_) std::fputs("*** ERROR, out of memory\n", stdout);
  failed_ = true;
  return false;
}

void Assembler::SkipWhitespace() {
  while (IsWhitespace(*cursor))
    ++cursor;
}

bool Assembler::ScanLetter(char* letter) {
  if (!IsLetter(*cursor)) return false;
  *letter = *cursor++;
  return true;
}

bool Assembler::ScanDigit(int32_t* digit) {
  if (!IsAsciiDigit(*cursor)) return false;
  *digit = *cursor++ - '0';
  return true;
}

bool Assembler::ParseNumber(int32_t* number) {
  int32_t digit;
  if (!ScanDigit(&digit)) return false;
  uint32_t value = static_cast<uint32_t>(digit);
  while (ScanDigit(&digit))
    value = value * 10u + static_cast<uint32_t>(digit);
  *number = static_cast<int32_t>(value);
  return true;
}

bool Assembler::ParseIdentifier(std::string_view* name) {
  const char* start = cursor;
  char letter;
  if (!ScanLetter(&letter)) return false;
  while (IsLetter(*cursor) || IsAsciiDigit(*cursor))
    ++cursor;
  *name = std::string_view(start, static_cast<size_t>(cursor - start));
  return true;
}

bool Assembler::MatchMnemonic(int32_t* value) {
  return MatchTable(cursor, kMnemonics, std::size(kMnemonics), true, value);
}

bool Assembler::MatchComparison(int32_t* value) {
  return MatchTable(cursor, kComparisons, std::size(kComparisons), false, value);
}

bool Assembler::ParseLabel() {
  char* start = cursor;
  while (IsLetter(*cursor) || IsAsciiDigit(*cursor))
    ++cursor;
  const std::string_view name(start, static_cast<size_t>(cursor - start));
  SkipWhitespace();
  if (name.empty() || *cursor != ':') {
    cursor = start;
    return true;
  }
  ++cursor;
  SkipWhitespace();
  return RecordLabel(name, cellCount);
}

bool Assembler::ParseValue() {
  int32_t value;
  if (ParseNumber(&value)) return Emit(value);
  if (CaptureExpression()) return true;
  if (failed_) return false;
  if (MatchMnemonic(&value) || MatchComparison(&value)) return Emit(value);

  SkipWhitespace();
  bool indirect = false;
  if (*cursor == '^') {
    ++cursor;
    SkipWhitespace();
    indirect = true;
  }
  std::string_view name;
  if (!ParseIdentifier(&name)) return false;
  if (cellCount >= machine.capacity) return Emit(kReferencePlaceholder);
  Symbol* reference = Symbol::Record(&references, name, cellCount);
  if (reference == nullptr) return OutOfMemory();
  reference->indirect = indirect;
  return Emit(kReferencePlaceholder);
}

bool Assembler::ParseLiteral() {
  if (cursor[0] == '"') {
    ++cursor;
    for (; *cursor != '\0' && *cursor != '"'; ++cursor) {
      if (!Emit(static_cast<signed char>(*cursor)) || !Emit(1)) return false;
    }
    if (*cursor == '"') ++cursor;
    return Emit(0);
  }
  // The character between the quotes may be anything but the text's end.
  if (cursor[0] == '\'' && cursor[1] != '\0' && cursor[2] == '\'') {
    const Cell code = static_cast<signed char>(cursor[1]);
    cursor += 3;
    return Emit(code);
  }
  return false;
}

bool Assembler::ParseStatement() {
  SkipWhitespace();
  if (!ParseLabel()) return false;
  SkipWhitespace();
  if (*cursor == '\0') return true;
  if (!ParseValue()) return false;

  // The first value's cell decides: 0 ends the statement, 1 opens a cite
  // statement whose operands may be literals.
  const Cell first = machine.cells[cellCount - 1];
  if (first == 0) return true;
  const bool cite = first == 1;
  for (;;) {
    SkipWhitespace();
    if (cite && ParseLiteral()) {
      // a literal operand
    } else if (failed_ || !ParseValue()) {
      return false;
    }
    SkipWhitespace();
    if (*cursor != ',') return true;
    ++cursor;
  }
}

bool Assembler::AssembleText(char* text, int64_t size) {
  // Comments run from ';' to the end of the line; the blanking knows nothing
  // of literals.
  bool comment = false;
  for (int64_t i = 0; i < size && text[i] != '\0'; ++i) {
    if (!comment) {
      if (text[i] == ';') {
        text[i] = ' ';
        comment = true;
      }
    } else if (text[i] == '\n') {
      comment = false;
    } else {
      text[i] = ' ';
    }
  }

  Reset();
  const char* end = text + size;
  char* position = text;
  while (position < end && *position != '\0') {
    cursor = position;
    SkipWhitespace();
    if (*cursor == '\0') break;
    if (!ParseStatement()) return false;
    position = cursor;
  }
  return true;
}
