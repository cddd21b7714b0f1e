// The Assembler's records: its chains, the label index beside them, and their
// release.

#include "assembler/assembler.h"

Assembler::~Assembler() {
  Reset();
}

void Assembler::Reset() {
  labelIndex_.Clear();
  delete labels;
  delete references;
  delete expressions;
  labels = nullptr;
  references = nullptr;
  expressions = nullptr;
  cellCount = 0;
  failed_ = false;
}

bool Assembler::RecordLabel(std::string_view name, int32_t value, const Symbol** replaced) {
  Symbol* label = Symbol::Record(&labels, name, value);
  if (label == nullptr) return OutOfMemory();
  if (!labelIndex_.Insert(label, replaced)) {
    // The chain may not hold a label that the index does not know.
    labels = label->next;
    label->next = nullptr;
    delete label;
    return OutOfMemory();
  }
  return true;
}

const Symbol* Assembler::FindLabel(std::string_view name) const {
  return labelIndex_.Find(name);
}
