/*
 * Looks names up by stepping through a power-of-two array of slots, from the low bits of the
 * case-folded hash to the name's entry or the first free slot. Insert and Find share that walk,
 * which ends only because Insert grows the table beforehand and so keeps free slots in it. Slots
 * point at records the table does not own and reads names from, so a record must outlive its
 * entry.
 */
#include "assembler/label_index.h"

#include <cstring>
#include <new>

#include "foundation/ascii.h"
#include "foundation/hash.h"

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

LabelIndex::Slot* LabelIndex::Probe(Slot* slots, size_t mask, uint64_t hash,
                                    std::string_view name) const {
  for (size_t i = static_cast<size_t>(hash) & mask;; i = (i + 1) & mask) {
    Slot& slot = slots[i];
    if (slot.label == nullptr) return &slot;
    // The length is compared before SameName, which reads name.size() characters of the record's
    // name without looking for its end.
    if (slot.hash == hash && slot.length == name.size() && SameName(slot.label->name, name)) {
      return &slot;
    }
  }
}

bool LabelIndex::Grow() {
  const size_t size = slots_ == nullptr ? 1024 : 2 * (mask_ + 1);
  Slot* slots = new (std::nothrow) Slot[size]();
  if (slots == nullptr) return false;
  for (size_t i = 0; slots_ != nullptr && i <= mask_; ++i) {
    const Slot& old = slots_[i];
    if (old.label == nullptr) continue;
    // The names in the table are distinct, so the first free slot will do and no names are
    // compared.
    for (size_t j = static_cast<size_t>(old.hash) & (size - 1);; j = (j + 1) & (size - 1)) {
      if (slots[j].label == nullptr) {
        slots[j] = old;
        break;
      }
    }
  }
  delete[] slots_;
  slots_ = slots;
  mask_ = size - 1;
  return true;
}

bool LabelIndex::Insert(const Symbol* label, const Symbol** replaced) {
  // At most half the slots are used, so that probes stay short.
  if (slots_ == nullptr || 2 * (used_ + 1) > mask_ + 1) {
    if (!Grow()) return false;
  }
  const std::string_view name(label->name);
  const uint64_t hash = Hash(name);
  Slot* slot = Probe(slots_, mask_, hash, name);
  if (slot->label == nullptr) ++used_;
  if (replaced != nullptr) *replaced = slot->label;
  *slot = {hash, label, name.size()};
  return true;
}

const Symbol* LabelIndex::Find(std::string_view name) const {
  // Before the first Insert there is no array to probe.
  if (slots_ == nullptr) return nullptr;
  return Probe(slots_, mask_, Hash(name), name)->label;
}

void LabelIndex::Clear() {
  if (slots_ != nullptr) std::memset(static_cast<void*>(slots_), 0, (mask_ + 1) * sizeof(Slot));
  used_ = 0;
}
