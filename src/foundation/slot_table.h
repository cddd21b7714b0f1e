#ifndef VELDRIN_FOUNDATION_SLOT_TABLE_H_
#define VELDRIN_FOUNDATION_SLOT_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <new>

// The growth of an open-addressing table that its owner keeps as an array
// of `mask` + 1 slots (a power of two, or no array at all) and probes
// linearly from the slot that the low bits of an entry's hash pick.

// Whether a table must grow before it takes one more entry besides `used`:
// at most half the slots are used, so that probes stay short.
template <typename Slot>
bool SlotTableFull(const Slot* slots, size_t mask, size_t used) {
  return slots == nullptr || 2 * (used + 1) > mask + 1;
}

// Replaces the table with one of twice the slots (`first` slots when there
// is none yet; a power of two), the used slots moved into it by their hash,
// and frees the old one. `used(slot)` tells a used slot from a free one,
// which is a value-initialised Slot; `hash(slot)` gives a used slot's hash.
// Returns false, changing nothing, when memory runs out.
template <typename Slot, typename Used, typename Hash>
bool GrowSlotTable(Slot*& slots, size_t& mask, size_t first, Used used, Hash hash) {
  const size_t size = slots == nullptr ? first : 2 * (mask + 1);
  Slot* grown = new (std::nothrow) Slot[size]();
  if (grown == nullptr) return false;
  for (size_t i = 0; slots != nullptr && i <= mask; ++i) {
    if (!used(slots[i])) continue;
    size_t j = static_cast<size_t>(hash(slots[i])) & (size - 1);
    while (used(grown[j]))
      j = (j + 1) & (size - 1);
    grown[j] = slots[i];
  }
  delete[] slots;
  slots = grown;
  mask = size - 1;
  return true;
}

#endif  // VELDRIN_FOUNDATION_SLOT_TABLE_H_
