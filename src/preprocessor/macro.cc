#include "preprocessor/macro.h"

#include <cstdint>
#include <cstdio>
#include <new>

#include "foundation/ascii.h"

namespace {

// Appends the text from `start` to `end`. An argument that cannot be stored
// empties the list: the invocation is then not taken as one, rather than
// expanded with its later arguments moved down.
bool AppendArgument(NodeList& arguments, const char* start, const char* end) {
  Text* argument = new (std::nothrow) Text(start, static_cast<size_t>(end - start));
  if (argument == nullptr || argument->CStr() == nullptr) {
    delete argument;
    arguments.DeleteAll();
    return false;
  }
  return arguments.Append(argument);
}

}  // namespace

Macro::Macro(const char* nameChars, size_t nameLength, const char* bodyChars, size_t bodyLength)
    : name(nameChars, nameLength), body(bodyChars, bodyLength) {}

bool Macro::Match(char*& cursor, NodeList& arguments) const {
  const size_t nameLength = static_cast<size_t>(name.length) - 1;
  if (std::strncmp(cursor, name.CStr(), nameLength) != 0) return false;
  if (cursor[nameLength] != '(') return false;

  arguments.DeleteAll();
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
      if (!AppendArgument(arguments, start, p)) return false;
      start = p + 1;
    }
  }
  if (!AppendArgument(arguments, start, p)) return false;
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
// moves past the reference. Returns false when argument N is missing.
bool WriteReference(const char*& p, const NodeList& arguments, QuoteMode mode, LineOutput& output) {
  int64_t number = 0;
  for (; IsAsciiDigit(*p); ++p) {
    if (number <= INT32_MAX) number = number * 10 + (*p - '0');
  }
  const bool rest = p[0] == '.' && p[1] == '.' && p[2] == 'n';
  if (rest) p += 3;
  const ListNode* argument =
      number > INT32_MAX ? nullptr : arguments.At(static_cast<int32_t>(number));
  if (argument == nullptr) return false;
  InsertArgument(output, *static_cast<const Text*>(argument), mode);
  if (rest) {
    for (const ListNode* n = argument->next; n != nullptr; n = n->next) {
      output.Put(',');
      InsertArgument(output, *static_cast<const Text*>(n), mode);
    }
  }
  return true;
}

}  // namespace

bool Macro::Expand(LineOutput& output, const NodeList& arguments) const {
  char* const start = output.position;
  QuoteMode mode = QuoteMode::kNone;
  const char* p = body.CStr();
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
      if (!WriteReference(p, arguments, mode, output)) {
        // What the expansion wrote so far is dropped, but a write that did
        // not fit still fails the pass: the line processor reports the
        // overflow instead of the missing argument.
        if (!output.overflowed) {
          std::printf("*** ERROR, not enough arguments for macro %s", body.CStr());
        }
        output.position = start;
        return false;
      }
      mode = QuoteMode::kNone;
    } else {
      output.Put(*p++);
    }
  }
  return true;
}
