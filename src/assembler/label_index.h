#ifndef VELDRIN_ASSEMBLER_LABEL_INDEX_H_
#define VELDRIN_ASSEMBLER_LABEL_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "assembler/symbol.h"

// The label records of a chain by name, ASCII letters compared without regard
// to case: an open-addressing table whose slots hold a name's hash and its
// record. Recording a label keeps one entry per name, the most recent record,
// which is the one a walk of the chain from its head meets first.
class LabelIndex {
 public:
  LabelIndex() = default;
  LabelIndex(const LabelIndex&) = delete;
  LabelIndex& operator=(const LabelIndex&) = delete;
  ~LabelIndex() { delete[] slots_; }

  // Makes `label` the entry of its name, giving the entry it replaces (or
  // null) in `*replaced` when asked. Returns false, changing nothing, when
  // the table cannot grow for want of memory.
  bool Insert(const Symbol* label, const Symbol** replaced = nullptr);

  // The entry of `name`, or null when no label has that name.
  const Symbol* Find(std::string_view name) const;

  // Removes every entry; the table keeps its room.
  void Clear();

 private:
  struct Slot {
    uint64_t hash;
    const Symbol* label;  // null for a free slot
    size_t length;
  };

  // Folds the case of `name` into a hash: two names equal without regard to
  // ASCII case hash alike.
  static uint64_t Hash(std::string_view name);
  // The slot of `name`: its entry, or the free slot where it would go.
  Slot* Probe(Slot* slots, size_t mask, uint64_t hash, std::string_view name) const;
  bool Grow();

  Slot* slots_ = nullptr;
  size_t mask_ = 0;
  size_t used_ = 0;
};

#endif  // VELDRIN_ASSEMBLER_LABEL_INDEX_H_
