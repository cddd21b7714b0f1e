#include "preprocessor/macro_table.h"

#include <algorithm>
#include <iterator>
#include <new>

MacroTable::MacroTable(std::string_view reserved) {
  stops_.Add(0);
  for (const char c : reserved)
    stops_.Add(static_cast<unsigned char>(c));
}

MacroTable::Defined MacroTable::Define(std::string_view name, std::string_view body) {
  if (names_.count(name) != 0) return Defined::kDropped;
  if (count >= kMaxMacros) return Defined::kTooMany;
  Macro* macro = new (std::nothrow) Macro(name.data(), name.size(), body.data(), body.size());
  if (macro == nullptr || !macro->IsComplete()) {
    delete macro;
    return Defined::kOutOfMemory;
  }
  const std::string_view ownName(macro->name.CStr(), name.size());
  const size_t stemLength = std::min(ownName.find('('), ownName.size());
  const std::string_view stem = ownName.substr(0, stemLength);
  // Every index entry is made before the macro joins the list, and undone
  // when one of them cannot be, so the list and its indexes stay in step.
  bool named = false;
  try {
    named = names_.insert(ownName).second;
    if (stemLengths_.size() <= stemLength) stemLengths_.resize(stemLength + 1);
    byStem_[stem].push_back(macro);
  } catch (const std::bad_alloc&) {
    if (named) names_.erase(ownName);
    const auto entry = byStem_.find(stem);
    if (entry != byStem_.end() && entry->second.empty()) byStem_.erase(entry);
    delete macro;
    return Defined::kOutOfMemory;
  }
  NodeList::Append(macro);
  stemLengths_[stemLength] = true;
  // An invocation begins with the name's first character; with the empty
  // name, with the "(" after it.
  const unsigned char first = static_cast<unsigned char>(ownName.empty() ? '(' : ownName[0]);
  starts_[first] = true;
  stops_.Add(first);
  return Defined::kAdded;
}

const std::vector<const Macro*>* MacroTable::Candidates(std::string_view stem) const {
  if (!HasStemLength(stem.size())) return nullptr;
  const auto found = byStem_.find(stem);
  return found == byStem_.end() ? nullptr : &found->second;
}
