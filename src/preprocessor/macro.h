#ifndef VELDRIN_PREPROCESSOR_MACRO_H_
#define VELDRIN_PREPROCESSOR_MACRO_H_

#include <cstddef>
#include <cstdint>

#include "foundation/list_node.h"
#include "foundation/text.h"
#include "preprocessor/line_output.h"

// How an argument substitution is written: as it stands, or between double or
// single quotes.
enum class QuoteMode { kNone, kDouble, kSingle };

// The arguments of one invocation: the list of their texts, in order, and
// beside it an array of the same nodes, so that a numbered reference costs the
// same however many arguments there are. The array owns the Texts; the list
// links those of the current invocation.
class MacroArguments {
 public:
  MacroArguments() = default;
  MacroArguments(const MacroArguments&) = delete;
  MacroArguments& operator=(const MacroArguments&) = delete;
  ~MacroArguments();

  // Empties the list. Its Texts are kept for the arguments of later
  // invocations, and the array keeps its room, so that an invocation
  // allocates nothing once the table has seen as many arguments.
  void Clear() {
    Unlink();
    outOfMemory = false;
    bytes_ = 0;
  }

  // Appends a copy of the `count` characters at `start`; with `padded`, 16
  // bytes at `start` are readable however short the argument. Returns false,
  // with the list emptied and outOfMemory set, when memory runs out.
  bool Append(const char* start, size_t count, bool padded = false) {
    // Once a Text is at hand, a short argument costs a copy into its store.
    if (list.count < made_ && count < static_cast<size_t>(Text::kStoreSize - 1)) {
      Text* argument = texts_[list.count];
      if (padded) {
        argument->AssignPadded(start, count);
      } else {
        argument->Assign(start, count);
      }
      bytes_ += static_cast<int64_t>(count);
      argument->prev = nullptr;
      return list.Append(argument);
    }
    return AppendNew(start, count);
  }

  // The argument numbered `number` (0 is the first), or null when there is
  // none.
  const Text* At(int64_t number) const {
    return number >= 0 && number < list.count ? texts_[number] : nullptr;
  }

  // The arguments in order, list.count of them.
  const Text* const* Texts() const { return texts_; }

  // The characters of all the arguments together.
  int64_t Bytes() const { return bytes_; }

  NodeList list;
  // Set when an argument could not be stored; cleared by Clear.
  bool outOfMemory = false;
  // Set by a match whose argument list runs to the end of the line with no
  // closing ")".
  bool unclosed = false;

 private:
  // Append when a Text must be made, the array grown, or a long argument
  // copied (each of which may fail).
  bool AppendNew(const char* start, size_t count);
  // Empties the list without destroying its Texts, which stay in the array;
  // Append sets the links of each Text again.
  void Unlink() {
    list.head = nullptr;
    list.tail = nullptr;
    list.count = 0;
  }

  // The Texts made so far, the first list.count of them the arguments.
  Text** texts_ = nullptr;
  int32_t made_ = 0;
  int32_t room_ = 0;
  int64_t bytes_ = 0;
};

// A macro: a name (any characters but a space, possibly empty; compared
// case-sensitively) and a body with numbered argument references.
class Macro : public ListNode {
 public:
  Macro(const char* nameChars, size_t nameLength, const char* bodyChars, size_t bodyLength);
  Macro(const Macro&) = delete;
  Macro& operator=(const Macro&) = delete;
  ~Macro() override { delete[] pieces_; }

  // True when both texts could be stored.
  bool IsComplete() const { return name.CStr() != nullptr && body.CStr() != nullptr; }

  // Recognises an invocation, the name directly followed by "(" and an
  // argument list, at `cursor`. On success replaces `arguments` with the
  // argument texts, moves `cursor` past the closing ")" (or to the end of the
  // line when it is missing) and returns true. Returns false, with `cursor`
  // unmoved, when there is no invocation or an argument cannot be stored
  // (`arguments.outOfMemory` then tells).
  // With `padded`, the line at `cursor` is followed by at least 16 readable
  // bytes after its terminator, and short arguments are copied 16 bytes at a
  // time.
  bool Match(char*& cursor, MacroArguments& arguments, bool padded = false) const;
  // Match, for a `cursor` already known to stand on the name and its "(".
  bool MatchArguments(char*& cursor, MacroArguments& arguments, bool padded = false) const;

  // Writes the body with `arguments` substituted. Returns false, moving
  // `output` back where it was and giving the number of the argument in
  // `*missing` (when given), when the body refers to an argument that is
  // missing. A write that did not fit keeps `output` overflowed. Prints
  // nothing: the line processor reports both.
  bool Expand(LineOutput& output, const MacroArguments& arguments,
              int64_t* missing = nullptr) const;

  // Not to be changed once the macro is made: Expand follows the pieces read
  // from the body then.
  Text name;
  Text body;
  // Where the definition stands: the file's index in the source map, the
  // physical line and the column of its "##:"; file -1: not known.
  int32_t definedFile = -1;
  int32_t definedLine = 0;
  int32_t definedColumn = 0;

 private:
  // One step of an expansion, read from the body once when the macro is
  // made: a run of body text (the `length` characters at `start`, possibly
  // none), then, unless `number` < 0, a reference to argument `number` (and
  // with `rest`, every argument after it) in quote mode `mode`.
  struct Piece {
    int32_t number;
    uint32_t start;
    uint32_t length;
    QuoteMode mode;
    bool rest;
  };
  // Reads the body into pieces_. Leaves pieces_ null, so that Expand reads
  // the body itself, when the pieces would take more than about twice the
  // body's memory, when a reference's number passes every possible argument,
  // or when memory runs out.
  void ReadPieces();

  Piece* pieces_ = nullptr;
  int32_t pieceCount_ = 0;
  // Of the pieces: the characters of the runs, and the references.
  int64_t runBytes_ = 0;
  int64_t references_ = 0;
  // Set when the body lies in its Text's own store far enough from its end
  // that every run can be read 16 bytes at a time.
  bool runsPadded_ = false;
};

// Writes `argument`, wrapped in quotes as `mode` says.
inline void InsertArgument(LineOutput& output, const Text& argument, QuoteMode mode) {
  if (mode == QuoteMode::kNone) {
    if (argument.length > 1)
      output.Write(argument.CStr(), static_cast<size_t>(argument.length) - 1);
    return;
  }
  const char quote = mode == QuoteMode::kDouble ? '"' : '\'';
  output.Put(quote);
  if (argument.length > 1) output.Write(argument.CStr(), static_cast<size_t>(argument.length) - 1);
  output.Put(quote);
}

#endif  // VELDRIN_PREPROCESSOR_MACRO_H_
