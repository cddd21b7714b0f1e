// Assembly-time expressions: captured while parsing, evaluated by Resolve.

#include <cstdint>

#include "assembler/assembler.h"
#include "foundation/ascii.h"
#include "machine/cell_arithmetic.h"

namespace {

// Deeper parenthesis nesting is not an expression; it bounds the recursion
// of the evaluator whatever the text holds.
constexpr int32_t kMaxNesting = 1000;

}  // namespace

// Checks the form of an expression and leaves its value for later: with a null result EvaluateSum
// looks up no labels. The text inside the parentheses is recorded against the cell that takes the
// placeholder. A false return puts the cursor back so that ParseValue can try other readings,
// except when the store is full or memory ran out, which sets failed_.
bool Assembler::CaptureExpression() {
  char* start = cursor;
  bool introduced = false;
  if (AsciiUpper(cursor[0]) == 'E' && AsciiUpper(cursor[1]) == 'V' &&
      AsciiUpper(cursor[2]) == 'A' && AsciiUpper(cursor[3]) == 'L') {
    cursor += 4;
    introduced = true;
  }
  if (*cursor == '?') {
    ++cursor;
    introduced = true;
  }
  if (!introduced) {
    cursor = start;
    return false;
  }
  SkipWhitespace();
  if (*cursor != '(') {
    // Kept for the diagnostic, should nothing else read the text here.
    badIntroducer_ = start;
    // Null tells ParseFailure that the '(' itself is absent.
    badParen_ = nullptr;
    badStop_ = cursor;
    cursor = start;
    return false;
  }
  const char* paren = cursor;
  char* text = ++cursor;
  SkipWhitespace();
  nesting_ = 0;
  if (!EvaluateSum(nullptr) || (SkipWhitespace(), *cursor != ')')) {
    badIntroducer_ = start;
    badParen_ = paren;
    badStop_ = cursor;
    cursor = start;
    return false;
  }
  // Tested before the ')' is overwritten and a record is made; Emit reports the full store.
  if (cellCount >= machine.capacity) return Emit(kExpressionPlaceholder);
  *cursor = '\0';
  // Recorded before Emit advances cellCount, so the record names the placeholder's own cell.
  Symbol* expression =
      Symbol::Record(records_, &expressions,
                     std::string_view(text, static_cast<size_t>(cursor - text)), cellCount);
  if (expression == nullptr) return OutOfMemory();
  expression->position = OffsetOf(text);
  Emit(kExpressionPlaceholder);
  ++cursor;
  SkipWhitespace();
  return true;
}

// The leading sign covers the whole first term: -2*3+10 is -(2*3)+10 = 4. Later terms apply from
// left to right, so 10-4-3 is 3.
bool Assembler::EvaluateSum(int32_t* result) {
  SkipWhitespace();
  bool negate = false;
  if (*cursor == '+') {
    ++cursor;
  } else if (*cursor == '-') {
    ++cursor;
    negate = true;
  }
  SkipWhitespace();
  if (!EvaluateTerm(result)) return false;
  if (result != nullptr && negate) *result = WrapNegate(*result);
  for (;;) {
    SkipWhitespace();
    const char op = *cursor;
    if (op != '+' && op != '-') return true;
    ++cursor;
    SkipWhitespace();
    int32_t term = 0;
    if (!EvaluateTerm(result != nullptr ? &term : nullptr)) return false;
    if (result != nullptr) *result = op == '+' ? WrapAdd(*result, term) : WrapSub(*result, term);
  }
}

bool Assembler::EvaluateTerm(int32_t* result) {
  SkipWhitespace();
  if (!EvaluateFactor(result)) return false;
  for (;;) {
    SkipWhitespace();
    const char op = *cursor;
    if (op != '*' && op != '/') return true;
    ++cursor;
    SkipWhitespace();
    const char* divisor = cursor;
    int32_t factor = 0;
    if (!EvaluateFactor(result != nullptr ? &factor : nullptr)) return false;
    // While capturing there are no values, so a zero divisor is found only on evaluation.
    if (result == nullptr) continue;
    if (op == '*') {
      *result = WrapMul(*result, factor);
    } else if (factor == 0) {
      evaluationStop_ = divisor;
      divisionByZero_ = true;
      return false;
    } else {
      *result = WrapDivide(*result, factor);
    }
  }
}

bool Assembler::EvaluateFactor(int32_t* result) {
  if (EvaluatePrimary(result)) return true;
  SkipWhitespace();
  if (*cursor != '(') return false;
  // CaptureExpression took the outermost '(' without counting it, so 1000 more may be open inside
  // it and the next is refused.
  if (nesting_ >= kMaxNesting) return false;
  ++cursor;
  SkipWhitespace();
  ++nesting_;
  const bool summed = EvaluateSum(result);
  --nesting_;
  if (!summed) return false;
  SkipWhitespace();
  if (*cursor != ')') return false;
  ++cursor;
  SkipWhitespace();
  return true;
}

// Names are tried last, so one that begins with a mnemonic is read as that mnemonic.
bool Assembler::EvaluatePrimary(int32_t* result) {
  int32_t scratch = 0;
  int32_t* value = result != nullptr ? result : &scratch;
  const char* start = cursor;
  if (ParseNumber(value)) {
    // Warned of once, while the expression is captured; -2147483648 is
    // written as the negation of a number that wraps to itself.
    if (result == nullptr && numberTooLarge_ &&
        !(*value == INT32_MIN && start > text_ && start[-1] == '-'))
      WarnNumberWraps(start, *value);
    return true;
  }
  if (MatchComparison(value) || MatchMnemonic(value)) return true;
  std::string_view name;
  if (!ParseIdentifier(&name)) return false;
  // While capturing, a name passes without a lookup, which permits references to labels defined
  // further on.
  if (result == nullptr) return true;
  const Symbol* label = FindLabel(name);
  if (label == nullptr) {
    evaluationStop_ = name.data();
    return false;
  }
  *result = label->value;
  return true;
}
