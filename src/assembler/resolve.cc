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
      std::printf("*** ERROR, unable to resolve label %s\n", reference->name);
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
    if (!EvaluateSum(&value)) {
      std::printf("*** ERROR, unable to resolve expression %s\n", expression->name);
      return false;
    }
    machine.cells[expression->value] = value;
  }
  return true;
}
