#include "preprocessor/macro.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "foundation/ascii.h"

MacroArguments::~MacroArguments() {
  Unlink();
  for (int32_t i = 0; i < made_; ++i)
    delete texts_[i];
  delete[] texts_;
}

bool MacroArguments::AppendNew(const char* start, size_t count) {
  const auto fail = [&] {
    Unlink();
    outOfMemory = true;
    return false;
  };
  if (list.count == made_) {
    if (made_ == room_) {
      // Doubling keeps the copying linear in the number of arguments.
      const int32_t room = room_ == 0 ? 16 : (room_ > INT32_MAX / 2 ? INT32_MAX : 2 * room_);
      Text** grown = room == room_ ? nullptr : new (std::nothrow) Text*[room];
      if (grown == nullptr) return fail();
      std::copy(texts_, texts_ + made_, grown);
      delete[] texts_;
      texts_ = grown;
      room_ = room;
    }
    Text* made = new (std::nothrow) Text();
    if (made == nullptr) return fail();
    texts_[made_++] = made;
  }
  Text* argument = texts_[list.count];
  argument->Assign(start, count);
  if (argument->CStr() == nullptr) return fail();
  bytes_ += static_cast<int64_t>(count);
  argument->prev = nullptr;
  return list.Append(argument);
}

Macro::Macro(const char* nameChars, size_t nameLength, const char* bodyChars, size_t bodyLength)
    : name(nameChars, nameLength), body(bodyChars, bodyLength) {
  ReadPieces();
}

bool Macro::Match(char*& cursor, MacroArguments& arguments, bool padded) const {
  const size_t nameLength = static_cast<size_t>(name.length) - 1;
  if (std::strncmp(cursor, name.CStr(), nameLength) != 0) return false;
  if (cursor[nameLength] != '(') return false;
  return MatchArguments(cursor, arguments, padded);
}

bool Macro::MatchArguments(char*& cursor, MacroArguments& arguments, bool padded) const {
  arguments.Clear();
  char* start = cursor + name.length;
  char* p = start;
  int64_t depth = 0;
  for (; *p != '\0'; ++p) {
    if (*p == ')') {
      if (depth == 0) break;
      --depth;
    } else if (*p == '(') {
      ++depth;
    } else if (*p == ',' && depth == 0) {
      if (!arguments.Append(start, static_cast<size_t>(p - start), padded)) return false;
      start = p + 1;
    }
  }
  if (!arguments.Append(start, static_cast<size_t>(p - start), padded)) return false;
  arguments.unclosed = *p != ')';
  cursor = *p == ')' ? p + 1 : p;
  return true;
}

