// The statement parser: source text to cells, one pass.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "assembler/assembler.h"
#include "foundation/ascii.h"
#include "foundation/byte_scan.h"

namespace {

// From this size on a text's comments are blanked by two threads.
constexpr int64_t kBlankInTwoFrom = int64_t{8} << 20;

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
bool IsWordCharacter(char c) {
  return IsLetter(c) || IsAsciiDigit(c);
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

// Where the statement labelled by the definition at `label` begins: past
// the name, the ':' and the whitespace around it.
const char* LabelledStatement(const char* label, const char* limit) {
  const char* p = label;
  while (p < limit && (IsLetter(*p) || IsAsciiDigit(*p)))
    ++p;
  while (p < limit && (IsWhitespace(*p) || *p == ':'))
    ++p;
  return p;
}

// True when the text [begin, end) stands at `other` too, as a whole
// statement there (whitespace or the end follows). A captured expression
// has turned its ')' into a zero byte, which counts as the ')'.
bool SameStatement(const char* begin, const char* end, const char* other, const char* limit) {
  if (limit - other < end - begin) return false;
  for (; begin < end; ++begin, ++other) {
    const char x = *begin == '\0' ? ')' : *begin;
    const char y = *other == '\0' ? ')' : *other;
    if (x != y) return false;
  }
  return other == limit || *other == '\0' || IsWhitespace(*other);
}

// A character as a diagnostic names it.
std::string Shown(char c) {
  if (c > ' ' && c < 127) return Printed("'%c'", c);
  return Printed("the byte 0x%02X", static_cast<unsigned char>(c));
}

}  // namespace

bool Assembler::Emit(Cell value) {
  if (cellCount >= machine.capacity) {
    if (!failed_) {
      diagnostics_.Report(
          [this] {
            return Diagnostic{Severity::kError,
                              PlaceOf(statementStart_),
                              Printed("the program does not fit in %d cells: this statement "
                                      "would write past the last cell",
                                      machine.capacity),
                              {},
                              "store-full"};
          },
          "*** ERROR, program does not fit in %d cells\n", machine.capacity);
    }
    failed_ = true;
    return false;
  }
  machine.cells[cellCount++] = value;
  return true;
}

bool Assembler::OutOfMemory() {
  if (!failed_) {
    diagnostics_.Report(
        [this] {
          return Diagnostic{
              Severity::kError, PlaceOf(statementStart_), "out of memory", {}, "out-of-memory"};
        },
        "*** ERROR, out of memory\n");
  }
  failed_ = true;
  return false;
}

Place Assembler::PlaceOf(const char* at) {
  if (text_ == nullptr || at == nullptr) return Place{};
  return PlaceOf(OffsetOf(at));
}

Place Assembler::PlaceOf(int64_t offset) {
  if (text_ == nullptr || offset < 0) return Place{};
  return diagnostics_.At(text_, textSize_, offset);
}

void Assembler::WarnRedefinition() {
  const Symbol* previous = redefined_;
  redefined_ = nullptr;
  // Two definitions of the same statement (a constant that two included
  // files both define) are interchangeable: only differing ones are worth a
  // word.
  const char* end = cursor;
  while (end > redefinedStatement_ && IsWhitespace(end[-1]))
    --end;
  const char* limit = text_ + textSize_;
  if (SameStatement(redefinedStatement_, end, LabelledStatement(text_ + previous->position, limit),
                    limit))
    return;
  diagnostics_.Report([&] {
    // The earlier place first: places looked up in ascending order cost the
    // text's length once, however many warnings there are.
    Place earlier = PlaceOf(previous->position);
    Diagnostic diagnostic{
        Severity::kWarning,
        PlaceOf(statementStart_),
        Printed("label '%s' is defined again; references use the last definition", labels->name),
        {},
        "duplicate-label"};
    diagnostic.notes.push_back({std::move(earlier), "the previous definition"});
    return diagnostic;
  });
}

bool Assembler::Unparsable() {
  diagnostics_.Report([this] { return ParseFailure(); });
  return false;
}

Diagnostic Assembler::ParseFailure() {
  const char* at = cursor;
  Diagnostic diagnostic;
  const char* stop = at;
  if (badIntroducer_ != nullptr && (at == badIntroducer_ || at == badParen_)) {
    // "?" or "EVAL" and its parentheses that hold no expression.
    stop = badStop_;
    diagnostic.place = PlaceOf(stop);
    if (badParen_ == nullptr) {
      diagnostic.text = "cannot parse this expression: '(' must follow its '?' or 'EVAL'";
    } else if (*stop == '\0') {
      diagnostic.text = "cannot parse this expression: the text ends inside it";
    } else {
      diagnostic.text = "cannot parse this expression: " + Shown(*stop) + " is unexpected here";
      const char* sign = stop;
      while (sign > text_ && IsWhitespace(sign[-1]))
        --sign;
      const char* before = sign > text_ ? sign - 1 : sign;
      while (before > text_ && IsWhitespace(before[-1]))
        --before;
      if (sign > text_ && (sign[-1] == '-' || sign[-1] == '+') && before > text_ &&
          (before[-1] == '*' || before[-1] == '/' || before[-1] == '+' || before[-1] == '-')) {
        diagnostic.notes.push_back(
            {PlaceOf(sign - 1),
             Printed("after an operator '%c' is read as an instruction; a signed operand is "
                     "written in parentheses, as in (%c%c)",
                     sign[-1], sign[-1], *stop)});
      }
    }
  } else if (*at == '\0') {
    const char* end = at;
    while (end > statementStart_ && IsWhitespace(end[-1]))
      --end;
    diagnostic.place = PlaceOf(end);
    diagnostic.text = "cannot parse this statement: the text ends where an operand is due";
  } else {
    diagnostic.place = PlaceOf(at);
    const char* before = at;
    while (before > text_ && IsWhitespace(before[-1]))
      --before;
    if (before > statementStart_ && before[-1] == '^') {
      diagnostic.text = "cannot parse this statement: '^' must be followed by a label name";
    } else if (at[0] == '\'' && at[1] != '\0' && at[2] == '\'') {
      diagnostic.text =
          "cannot parse this statement: a character literal is an operand of CITE only";
    } else if (operandDue_) {
      diagnostic.text = "cannot parse this statement: " + Shown(*at) + " is not an operand";
    } else {
      diagnostic.text = "cannot parse this statement: " + Shown(*at) + " cannot begin a statement";
      if (*at == ',')
        diagnostic.notes.push_back(
            {Place{},
             "a statement ends after an operand that no ',' follows, and at once after a first "
             "value 0 (STOP)"});
    }
  }
  NoteMnemonicPrefix(stop, &diagnostic);
  // A statement that begins inside a word: an instruction took the word's
  // beginning as the statement before.
  if (stop != statementStart_) NoteMnemonicPrefix(statementStart_, &diagnostic);
  // A statement that begins with a number right after a sign: the sign was
  // read as SUB or ADD, and the number began a statement of its own.
  const char* sign = statementStart_;
  while (sign > text_ && (sign[-1] == ' ' || sign[-1] == '\t'))
    --sign;
  if (statementStart_ != nullptr && IsAsciiDigit(*statementStart_) && sign > text_ &&
      (sign[-1] == '-' || sign[-1] == '+')) {
    const char* digits = statementStart_;
    while (IsAsciiDigit(*digits))
      ++digits;
    const std::string number(statementStart_, static_cast<size_t>(digits - statementStart_));
    diagnostic.notes.push_back(
        {PlaceOf(sign - 1),
         Printed("'%c' is read as the instruction %s, and %s begins a statement of its own; there "
                 "are no signed numbers: write ?(%c%s) for the constant",
                 sign[-1], sign[-1] == '-' ? "SUB" : "ADD", number.c_str(), sign[-1],
                 number.c_str())});
  }
  return diagnostic;
}

void Assembler::NoteMnemonicPrefix(const char* at, Diagnostic* diagnostic) {
  // Inside a word, where the mnemonic that the word begins with was taken.
  if (at == nullptr || at <= text_ || !IsWordCharacter(*at) || !IsWordCharacter(at[-1])) return;
  const char* start = at;
  while (start > text_ && IsWordCharacter(start[-1]))
    --start;
  const char* end = at;
  while (IsWordCharacter(*end))
    ++end;
  const std::string word(start, static_cast<size_t>(end - start));
  const std::string prefix(start, static_cast<size_t>(at - start));
  const std::string rest(at, static_cast<size_t>(end - at));
  diagnostic->notes.push_back(
      {PlaceOf(start), Printed("'%s' is read as the instruction '%s' followed by '%s': a name that "
                               "begins with an instruction can be defined but not referred to",
                               word.c_str(), prefix.c_str(), rest.c_str())});
  if (const Symbol* label = FindLabel(word); label != nullptr)
    diagnostic->notes.push_back(
        {PlaceOf(label->position), Printed("'%s' is defined here", word.c_str())});
}

void Assembler::SkipWhitespace() {
  // Blanked comments make long runs of blanks, looked at many bytes at a
  // time: every text the parser reads has at least 31 zero bytes after its
  // end.
  cursor += WhitespaceRun(cursor);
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
  const Symbol* previous = nullptr;
  if (!RecordLabel(name, cellCount, &previous)) return false;
  labels->position = OffsetOf(start);
  if (debugMap != nullptr && !RecordDebugLabel(name, start)) return false;
  if (previous != nullptr) {
    redefined_ = previous;
    redefinedStatement_ = cursor;
  }
  return true;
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
  Symbol* reference = Symbol::Record(records_, &references, name, cellCount);
  if (reference == nullptr) return OutOfMemory();
  reference->indirect = indirect;
  reference->position = OffsetOf(name.data());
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
  if (!ParseValue()) {
    operandDue_ = false;
    return false;
  }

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
      operandDue_ = true;
      return false;
    }
    SkipWhitespace();
    if (*cursor != ',') return true;
    ++cursor;
  }
}

