// The second pass: references and deferred expressions patched into cells.

#include <cstdio>

#include "assembler/assembler.h"
#include "machine/cell_arithmetic.h"

bool Assembler::Resolve() {
  // Walks from each chain's head, so the record standing last in the source
  // is met (and reported) first.
  for (const Symbol* reference = references; reference != nullptr; reference = reference->next) {
    const Symbol* label = FindLabel(reference->name);
    if (label == nullptr) {
      Diagnostic diagnostic;
      diagnostic.place = PlaceOf(reference->position);
      diagnostic.text =
          Printed("unable to resolve label '%s': no label has this name", reference->name);
      diagnostics_.Report(diagnostic, "*** ERROR, unable to resolve label %s\n", reference->name);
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
      Diagnostic diagnostic;
      if (evaluationStop_ == nullptr) {
        diagnostic.place = PlaceOf(expression->position);
        diagnostic.text = "unable to resolve this expression";
      } else {
        diagnostic.place = PlaceOf(
            expression->position < 0 ? -1
                                     : expression->position + (evaluationStop_ - expression->name));
        if (divisionByZero_) {
          diagnostic.text = "unable to resolve this expression: the divisor is 0";
        } else {
          std::string_view name(evaluationStop_);
          size_t length = 0;
          while (length < name.size() &&
                 ((name[length] >= 'a' && name[length] <= 'z') ||
                  (name[length] >= 'A' && name[length] <= 'Z') || name[length] == '_' ||
                  (name[length] >= '0' && name[length] <= '9')))
            ++length;
          diagnostic.text =
              Printed("unable to resolve this expression: no label has the name '%.*s'",
                      static_cast<int>(length), evaluationStop_);
        }
      }
      diagnostics_.Report(diagnostic, "*** ERROR, unable to resolve expression %s\n",
                          expression->name);
      return false;
    }
    machine.cells[expression->value] = value;
  }
  return true;
}
