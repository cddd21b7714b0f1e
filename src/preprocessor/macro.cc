#include "preprocessor/macro.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/ascii.h"

void MacroArguments::Clear() {
  spare_.TakeAll(list);
  outOfMemory = false;
}

bool MacroArguments::Append(const char* start, size_t count) {
  if (list.count == room_) {
    // Doubling keeps the copying linear in the number of arguments.
    const int32_t room = room_ == 0 ? 16 : (room_ > INT32_MAX / 2 ? INT32_MAX : 2 * room_);
    const Text** grown = room == room_ ? nullptr : new (std::nothrow) const Text*[room];
    if (grown == nullptr) {
      list.DeleteAll();
      outOfMemory = true;
      return false;
    }
    std::copy(byNumber_, byNumber_ + list.count, grown);
    delete[] byNumber_;
    byNumber_ = grown;
    room_ = room;
  }
  Text* argument = static_cast<Text*>(spare_.TakeHead());
  if (argument != nullptr) {
    argument->Assign(start, count);
  } else {
    argument = new (std::nothrow) Text(start, count);
  }
  if (argument == nullptr || argument->CStr() == nullptr) {
    delete argument;
    list.DeleteAll();
    outOfMemory = true;
    return false;
  }
  byNumber_[list.count] = argument;
  return list.Append(argument);
}

Macro::Macro(const char* nameChars, size_t nameLength, const char* bodyChars, size_t bodyLength)
    : name(nameChars, nameLength), body(bodyChars, bodyLength) {}

bool Macro::Match(char*& cursor, MacroArguments& arguments) const {
  const size_t nameLength = static_cast<size_t>(name.length) - 1;
  if (std::strncmp(cursor, name.CStr(), nameLength) != 0) return false;
  if (cursor[nameLength] != '(') return false;

  arguments.Clear();
  char* start = cursor + nameLength + 1;
  char* p = start;
  int64_t depth = 0;
  for (; *p != '\0'; ++p) {
    if (*p == ')') {
      if (depth == 0) break;
      --depth;
    } else if (*p == '(') {
      ++depth;
    } else if (*p == ',' && depth == 0) {
      if (!arguments.Append(start, static_cast<size_t>(p - start))) return false;
      start = p + 1;
    }
  }
  if (!arguments.Append(start, static_cast<size_t>(p - start))) return false;
  cursor = *p == ')' ? p + 1 : p;
  return true;
}

void InsertArgument(LineOutput& output, const Text& argument, QuoteMode mode) {
  const char quote = mode == QuoteMode::kDouble ? '"' : '\'';
  if (mode != QuoteMode::kNone) output.Put(quote);
  if (argument.length > 1) output.Write(argument.CStr(), static_cast<size_t>(argument.length) - 1);
  if (mode != QuoteMode::kNone) output.Put(quote);
}

namespace {

// Rule "##,#": writes "#", a second "#" when one follows, then the run of
// digits or the one character after them, none of which a later rule takes
// as an argument reference. `p` stands after "##,#" and moves past what was
// written.
void WriteEscape(const char*& p, LineOutput& output) {
  output.Put('#');
  if (*p == '#') output.Put(*p++);
  if (IsAsciiDigit(*p)) {
    while (IsAsciiDigit(*p))
      output.Put(*p++);
  } else if (*p != '\0') {
    output.Put(*p++);
  }
}

// Rule "#N" and "#N..n": writes argument N (and every argument after it,
// joined by ",") in quote mode `mode`. `p` stands on the first digit and
// moves past the reference. Returns false when argument N is missing; N is
// given in `*reference` either way.
bool WriteReference(const char*& p, const MacroArguments& arguments, QuoteMode mode,
                    LineOutput& output, int64_t* reference) {
  int64_t number = 0;
  for (; IsAsciiDigit(*p); ++p) {
    if (number <= INT32_MAX) number = number * 10 + (*p - '0');
  }
  const bool rest = p[0] == '.' && p[1] == '.' && p[2] == 'n';
  if (rest) p += 3;
  const Text* argument = arguments.At(number);
  *reference = number;
  if (argument == nullptr) return false;
  InsertArgument(output, *argument, mode);
  if (rest) {
    for (int64_t following = number + 1; following < arguments.list.count; ++following) {
      output.Put(',');
      InsertArgument(output, *arguments.At(following), mode);
    }
  }
  return true;
}

}  // namespace

bool Macro::Expand(LineOutput& output, const MacroArguments& arguments, int64_t* missing) const {
  char* const start = output.position;
  QuoteMode mode = QuoteMode::kNone;
  const char* p = body.CStr();
  const char* const end = p + body.length - 1;
  while (*p != '\0') {
    if (p[0] == '#' && p[1] == '"') {
      mode = QuoteMode::kDouble;
      p += 2;
    } else if (p[0] == '#' && p[1] == '\'') {
      mode = QuoteMode::kSingle;
      p += 2;
    } else if (p[0] == '#' && p[1] == '#' && p[2] == ',' && p[3] == '#') {
      p += 4;
      WriteEscape(p, output);
    } else if (p[0] == '#' && IsAsciiDigit(p[1])) {
      ++p;
      int64_t number = 0;
      if (!WriteReference(p, arguments, mode, output, &number)) {
        // What the expansion wrote so far is dropped, but a write that did
        // not fit still fails the pass.
        if (missing != nullptr) *missing = number;
        output.position = start;
        return false;
      }
      mode = QuoteMode::kNone;
    } else {
      // Body text up to the next "#" is written as it stands.
      const char* run =
          static_cast<const char*>(std::memchr(p + 1, '#', static_cast<size_t>(end - p - 1)));
      if (run == nullptr) run = end;
      output.Write(p, static_cast<size_t>(run - p));
      p = run;
    }
  }
  return true;
}
