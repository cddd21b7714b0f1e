#ifndef VELDRIN_PREPROCESSOR_MACRO_H_
#define VELDRIN_PREPROCESSOR_MACRO_H_

#include <cstddef>

#include "foundation/list_node.h"
#include "foundation/text.h"
#include "preprocessor/line_output.h"

// How an argument substitution is written: as it stands, or between double or
// single quotes.
enum class QuoteMode { kNone, kDouble, kSingle };

// A macro: a name (any characters but a space, possibly empty; compared
// case-sensitively) and a body with numbered argument references.
class Macro : public ListNode {
 public:
  Macro(const char* nameChars, size_t nameLength, const char* bodyChars, size_t bodyLength);

  // True when both texts could be stored.
  bool IsComplete() const { return name.CStr() != nullptr && body.CStr() != nullptr; }

  // Recognises an invocation, the name directly followed by "(" and an
  // argument list, at `cursor`. On success replaces `arguments` with the
  // argument texts, moves `cursor` past the closing ")" (or to the end of the
  // line when it is missing) and returns true. Returns false, with `cursor`
  // unmoved, when there is no invocation or an argument cannot be stored.
  bool Match(char*& cursor, NodeList& arguments) const;

  // Writes the body with `arguments` substituted. Returns false, printing the
  // not-enough-arguments message and moving `output` back where it was, when
  // the body refers to an argument that is missing. A write that did not fit
  // keeps `output` overflowed, and then the message is left to the overflow.
  bool Expand(LineOutput& output, const NodeList& arguments) const;

  Text name;
  Text body;
};

// Writes `argument`, wrapped in quotes as `mode` says.
void InsertArgument(LineOutput& output, const Text& argument, QuoteMode mode);

#endif  // VELDRIN_PREPROCESSOR_MACRO_H_
