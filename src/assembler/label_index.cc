/*
 * Finds a label's latest record by name, whatever the case of its letters, through linear probing.
 * Insert and Find both hash the name and let Probe walk from there to its entry or a free slot.
 * The slots point at records they do not own, so those must outlive their entries.
 */
#include "assembler/label_index.h"

#include <cstring>

#include "foundation/ascii.h"
#include "foundation/hash.h"
#include "foundation/slot_table.h"

namespace {

bool SameName(const char* a, std::string_view b) {
  for (size_t i = 0; i < b.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  }
  return true;
}

}  // namespace

uint64_t LabelIndex::Hash(std::string_view name) {
  // Bit 0x20 of every byte cleared: that bit is all that tells the two cases
  // of an ASCII letter apart.
  return HashBytes(name, ~0x2020202020202020ull);
}

// The walk ends only at a match or a free slot, so one slot must stay free; Insert checks for room
// beforehand. With mask 7, hash 15 starts at slot 7 and goes on to slot 0.
LabelIndex::Slot* LabelIndex::Probe(Slot* slots, size_t mask, uint64_t hash,
                                    std::string_view name) const {
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots[i];
    if (slot.label == nullptr) return &slot;
    if (slot.hash == hash && slot.length == name.size() && SameName(slot.label->name, name)) {
      return &slot;
    }
  }
}

bool LabelIndex::Grow() {
  return GrowSlotTable(
      slots_, mask_, 1024, [](const Slot& slot) { return slot.label != nullptr; },
      [](const Slot& slot) { return slot.hash; });
}

bool LabelIndex::Insert(const Symbol* label, const Symbol** replaced) {
  if (SlotTableFull(slots_, mask_, used_) && !Grow()) return false;
  const std::string_view name(label->name);
  const uint64_t hash = Hash(name);
  Slot* slot = Probe(slots_, mask_, hash, name);
  if (slot->label == nullptr) ++used_;
  if (replaced != nullptr) *replaced = slot->label;
  *slot = {hash, label, name.size()};
  return true;
}

const Symbol* LabelIndex::Find(std::string_view name) const {
  // No table exists before the first Insert.
  if (slots_ == nullptr) return nullptr;
  return Probe(slots_, mask_, Hash(name), name)->label;
}

void LabelIndex::Clear() {
  if (slots_ != nullptr) std::memset(static_cast<void*>(slots_), 0, (mask_ + 1) * sizeof(Slot));
  used_ = 0;
}