namespace {

// Walks the body from `p` to its terminator `end` in the order of an
// expansion: calls `text(from, count)` for each run written as it stands and
// `reference(number, rest, mode)` for each argument reference ("#N", with
// `rest` for "#N..n"). Stops and returns false when a call returns false.
template <typename TextStep, typename ReferenceStep>
bool WalkBody(const char* p, const char* end, TextStep text, ReferenceStep reference) {
  QuoteMode mode = QuoteMode::kNone;
  while (*p != '\0') {
    if (p[0] == '#' && p[1] == '"') {
      mode = QuoteMode::kDouble;
      p += 2;
    } else if (p[0] == '#' && p[1] == '\'') {
      mode = QuoteMode::kSingle;
      p += 2;
    } else if (p[0] == '#' && p[1] == '#' && p[2] == ',' && p[3] == '#') {
      // "##,#" writes "#", a second "#" when one follows, then the run of
      // digits or the one character after them, none of which a later rule
      // takes as an argument reference: the body's text from its last "#".
      const char* from = p + 3;
      p += 4;
      if (*p == '#') ++p;
      if (IsAsciiDigit(*p)) {
        while (IsAsciiDigit(*p))
          ++p;
      } else if (*p != '\0') {
        ++p;
      }
      if (!text(from, static_cast<size_t>(p - from))) return false;
    } else if (p[0] == '#' && IsAsciiDigit(p[1])) {
      int64_t number = 0;
      for (++p; IsAsciiDigit(*p); ++p) {
        if (number <= INT32_MAX) number = number * 10 + (*p - '0');
      }
      const bool rest = p[0] == '.' && p[1] == '.' && p[2] == 'n';
      if (rest) p += 3;
      if (!reference(number, rest, mode)) return false;
      mode = QuoteMode::kNone;
    } else {
      // Body text up to the next "#" is written as it stands.
      const char* run =
          static_cast<const char*>(std::memchr(p + 1, '#', static_cast<size_t>(end - p - 1)));
      if (run == nullptr) run = end;
      if (!text(p, static_cast<size_t>(run - p))) return false;
      p = run;
    }
  }
  return true;
}

// Writes argument `number` (and with `rest` every argument after it, joined
// by ",") in quote mode `mode`. Returns false, writing nothing, when argument
// `number` is missing.
bool WriteArguments(LineOutput& output, const MacroArguments& arguments, int64_t number, bool rest,
                    QuoteMode mode) {
  const Text* argument = arguments.At(number);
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

// Copies `count` bytes from `from` to `to`, 16 at a time: up to 16 bytes
// past the end of either may be read or written. Returns the end of the copy.
inline char* CopyInBlocks(char* to, const char* from, size_t count) {
  std::memcpy(to, from, 16);
  for (size_t i = 16; i < count; i += 16)
    std::memcpy(to + i, from + i, 16);
  return to + count;
}

// Writes `argument` at `to`, with room for it and 16 bytes more. Returns the
// end of what was written.
inline char* PutText(char* to, const Text& argument) {
  const size_t count = static_cast<size_t>(argument.length) - 1;
  // A text in its store can be read to the store's end.
  if (argument.CStr() == argument.store) return CopyInBlocks(to, argument.store, count);
  if (count > 0) std::memcpy(to, argument.CStr(), count);
  return to + count;
}

// Writes `argument` at `to` in quote mode `mode`, with room for it and 16
// bytes more. Returns the end of what was written.
inline char* PutArgument(char* to, const Text& argument, QuoteMode mode) {
  if (mode == QuoteMode::kNone) return PutText(to, argument);
  const char quote = mode == QuoteMode::kDouble ? '"' : '\'';
  *to++ = quote;
  to = PutText(to, argument);
  *to++ = quote;
  return to;
}

}  // namespace

void Macro::ReadPieces() {
  const char* const text = body.CStr();
  if (text == nullptr) return;
  const char* const end = text + body.length - 1;
  // Counted first, then stored: runs that follow each other in the body are
  // one piece, and so is a run with the reference after it.
  Piece* pieces = nullptr;
  int64_t count = 0;
  bool fits = true;
  const auto addText = [&](const char* from, size_t length) {
    const uint32_t start = static_cast<uint32_t>(from - text);
    if (count > 0 && pieces != nullptr && pieces[count - 1].number < 0 &&
        pieces[count - 1].start + pieces[count - 1].length == start) {
      pieces[count - 1].length += static_cast<uint32_t>(length);
      return true;
    }
    if (pieces != nullptr) pieces[count] = {-1, start, static_cast<uint32_t>(length), {}, false};
    ++count;
    return true;
  };
  const auto addReference = [&](int64_t number, bool rest, QuoteMode mode) {
    if (number > INT32_MAX) {
      fits = false;
      return false;
    }
    if (count > 0 && pieces != nullptr && pieces[count - 1].number < 0) {
      Piece& run = pieces[count - 1];
      run.number = static_cast<int32_t>(number);
      run.mode = mode;
      run.rest = rest;
      return true;
    }
    if (pieces != nullptr) pieces[count] = {static_cast<int32_t>(number), 0, 0, mode, rest};
    ++count;
    return true;
  };
  // The first walk counts every run and reference as a piece of its own: an
  // upper bound.
  WalkBody(text, end, addText, addReference);
  const int64_t room = (2 * static_cast<int64_t>(body.length) + 128) / int64_t{sizeof(Piece)};
  if (!fits || count > room || body.length > INT32_MAX / 2) return;
  pieces = new (std::nothrow) Piece[static_cast<size_t>(count)];
  if (pieces == nullptr) return;
  count = 0;
  WalkBody(text, end, addText, addReference);
  pieces_ = pieces;
  pieceCount_ = static_cast<int32_t>(count);
  for (const Piece* piece = pieces_; piece != pieces_ + pieceCount_; ++piece) {
    runBytes_ += piece->length;
    if (piece->number >= 0) ++references_;
  }
  runsPadded_ = text == body.store && body.length + 15 <= Text::kStoreSize;
}

bool Macro::Expand(LineOutput& output, const MacroArguments& arguments, int64_t* missing) const {
  char* const start = output.position;
  // What the expansion wrote so far is dropped, but a write that did not fit
  // still fails the pass.
  const auto fail = [&](int64_t number) {
    if (missing != nullptr) *missing = number;
    output.position = start;
    return false;
  };
  const char* const text = body.CStr();
  // A reference writes at most all the arguments, each quoted, with a comma
  // after each.
  const int64_t most =
      runBytes_ + references_ * (arguments.Bytes() + 3 * int64_t{arguments.list.count});
  if (pieces_ != nullptr && runsPadded_ && most + 16 <= output.limit - output.position) {
    // Everything fits with 16 bytes to spare: each piece is copied in blocks
    // of 16, unchecked.
    // Held apart from the fields, which every byte written might alias.
    const Piece* const last = pieces_ + pieceCount_;
    const Text* const* const texts = arguments.Texts();
    const int64_t count = arguments.list.count;
    char* to = output.position;
    for (const Piece* piece = pieces_; piece != last; ++piece) {
      to = CopyInBlocks(to, text + piece->start, piece->length);
      const int64_t number = piece->number;
      if (number < 0) continue;
      if (number >= count) return fail(number);
      const QuoteMode mode = piece->mode;
      to = PutArgument(to, *texts[number], mode);
      if (piece->rest) {
        for (int64_t following = number + 1; following < count; ++following) {
          *to++ = ',';
          to = PutArgument(to, *texts[following], mode);
        }
      }
    }
    output.position = to;
    return true;
  }
  if (pieces_ != nullptr) {
    for (const Piece* piece = pieces_; piece != pieces_ + pieceCount_; ++piece) {
      output.Write(text + piece->start, piece->length);
      if (piece->number >= 0 &&
          !WriteArguments(output, arguments, piece->number, piece->rest, piece->mode)) {
        return fail(piece->number);
      }
    }
    return true;
  }
  return WalkBody(
      text, text + body.length - 1,
      [&](const char* from, size_t count) {
        output.Write(from, count);
        return true;
      },
      [&](int64_t number, bool rest, QuoteMode mode) {
        return WriteArguments(output, arguments, number, rest, mode) || fail(number);
      });
}
