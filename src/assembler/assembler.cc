// The Assembler's records: its chains, the label index beside them, and their
// release.

#include "assembler/assembler.h"

Assembler::~Assembler() {
  Reset();
}

void Assembler::Reset() {
  labelIndex_.Clear();
  records_.Release();
  labels = nullptr;
  references = nullptr;
  expressions = nullptr;
  cellCount = 0;
  failed_ = false;
}

bool Assembler::RecordLabel(std::string_view name, int32_t value, const Symbol** replaced) {
  Symbol* label = Symbol::Record(records_, &labels, name, value);
  if (label == nullptr) return OutOfMemory();
  if (!labelIndex_.Insert(label, replaced)) {
    // The chain may not hold a label that the index does not know; the
    // record's memory goes with the arena.
    labels = label->next;
    return OutOfMemory();
  }
  return true;
}

const Symbol* Assembler::FindLabel(std::string_view name) const {
  return labelIndex_.Find(name);
}
