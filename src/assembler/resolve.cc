// The second pass: references and deferred expressions patched into cells.

#include <cstdio>

#include "assembler/assembler.h"
#include "diagnostics/suggestion.h"
#include "foundation/ascii.h"
#include "machine/cell_arithmetic.h"
#include "machine/instruction.h"

bool Assembler::Resolve() {
  // The text of the records is still there only when this compile loaded it.
  const bool textKept = text_ != nullptr && text_ == loaded_.data();
  // Walks from each chain's head, so the record standing last in the source
  // is met (and reported) first.
  for (const Symbol* reference = references; reference != nullptr; reference = reference->next) {
    const Symbol* label = FindLabel(reference->name);
    if (label == nullptr) {
      diagnostics_.Report([&] { return UnresolvedReference(textKept); },
                          "*** ERROR, unable to resolve label %s\n", reference->name);
      return false;
    }
    const Cell target = WrapAdd(label->value, 1);
    machine.cells[reference->value] = reference->indirect ? WrapNegate(target) : target;
  }
  for (const Symbol* expression = expressions; expression != nullptr;
       expression = expression->next) {
    cursor = expression->name;
    nesting_ = 0;
    int32_t value = 0;
    evaluationStop_ = nullptr;
    divisionByZero_ = false;
    if (!EvaluateSum(&value)) {
      diagnostics_.Report([&] { return ExpressionFailure(FirstFailingExpression()); },
                          "*** ERROR, unable to resolve expression %s\n", expression->name);
      return false;
    }
    machine.cells[expression->value] = value;
  }
  return true;
}

Diagnostic Assembler::UnresolvedReference(bool textKept) {
  // The console names the undefined name that stands last in the source;
  // the diagnostic points at the first use of any undefined name, where a
  // reader of the program meets the mistake first.
  const Symbol* first = nullptr;
  int32_t undefined = 0;
  for (const Symbol* reference = references; reference != nullptr; reference = reference->next) {
    if (FindLabel(reference->name) != nullptr) continue;
    if (first == nullptr || !EqualsIgnoringAsciiCase(first->name, reference->name)) ++undefined;
    first = reference;
  }
  Diagnostic diagnostic{
      Severity::kError,
      PlaceOf(first->position),
      Printed("unable to resolve label '%s': no label has this name", first->name),
      {},
      "unresolved-label"};
  if (textKept && first->position >= 0) {
    NoteMnemonicPrefix(text_ + first->position, &diagnostic);
    NoteLongString(first->position, &diagnostic);
  }
  Suggestion suggestion(first->name);
  for (const Symbol* label = labels; label != nullptr; label = label->next)
    suggestion.Consider(label->name);
  for (Cell opcode = kStop; opcode <= kNand; ++opcode)
    suggestion.Consider(InstructionName(opcode));
  const std::string& best = suggestion.Best();
  if (!best.empty()) {
    const Symbol* label = FindLabel(best);
    if (label == nullptr) {
      diagnostic.notes.push_back(
          {Place{}, Printed("did you mean the instruction %s?", best.c_str())});
    } else {
      diagnostic.notes.push_back(
          {PlaceOf(label->position), Printed("did you mean '%s'?", best.c_str())});
    }
  }
  return diagnostic;
}

const Symbol& Assembler::FirstFailingExpression() {
  // The console names the failing expression that stands last in the
  // source; the diagnostic points at the first, where a reader meets the
  // mistake first. The chain runs from the last record to the first.
  const Symbol* first = nullptr;
  for (const Symbol* expression = expressions; expression != nullptr;
       expression = expression->next) {
    cursor = expression->name;
    nesting_ = 0;
    int32_t value = 0;
    if (!EvaluateSum(&value)) first = expression;
  }
  // Evaluated once more, so that where it stopped and why are its own.
  cursor = first->name;
  nesting_ = 0;
  evaluationStop_ = nullptr;
  divisionByZero_ = false;
  int32_t value = 0;
  EvaluateSum(&value);
  return *first;
}

Diagnostic Assembler::ExpressionFailure(const Symbol& expression) {
  if (evaluationStop_ == nullptr || expression.position < 0)
    return Diagnostic{Severity::kError,
                      PlaceOf(expression.position),
                      "unable to resolve this expression",
                      {},
                      "unresolved-expression"};
  // The evaluation ran over the record's copy of the text, which stands in
  // the source from the record's position on.
  const Place place = PlaceOf(expression.position + (evaluationStop_ - expression.name));
  if (divisionByZero_)
    return Diagnostic{Severity::kError,
                      place,
                      "unable to resolve this expression: the divisor is 0",
                      {},
                      "division-by-zero"};
  const char* end = evaluationStop_;
  while (IsWordByte(*end))
    ++end;
  return Diagnostic{Severity::kError,
                    place,
                    Printed("unable to resolve this expression: no label has the name '%.*s'",
                            static_cast<int>(end - evaluationStop_), evaluationStop_),
                    {},
                    "unresolved-expression"};
}
