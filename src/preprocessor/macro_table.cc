/*
 * Adds macros to the list and keeps the lookup indexes in step with it. Macros are grouped by
 * stem, the name up to its first "(": a lookup finds the group, then compares full names. The
 * indexes hold views into the macros' own texts, so they are emptied before the list gives up its
 * nodes.
 */
#include "preprocessor/macro_table.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "foundation/slot_table.h"

MacroTable::MacroTable(std::string_view reserved) {
  reserved_.Add(0);
  for (const char c : reserved)
    reserved_.Add(static_cast<unsigned char>(c));
  // Kept apart from reserved_, so that Forget can drop the macros' first characters and keep these
  // bytes.
  stops_ = reserved_;
}

bool MacroTable::DeleteAll() {
  Forget();
  return NodeList::DeleteAll();
}

bool MacroTable::DetachAll() {
  Forget();
  return NodeList::DetachAll();
}

void MacroTable::Forget() {
  byStem_.clear();
  stems_.clear();
  if (slots_ != nullptr) std::fill(slots_, slots_ + mask_ + 1, StemSlot{0, 0, 0, 0});
  names_.clear();
  stemLengths_.clear();
  std::fill(std::begin(starts_), std::end(starts_), false);
  stops_ = reserved_;
}

const Macro* MacroTable::Find(std::string_view name) const {
  // Without a "(" the whole name is the stem; "a(b" is sought among the macros of stem "a".
  const std::vector<const Macro*>* candidates =
      Candidates(name.substr(0, std::min(name.find('('), name.size())));
  if (candidates == nullptr) return nullptr;
  for (const Macro* macro : *candidates) {
    if (std::string_view(macro->name.CStr(), static_cast<size_t>(macro->name.length) - 1) == name)
      return macro;
  }
  return nullptr;
}

MacroTable::Defined MacroTable::Define(std::string_view name, std::string_view body) {
  if (names_.count(name) != 0) return Defined::kDropped;
  if (count >= kMaxMacros) return Defined::kTooMany;
  Macro* macro = new (std::nothrow) Macro(name.data(), name.size(), body.data(), body.size());
  if (macro == nullptr || !macro->IsComplete()) {
    delete macro;
    return Defined::kOutOfMemory;
  }
  // The indexes keep views of this name, so it must be the macro's copy, not the caller's text.
  const std::string_view ownName(macro->name.CStr(), name.size());
  const size_t stemLength = std::min(ownName.find('('), ownName.size());
  const std::string_view stem = ownName.substr(0, stemLength);
  // Every index entry is made before the macro joins the list, and undone
  // when one of them cannot be, so the list and its indexes stay in step.
  bool named = false;
  const size_t stemCount = stems_.size();
  try {
    named = names_.insert(ownName).second;
    if (stemLengths_.size() <= stemLength) stemLengths_.resize(stemLength + 1);
    // Must come before FindSlot: growing moves the slots, and a probe for a new stem ends only at
    // a free one.
    if (SlotTableFull(slots_, mask_, stemCount) && !Grow()) {
      throw std::bad_alloc();
    }
    const StemKey key = StemKey::Of(stem);
    StemSlot* slot = const_cast<StemSlot*>(FindSlot(key));
    if (slot->list == 0) {
      stems_.push_back(stem);
      byStem_.emplace_back();
      byStem_.back().push_back(macro);
      *slot = {key.head, key.tail, static_cast<uint32_t>(stem.size()),
               static_cast<uint32_t>(byStem_.size())};
    } else {
      byStem_[slot->list - 1].push_back(macro);
    }
  } catch (const std::bad_alloc&) {
    if (named) names_.erase(ownName);
    // The min lets resize only shrink, so undoing a failed push allocates nothing.
    stems_.resize(std::min(stems_.size(), stemCount));
    byStem_.resize(std::min(byStem_.size(), stemCount));
    delete macro;
    return Defined::kOutOfMemory;
  }
  NodeList::Append(macro);
  // Set only now; until then the resized entry is 0 and lookups of this length stop early.
  stemLengths_[stemLength] = 1;
  // An invocation begins with the name's first character; with the empty
  // name, with the "(" after it.
  const unsigned char first = static_cast<unsigned char>(ownName.empty() ? '(' : ownName[0]);
  starts_[first] = true;
  stops_.Add(first);
  return Defined::kAdded;
}

bool MacroTable::Grow() {
  // Slots hold no hash, so it is computed again from the stem, found at list - 1.
  return GrowSlotTable(
      slots_, mask_, 256, [](const StemSlot& slot) { return slot.list != 0; },
      [this](const StemSlot& slot) { return StemKey::Of(stems_[slot.list - 1]).Hash(); });
}
