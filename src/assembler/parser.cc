// The statement parser: source text to cells, one pass.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "assembler/assembler.h"
#include "assembler/spellings.h"
#include "diagnostics/suggestion.h"
#include "foundation/ascii.h"
#include "foundation/byte_scan.h"

namespace {

// From this size on a text's comments are blanked by two threads.
constexpr int64_t kBlankInTwoFrom = int64_t{8} << 20;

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

// The table's first spelling that the text at `cursor` (zero-terminated)
// begins with; `cursor` moves past it.
bool MatchTable(char*& cursor, std::span<const Spelling> table, bool anyCase, int32_t* value) {
  for (const Spelling& row : table) {
    const size_t length = Matches(cursor, row.text, anyCase);
    if (length > 0) {
      *value = row.value;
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
  while (p < limit && IsWordByte(*p))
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

// The length of the UTF-8 sequence that begins at `at` and its code point,
// or 0 when the bytes there form none.
size_t Utf8Sequence(const char* at, uint32_t* code) {
  const auto byte = [at](size_t i) { return static_cast<unsigned char>(at[i]); };
  size_t length = 0;
  if (byte(0) >= 0xC2 && byte(0) <= 0xDF) {
    length = 2;
    *code = byte(0) & 0x1Fu;
  } else if (byte(0) >= 0xE0 && byte(0) <= 0xEF) {
    length = 3;
    *code = byte(0) & 0x0Fu;
  } else if (byte(0) >= 0xF0 && byte(0) <= 0xF4) {
    length = 4;
    *code = byte(0) & 0x07u;
  } else {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0u) != 0x80u) return 0;
    *code = (*code << 6) | (byte(i) & 0x3Fu);
  }
  return length;
}

// True when the decimal digits [begin, end) stand for a number larger than
// the largest cell.
bool TooLargeForCell(const char* begin, const char* end) {
  uint64_t value = 0;
  for (; begin < end; ++begin) {
    value = value * 10u + static_cast<uint64_t>(*begin - '0');
    if (value > uint64_t{INT32_MAX}) return true;
  }
  return false;
}

// The instruction name that `name` spells in any case, or null. Tried for
// every label, so the first letter sorts out nearly every name at once.
const char* SpeltLikeInstruction(std::string_view name) {
  if (name.size() < 3 || name.size() > 6) return nullptr;
  const char first = AsciiUpper(name[0]);
  switch (first) {
    case 'S':
    case 'C':
    case 'N':
    case 'A':
    case 'M':
    case 'D':
    case 'I':
    case 'O':
      break;
    default:
      return nullptr;
  }
  for (const Spelling& row : MnemonicSpellings()) {
    if (row.text[0] != first) continue;
    if (Matches(name.data(), row.text, true) == name.size()) return row.text;
  }
  return nullptr;
}

// The token at `at` as a diagnostic names it: a whole word, a character
// beyond ASCII by its code point, or one character.
std::string Shown(const char* at) {
  const char c = *at;
  if (IsWordByte(c)) {
    const char* end = at;
    while (IsWordByte(*end))
      ++end;
    return Printed("'%.*s'", static_cast<int>(end - at), at);
  }
  uint32_t code = 0;
  if (const size_t length = Utf8Sequence(at, &code); length > 0)
    return Printed("the character '%.*s' (U+%04X)", static_cast<int>(length), at, code);
  if (c > ' ' && c < 127) return Printed("'%c'", c);
  return Printed("the byte 0x%02X", static_cast<unsigned char>(c));
}

// The statement or expression text before `at` up to the first byte that is
// not whitespace: what precedes `at`, at `text` at the earliest.
const char* BeforeWhitespace(const char* at, const char* text) {
  while (at > text && IsWhitespace(at[-1]))
    --at;
  return at;
}

// True when `line`, an intermediate line as the diagnostics read it, ends
// with the comment that marks a definition as shared: one whose first word
// is "shared".
bool MarkedShared(const std::string& line) {
  const size_t semicolon = line.find(';');
  if (semicolon == std::string::npos) return false;
  size_t i = semicolon + 1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
    ++i;
  constexpr std::string_view kMark = "shared";
  if (line.size() - i < kMark.size()) return false;
  for (size_t k = 0; k < kMark.size(); ++k)
    if (AsciiUpper(line[i + k]) != AsciiUpper(kMark[k])) return false;
  return i + kMark.size() == line.size() || !IsWordByte(line[i + kMark.size()]);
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

bool Assembler::DiagnosticsWanted() const {
  return diagnostics_.output.diagnostics != nullptr || diagnostics_.records != nullptr;
}

std::string Assembler::InvocationAt(const Place& place) {
  std::string source;
  if (!place.processedKnown || !diagnostics_.SourceLineOf(place, &source)) return {};
  const size_t base = std::min(static_cast<size_t>(place.columnBase), source.size());
  const std::string_view rest = std::string_view(source).substr(base);
  const std::string_view processed = place.processed;
  size_t same = 0;
  while (same < rest.size() && same < processed.size() && rest[same] == processed[same])
    ++same;
  if (same == rest.size() && same == processed.size()) return {};
  // The change begins at the start of the invocation's name and ends with
  // its argument list.
  size_t start = same;
  while (start > 0 && IsWordByte(rest[start - 1]))
    --start;
  const size_t paren = rest.find('(', start);
  if (paren == std::string_view::npos) return {};
  size_t end = paren + 1;
  for (int32_t depth = 0; end < rest.size(); ++end) {
    if (rest[end] == '(') ++depth;
    if (rest[end] == ')' && depth-- == 0) {
      ++end;
      break;
    }
  }
  return std::string(rest.substr(start, end - start));
}

void Assembler::WarnRedefinition() {
  const Symbol* previous = redefined_;
  redefined_ = nullptr;
  if (!DiagnosticsWanted()) return;
  const char* end = BeforeWhitespace(cursor, redefinedStatement_);
  const char* limit = text_ + textSize_;
  const bool same = SameStatement(redefinedStatement_, end,
                                  LabelledStatement(text_ + previous->position, limit), limit);
  Place earlier;
  Place later;
  std::string earlierInvocation;
  std::string laterInvocation;
  try {
    // The earlier place first: places looked up in ascending order cost the
    // text's length once, however many warnings there are.
    earlier = PlaceOf(previous->position);
    later = PlaceOf(statementStart_);
    // Two definitions of the same statement are one constant that several
    // files define on purpose only when a definition says so; otherwise
    // they are as likely two labels that clash by chance (made by macros,
    // say).
    if (same && (MarkedShared(earlier.processed) || MarkedShared(later.processed))) return;
    // One line of one file read twice (a file included twice) defines the
    // same thing both times.
    if (same && earlier.file >= 0 && later.file >= 0 && earlier.line == later.line &&
        diagnostics_.map.files()[static_cast<size_t>(earlier.file)].path ==
            diagnostics_.map.files()[static_cast<size_t>(later.file)].path)
      return;
    laterInvocation = InvocationAt(later);
    earlierInvocation = InvocationAt(earlier);
  } catch (const std::bad_alloc&) {
    // Memory that runs out costs the warning, never the compile.
    return;
  }
  diagnostics_.Report([&] {
    const char* again = same ? "again for the same statement" : "again";
    // A label that a macro made is named by the invocation, which is what
    // the source shows.
    std::string text =
        laterInvocation.empty()
            ? Printed("label '%s' is defined %s; references use the last definition", labels->name,
                      again)
            : Printed("%s defines the label '%s' %s; references use the last definition",
                      laterInvocation.c_str(), labels->name, again);
    Diagnostic diagnostic{
        Severity::kWarning, std::move(later), std::move(text), {}, "duplicate-label"};
    diagnostic.notes.push_back(
        {std::move(earlier),
         earlierInvocation.empty()
             ? std::string("the previous definition")
             : Printed("the previous definition, made by %s", earlierInvocation.c_str())});
    if (same)
      diagnostic.notes.push_back(
          {Place{},
           "a definition that files share on purpose is marked with the comment '; shared' on "
           "its line"});
    return diagnostic;
  });
}

void Assembler::WarnInstructionLabel(std::string_view name, const char* instruction,
                                     const char* at) {
  diagnostics_.Report([&] {
    return Diagnostic{Severity::kWarning,
                      PlaceOf(at),
                      Printed("label '%.*s' is spelt like the instruction %s: every reference "
                              "to it reads as the instruction, so it can never be referred to",
                              static_cast<int>(name.size()), name.data(), instruction),
                      {},
                      "label-is-instruction"};
  });
}

void Assembler::WarnNumberWraps(const char* start, int32_t stored) {
  diagnostics_.Report([&] {
    return Diagnostic{Severity::kWarning,
                      PlaceOf(start),
                      Printed("the number %.*s does not fit a cell (-2147483648 to 2147483647); "
                              "it is stored as %d",
                              static_cast<int>(cursor - start), start, stored),
                      {},
                      "number-wraps"};
  });
}

void Assembler::WarnUnterminatedString(const char* quote) {
  diagnostics_.Report([&] {
    return Diagnostic{Severity::kWarning,
                      PlaceOf(quote),
                      "this string has no closing '\"': it takes in the rest of the text",
                      {},
                      "unterminated-string"};
  });
}

void Assembler::NoteLongString(int64_t failure, Diagnostic* diagnostic) {
  if (longString_ < 0 || failure < longString_) return;
  Place quote = PlaceOf(longString_);
  const Place closing = PlaceOf(longStringEnd_);
  diagnostic->notes.push_back(
      {std::move(quote),
       Printed("this string runs on over line ends to the '\"' on line %d; is its closing quote "
               "missing?",
               closing.line)});
}

bool Assembler::Unparsable() {
  diagnostics_.Report([this] { return ParseFailure(); });
  return false;
}

void Assembler::ExplainCharacterLiteral(const char* at, Diagnostic* diagnostic) {
  if (at[1] == '\'') {
    diagnostic->text =
        "cannot parse this statement: '' is an empty character literal; a "
        "character literal holds one character, as in 'a'";
  } else if (at[1] == '\\' && at[2] != '\0' && at[3] == '\'') {
    diagnostic->text = Printed(
        "cannot parse this statement: a character literal knows no escape "
        "sequences; '\\%c' is two characters (write the code as a number, "
        "CITE 10 for a line feed)",
        at[2]);
  } else {
    const char* close = at + 1;
    while (*close != '\0' && *close != '\n' && *close != '\'')
      ++close;
    if (*close == '\'') {
      diagnostic->text = Printed(
          "cannot parse this statement: a character literal holds one "
          "character; for '%.*s' write a string, \"%.*s\"",
          static_cast<int>(close - at - 1), at + 1, static_cast<int>(close - at - 1), at + 1);
    } else {
      diagnostic->text = "cannot parse this statement: this character literal has no closing '''";
    }
  }
}

Diagnostic Assembler::ParseFailure() {
  const char* at = cursor;
  Diagnostic diagnostic;
  diagnostic.rule = "parse-error";
  const char* stop = at;
  if (badIntroducer_ != nullptr && (at == badIntroducer_ || at == badParen_)) {
    // "?" or "EVAL" and its parentheses that hold no expression.
    stop = badStop_;
    if (badParen_ == nullptr) {
      diagnostic.place = PlaceOf(stop);
      diagnostic.text = "cannot parse this expression: '(' must follow its '?' or 'EVAL'";
    } else if (*stop == '\0') {
      // At the end of the last line that holds any of it.
      diagnostic.place = PlaceOf(BeforeWhitespace(stop, badParen_));
      diagnostic.text = "cannot parse this expression: the text ends inside it";
    } else {
      diagnostic.place = PlaceOf(stop);
      diagnostic.text = "cannot parse this expression: " + Shown(stop) + " is unexpected here";
      const char* sign = BeforeWhitespace(stop, text_);
      const char* before = BeforeWhitespace(sign > text_ ? sign - 1 : sign, text_);
      if (sign > text_ && (sign[-1] == '-' || sign[-1] == '+') && before > text_ &&
          (before[-1] == '*' || before[-1] == '/' || before[-1] == '+' || before[-1] == '-')) {
        diagnostic.notes.push_back(
            {PlaceOf(sign - 1),
             Printed("after an operator '%c' is read as an instruction; a signed operand is "
                     "written in parentheses, as in (%c%c)",
                     sign[-1], sign[-1], *stop)});
      }
    }
    // An expression that the parser followed onto a later line.
    if (badParen_ != nullptr) {
      const char* reached = *stop == '\0' ? BeforeWhitespace(stop, badParen_) : stop;
      if (std::memchr(badParen_, '\n', static_cast<size_t>(reached - badParen_)) != nullptr)
        diagnostic.notes.push_back({PlaceOf(badParen_), "this '(' is not closed on its line"});
    }
  } else if (*at == '\0') {
    diagnostic.place = PlaceOf(BeforeWhitespace(at, statementStart_));
    diagnostic.text = "cannot parse this statement: the text ends where an operand is due";
  } else {
    diagnostic.place = PlaceOf(at);
    const char* before = BeforeWhitespace(at, text_);
    if (before > statementStart_ && before[-1] == '^') {
      diagnostic.text = "cannot parse this statement: '^' must be followed by a label name";
    } else if (at[0] == '\'' && at[1] != '\0' && at[2] == '\'') {
      diagnostic.text =
          "cannot parse this statement: a character literal is an operand of CITE only";
    } else if (at[0] == '\'') {
      ExplainCharacterLiteral(at, &diagnostic);
    } else if (at[0] == '(' && at > text_ && IsWordByte(at[-1])) {
      // A name directly followed by "(" that the preprocessor left alone.
      const char* name = at;
      while (name > text_ && IsWordByte(name[-1]))
        --name;
      const std::string_view stem(name, static_cast<size_t>(at - name));
      diagnostic.text =
          stem == "complex" && std::strncmp(at, "(0,1)", 5) == 0
              ? std::string(
                    "cannot parse this statement: complex(0,1), which the directive ##i "
                    "writes, is no statement")
              : Printed("cannot parse this statement: no macro named '%.*s'",
                        static_cast<int>(stem.size()), stem.data());
      diagnostic.place = PlaceOf(name);
      NoteMacroSuggestion(stem, &diagnostic);
    } else if (operandDue_) {
      diagnostic.text = "cannot parse this statement: " + Shown(at) + " is not an operand";
    } else {
      diagnostic.text = "cannot parse this statement: " + Shown(at) + " cannot begin a statement";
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
  // read as SUB or ADD, and the number began a statement of its own. The
  // statement that fails may be that one or the next, which it ran into.
  if (!NoteSignedNumber(statementStart_, &diagnostic))
    NoteSignedNumber(previousStatementStart_, &diagnostic);
  NoteTrailingComma(stop, &diagnostic);
  NoteLongString(OffsetOf(stop), &diagnostic);
  return diagnostic;
}

void Assembler::NoteMacroSuggestion(std::string_view stem, Diagnostic* diagnostic) {
  if (macros_ == nullptr) return;
  Suggestion suggestion(stem);
  for (const ListNode* node = macros_->head; node != nullptr; node = node->next) {
    const Macro& macro = *static_cast<const Macro*>(node);
    suggestion.Consider(
        std::string_view(macro.name.CStr(), static_cast<size_t>(macro.name.length) - 1));
  }
  const std::string& best = suggestion.Best();
  if (best.empty()) return;
  const Macro* macro = macros_->Find(best);
  Place place;
  if (macro != nullptr && macro->definedFile >= 0) {
    place.file = macro->definedFile;
    place.line = macro->definedLine;
    place.column = macro->definedColumn;
  }
  diagnostic->notes.push_back(
      {std::move(place), Printed("did you mean the macro '%s'?", best.c_str())});
}

bool Assembler::NoteSignedNumber(const char* start, Diagnostic* diagnostic) {
  if (start == nullptr || !IsAsciiDigit(*start)) return false;
  const char* sign = start;
  while (sign > text_ && (sign[-1] == ' ' || sign[-1] == '\t'))
    --sign;
  if (sign == text_ || (sign[-1] != '-' && sign[-1] != '+')) return false;
  const char* digits = start;
  while (IsAsciiDigit(*digits))
    ++digits;
  const std::string number(start, static_cast<size_t>(digits - start));
  diagnostic->notes.push_back(
      {PlaceOf(sign - 1),
       Printed("'%c' is read as the instruction %s, and %s begins a statement of its own; there "
               "are no signed numbers: write ?(%c%s) for the constant",
               sign[-1], sign[-1] == '-' ? "SUB" : "ADD", number.c_str(), sign[-1],
               number.c_str())});
  return true;
}

void Assembler::NoteTrailingComma(const char* at, Diagnostic* diagnostic) {
  // The failure stands on the first line of its statement's text, and the
  // line before ends with ',': that statement went on into this line.
  if (at == nullptr || statementStart_ == nullptr) return;
  const char* line = statementStart_;
  while (line > text_ && line[-1] != '\n')
    --line;
  const char* comma = BeforeWhitespace(line, text_);
  if (comma == text_ || comma[-1] != ',' || comma == line) return;
  diagnostic->notes.push_back(
      {PlaceOf(comma - 1),
       "the line before ends with ',', so its statement took the start of the next line as its "
       "last operand"});
}

void Assembler::NoteMnemonicPrefix(const char* at, Diagnostic* diagnostic) {
  // Inside a word, where the mnemonic that the word begins with was taken.
  if (at == nullptr || at <= text_ || !IsWordByte(*at) || !IsWordByte(at[-1])) return;
  const char* start = at;
  while (start > text_ && IsWordByte(start[-1]))
    --start;
  const char* end = at;
  while (IsWordByte(*end))
    ++end;
  const std::string word(start, static_cast<size_t>(end - start));
  const std::string prefix(start, static_cast<size_t>(at - start));
  const std::string rest(at, static_cast<size_t>(end - at));
  if (IsAsciiDigit(*start)) {
    // A number took the word's beginning.
    const bool radix = prefix == "0" && (rest[0] == 'x' || rest[0] == 'X' || rest[0] == 'b' ||
                                         rest[0] == 'B' || rest[0] == 'o' || rest[0] == 'O');
    diagnostic->notes.push_back(
        {PlaceOf(start),
         radix ? Printed("'%s' is read as the number 0 followed by '%s': numbers are decimal "
                         "only, with no 0x, 0b or 0o forms",
                         word.c_str(), rest.c_str())
               : Printed("'%s' is read as the number %s followed by '%s': a name begins with a "
                         "letter, and numbers are decimal digits only",
                         word.c_str(), prefix.c_str(), rest.c_str())});
    return;
  }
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
  // time: every text the parser reads has at least kScanPadding zero bytes
  // after its end.
  cursor += WhitespaceRun(cursor);
}

bool Assembler::ScanLetter(char* letter) {
  if (!IsWordStart(*cursor)) return false;
  *letter = *cursor++;
  return true;
}

bool Assembler::ScanDigit(int32_t* digit) {
  if (!IsAsciiDigit(*cursor)) return false;
  *digit = *cursor++ - '0';
  return true;
}

bool Assembler::ParseNumber(int32_t* number) {
  const char* start = cursor;
  int32_t digit;
  if (!ScanDigit(&digit)) return false;
  uint32_t value = static_cast<uint32_t>(digit);
  while (ScanDigit(&digit))
    value = value * 10u + static_cast<uint32_t>(digit);
  *number = static_cast<int32_t>(value);
  // Only a number of ten digits or more can pass the largest cell; it then
  // wraps without a word unless its caller warns.
  numberTooLarge_ = cursor - start >= 10 && TooLargeForCell(start, cursor);
  return true;
}

bool Assembler::ParseIdentifier(std::string_view* name) {
  const char* start = cursor;
  char letter;
  if (!ScanLetter(&letter)) return false;
  while (IsWordByte(*cursor))
    ++cursor;
  *name = std::string_view(start, static_cast<size_t>(cursor - start));
  return true;
}

bool Assembler::MatchMnemonic(int32_t* value) {
  return MatchTable(cursor, MnemonicSpellings(), true, value);
}

bool Assembler::MatchComparison(int32_t* value) {
  return MatchTable(cursor, ComparisonSpellings(), false, value);
}

bool Assembler::ParseLabel() {
  char* start = cursor;
  while (IsWordByte(*cursor))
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
  if (const char* instruction = SpeltLikeInstruction(name); instruction != nullptr)
    WarnInstructionLabel(name, instruction, start);
  if (debugMap != nullptr && !RecordDebugLabel(name, start)) return false;
  if (previous != nullptr) {
    redefined_ = previous;
    redefinedStatement_ = cursor;
  }
  return true;
}

bool Assembler::ParseValue() {
  int32_t value;
  const char* start = cursor;
  if (ParseNumber(&value)) {
    if (numberTooLarge_) WarnNumberWraps(start, value);
    return Emit(value);
  }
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
    const char* quote = cursor++;
    for (; *cursor != '\0' && *cursor != '"'; ++cursor) {
      if (!Emit(static_cast<signed char>(*cursor)) || !Emit(1)) return false;
    }
    if (*cursor == '\0') {
      WarnUnterminatedString(quote);
    } else if (longString_ < 0 &&
               std::memchr(quote, '\n', static_cast<size_t>(cursor - quote)) != nullptr) {
      // The first string that runs over a line end: the likely cause of a
      // failure further on.
      longString_ = OffsetOf(quote);
      longStringEnd_ = OffsetOf(cursor);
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
  statementStart_ = nullptr;
  previousStatementStart_ = nullptr;
  longString_ = -1;
  longStringEnd_ = -1;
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
    previousStatementStart_ = statementStart_;
    statementStart_ = cursor;
    const int32_t firstCell = cellCount;
    if (!ParseStatement()) return failed_ ? false : Unparsable();
    if (recording && !RecordDebugStatement(firstCell)) return false;
    if (redefined_ != nullptr) WarnRedefinition();
    position = cursor;
  }
  return true;
}