bool Assembler::RecordDebugLabel(std::string_view name, const char* at) {
  try {
    DebugMap::Label label;
    label.name.assign(name);
    label.cell = cellCount;
    label.statement = static_cast<int32_t>(debugMap->statements.size());
    label.offset = OffsetOf(at);
    debugMap->AddLabel(std::move(label));
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  labelledValue_ = cursor;
  return true;
}

bool Assembler::RecordDebugStatement(int32_t firstCell) {
  const char* value = labelledValue_ != nullptr ? labelledValue_ : statementStart_;
  if (cellCount == firstCell) {
    // A label with no statement after it: the text ended.
    if (labelledValue_ != nullptr) debugMap->labels.back().statement = -1;
    labelledValue_ = nullptr;
    return true;
  }
  labelledValue_ = nullptr;
  // The blanks after it run to the next statement, across every comment
  // line between the two: eight blanks at a time where they are spaces.
  const char* end = cursor;
  constexpr uint64_t kSpaces = 0x2020202020202020ull;
  while (end > value) {
    uint64_t word = 0;
    if (end - value >= 8 && (std::memcpy(&word, end - 8, 8), word == kSpaces)) {
      end -= 8;
    } else if (IsWhitespace(end[-1])) {
      --end;
    } else {
      break;
    }
  }
  try {
    DebugMap::Statement statement;
    statement.firstCell = firstCell;
    statement.cellCount = cellCount - firstCell;
    statement.offset = OffsetOf(value);
    statement.text.assign(value, static_cast<size_t>(end - value));
    // A captured expression's ')' became the zero byte that ends its text.
    std::replace(statement.text.begin(), statement.text.end(), '\0', ')');
    debugMap->AddStatement(std::move(statement));
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  return true;
}

bool Assembler::AssembleText(char* text, int64_t size) {
  diagnostics_.Restart({});
  return Assemble(text, size);
}

bool Assembler::Assemble(char* text, int64_t size) {
  text_ = text;
  textSize_ = size;
  badIntroducer_ = nullptr;
  redefined_ = nullptr;
  labelledValue_ = nullptr;
  // Comments run from ';' to the end of the line; the blanking knows nothing
  // of literals. The text ends at its first zero byte.
  char* const end = text + size;
  // The blanking tells where the first statement starts, which spares the
  // parser a walk over the blanks of a long leading comment. A large text is
  // blanked by two threads: nothing reads past its first zero byte, where the
  // two may differ from one.
  char* position =
      size >= kBlankInTwoFrom ? BlankCommentsInTwo(text, end) : BlankComments(text, end);

  Reset();
  const bool recording = debugMap != nullptr;
  while (position < end && *position != '\0') {
    cursor = position;
    SkipWhitespace();
    if (*cursor == '\0') break;
    statementStart_ = cursor;
    const int32_t firstCell = cellCount;
    if (!ParseStatement()) return failed_ ? false : Unparsable();
    if (recording && !RecordDebugStatement(firstCell)) return false;
    if (redefined_ != nullptr) WarnRedefinition();
    position = cursor;
  }
  return true;
}
