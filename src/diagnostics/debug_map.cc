#include "diagnostics/debug_map.h"

#include <utility>

void DebugMap::Clear() {
  files.clear();
  macros.clear();
  expansions.clear();
  statements.clear();
  labels.clear();
  cellOwner_.clear();
  byLine_.clear();
  fileIndex_.clear();
  labelIndex_.clear();
}

int32_t DebugMap::AddMacro(Macro macro) {
  macros.push_back(std::move(macro));
  return static_cast<int32_t>(macros.size() - 1);
}

int32_t DebugMap::AddExpansion(Expansion expansion) {
  expansions.push_back(std::move(expansion));
  return static_cast<int32_t>(expansions.size() - 1);
}

void DebugMap::AddStatement(Statement statement) {
  statements.push_back(std::move(statement));
}

void DebugMap::AddLabel(Label label) {
  labels.push_back(std::move(label));
}

void DebugMap::Finish(const SourceMap& map, const char* /*text*/, int64_t /*size*/) {
  files = map.files();
}

int32_t DebugMap::StatementAt(int32_t cell) const {
  if (cell < 0 || static_cast<size_t>(cell) >= cellOwner_.size()) return -1;
  return cellOwner_[static_cast<size_t>(cell)];
}

std::span<const int32_t> DebugMap::StatementsOn(int32_t file, int32_t line) const {
  const auto found = byLine_.find((static_cast<uint64_t>(static_cast<uint32_t>(file)) << 32) |
                                  static_cast<uint32_t>(line));
  if (found == byLine_.end()) return {};
  return found->second;
}

int32_t DebugMap::FileIndex(const std::string& path) const {
  const auto found = fileIndex_.find(path);
  return found == fileIndex_.end() ? -1 : found->second;
}

const DebugMap::Label* DebugMap::FindLabel(std::string_view /*name*/) const {
  return nullptr;
}
