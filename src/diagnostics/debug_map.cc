/*
 * Records what the preprocessor and the assembler report and ties each statement and label to a
 * file, line and column. The Add functions and ReplaceMoved only store raw records; Finish then
 * walks statements and labels through one Locator and builds the indexes that the lookups at the
 * end read. The Locator only moves forward, so statements and labels have to be recorded in
 * ascending order of their offsets. The indexes hold positions in the record vectors and describe
 * them as they were at the last Finish.
 */
#include "diagnostics/debug_map.h"

#include <algorithm>
#include <new>
#include <numeric>
#include <utility>

#include "diagnostics/innermost_sweep.h"
#include "foundation/ascii.h"
#include "foundation/hash.h"

namespace {

// Clears bit 0x20 of every byte: names that differ only in ASCII case hash
// alike.
constexpr uint64_t kCaseFold = 0xDFDFDFDFDFDFDFDFull;

}  // namespace

size_t DebugMap::PathHash::operator()(std::string_view path) const {
  return static_cast<size_t>(HashBytes(path));
}

size_t DebugMap::NameHash::operator()(std::string_view name) const {
  // The mask also folds bytes that are not letters, such as '[' and '{'. That only makes such
  // names share a hash; NameEqual still decides. Names that NameEqual holds equal must never hash
  // apart.
  return static_cast<size_t>(HashBytes(name, kCaseFold));
}

// The sizes are compared first because std::equal takes the length from `a` alone and would read
// past the end of a shorter `b`.
bool DebugMap::NameEqual::operator()(std::string_view a, std::string_view b) const {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

// Places offsets asked in ascending order: the innermost expansion that
// wrote the offset by one sweep over the expansions, and for the text
// written as it stands the source map (whose lookups in ascending order cost
// the text once) with the moved stretches walked alongside.
class DebugMap::Locator {
 public:
  struct Where {
    int32_t file = -1;
    int32_t line = 0;
    int32_t column = 0;
    int32_t expansion = -1;
  };

  Locator(const DebugMap& debugMap, const SourceMap& map, const char* text, int64_t size)
      : debugMap_(debugMap), map_(map), text_(text), size_(size) {
    // By beginning; among those that begin together the outer first, which
    // covers at least as much and was recorded in an earlier pass.
    const std::vector<Expansion>& uses = debugMap.expansions;
    order_.resize(uses.size());
    std::iota(order_.begin(), order_.end(), 0);
    // With uses [10, 50) and [10, 20) the wider one comes first, so the inner one follows its
    // outer one. The index as the last criterion makes the order complete, as std::sort does not
    // keep equal elements in place.
    std::sort(order_.begin(), order_.end(), [&](int32_t a, int32_t b) {
      const Expansion& x = uses[static_cast<size_t>(a)];
      const Expansion& y = uses[static_cast<size_t>(b)];
      if (x.begin != y.begin) return x.begin < y.begin;
      if (x.end != y.end) return x.end > y.end;
      return a < b;
    });
  }

  // Offsets must not decrease from one call to the next: `moved_` is never set back, so a stretch
  // once passed is not found again.
  Where At(int64_t offset) {
    const std::vector<Expansion>& uses = debugMap_.expansions;
    const auto of = [&](size_t i) -> const Expansion& {
      return uses[static_cast<size_t>(order_[i])];
    };
    // The result is a position in `order_`, not in `expansions`, and is negative when no expansion
    // covers the offset.
    const int64_t found = sweep_.At(
        offset, order_.size(), [&](size_t i) { return of(i).begin; },
        [&](size_t i) { return of(i).end; });
    Where where;
    if (found >= 0) {
      // Every level of a use carries the place of the outermost one.
      where.expansion = order_[static_cast<size_t>(found)];
      const Expansion& use = uses[static_cast<size_t>(where.expansion)];
      where.file = use.file;
      where.line = use.line;
      where.column = use.column;
      return where;
    }
    const SourceMap::Position position = map_.Locate(text_, size_, offset);
    where.file = position.file;
    where.line = position.line;
    where.column = position.column;
    // `end` is exclusive, so a stretch ending exactly at the offset is passed over. A stretch
    // [100, 120) with column 7 places offset 105 at column 7 + 5 = 12; outside the stretches the
    // source map's column stands.
    const std::vector<Moved>& stretches = debugMap_.moved;
    while (moved_ < stretches.size() && stretches[moved_].end <= offset)
      ++moved_;
    if (moved_ < stretches.size() && stretches[moved_].begin <= offset) {
      where.column =
          stretches[moved_].column + static_cast<int32_t>(offset - stretches[moved_].begin);
    }
    return where;
  }

 private:
  const DebugMap& debugMap_;
  const SourceMap& map_;
  const char* text_;
  int64_t size_;
  // Indexes into `expansions`, which must not change while the Locator is in use.
  std::vector<int32_t> order_;
  InnermostSweep sweep_;
  size_t moved_ = 0;
};

void DebugMap::Clear() {
  files.clear();
  macros.clear();
  expansions.clear();
  statements.clear();
  labels.clear();
  moved.clear();
  ClearIndexes();
}

// Leaves the records alone, so Finish can rebuild from them.
void DebugMap::ClearIndexes() {
  cellOwner_.clear();
  byLineOrder_.clear();
  byLine_.clear();
  firstOfPath_.clear();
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

int32_t DebugMap::AddStatement(Statement statement) {
  statements.push_back(std::move(statement));
  return static_cast<int32_t>(statements.size() - 1);
}

int32_t DebugMap::AddLabel(Label label) {
  labels.push_back(std::move(label));
  return static_cast<int32_t>(labels.size() - 1);
}

// Removing from the back is enough because stretches are kept in ascending order of `begin`. Empty
// `stretches` just drops those of the line.
void DebugMap::ReplaceMoved(int64_t lineStart, std::span<const Moved> stretches) {
  while (!moved.empty() && moved.back().begin >= lineStart)
    moved.pop_back();
  moved.insert(moved.end(), stretches.begin(), stretches.end());
}

uint64_t DebugMap::LineKey(int32_t file, int32_t line) const {
  if (file >= 0 && static_cast<size_t>(file) < firstOfPath_.size())
    file = firstOfPath_[static_cast<size_t>(file)];
  return (static_cast<uint64_t>(static_cast<uint32_t>(file)) << 32) | static_cast<uint32_t>(line);
}

bool DebugMap::Finish(const SourceMap& map, const char* text, int64_t size) {
  try {
    // Old entries must go first: try_emplace below would keep them in place of the new ones.
    ClearIndexes();
    files = map.files();
    firstOfPath_.resize(files.size());
    // try_emplace keeps the entry already there, so paths a, b, a give 0, 1, 0. This has to
    // precede the first LineKey, which reads `firstOfPath_`.
    for (size_t i = 0; i < files.size(); ++i)
      firstOfPath_[i] =
          fileIndex_.try_emplace(files[i].path, static_cast<int32_t>(i)).first->second;

    // Statements and labels in one walk in the order of their offsets: a
    // label stands before the statement it labels.
    Locator locator(*this, map, text, size);
    size_t next = 0;
    // Places the labels not yet placed up to and including `upTo`, so that the locator gets the
    // offsets of both lists merged in ascending order.
    const auto placeLabels = [&](int64_t upTo) {
      for (; next < labels.size() && labels[next].offset <= upTo; ++next) {
        // A compile that failed in the statement after a label recorded no
        // statement for it.
        if (static_cast<size_t>(labels[next].statement) >= statements.size())
          labels[next].statement = -1;
        const Locator::Where where = locator.At(labels[next].offset);
        labels[next].file = where.file;
        labels[next].line = where.line;
        labels[next].column = where.column;
      }
    };
    for (Statement& statement : statements) {
      placeLabels(statement.offset);
      const Locator::Where where = locator.At(statement.offset);
      statement.file = where.file;
      statement.line = where.line;
      statement.column = where.column;
      statement.expansion = where.expansion;
    }
    // Labels after the last statement have no statement to bring them in.
    placeLabels(INT64_MAX);

    int32_t cells = 0;
    for (const Statement& statement : statements)
      cells = std::max(cells, statement.firstCell + statement.cellCount);
    // Cells that no statement covers keep -1.
    cellOwner_.assign(static_cast<size_t>(cells), -1);
    for (size_t i = 0; i < statements.size(); ++i) {
      const Statement& statement = statements[i];
      std::fill_n(cellOwner_.begin() + statement.firstCell, statement.cellCount,
                  static_cast<int32_t>(i));
    }

    // The statements by line, in order of cells within a line.
    std::vector<std::pair<uint64_t, int32_t>> keyed(statements.size());
    for (size_t i = 0; i < statements.size(); ++i)
      keyed[i] = {LineKey(statements[i].file, statements[i].line), static_cast<int32_t>(i)};
    // Equal keys fall back on the statement index, which keeps a line's statements in the order
    // they were recorded.
    std::sort(keyed.begin(), keyed.end());
    byLineOrder_.resize(keyed.size());
    // Sorted keys A, A, B give A the run {0, 2} and B the run {2, 1}: the first of a key sets
    // where the run begins, and each one adds to its count.
    for (size_t i = 0; i < keyed.size(); ++i) {
      byLineOrder_[i] = keyed[i].second;
      const auto entry =
          byLine_.try_emplace(keyed[i].first, static_cast<uint32_t>(i), uint32_t{0}).first;
      ++entry->second.second;
    }

    for (size_t i = 0; i < labels.size(); ++i)
      labelIndex_.insert_or_assign(labels[i].name, static_cast<int32_t>(i));
    return true;
  } catch (const std::bad_alloc&) {
    // Half-built indexes would give wrong answers; empty ones make every lookup report nothing
    // found.
    ClearIndexes();
    return false;
  }
}

int32_t DebugMap::StatementAt(int32_t cell) const {
  if (cell < 0 || static_cast<size_t>(cell) >= cellOwner_.size()) return -1;
  return cellOwner_[static_cast<size_t>(cell)];
}

// The span points into `byLineOrder_` and is valid only until the indexes are next cleared or
// rebuilt.
std::span<const int32_t> DebugMap::StatementsOn(int32_t file, int32_t line) const {
  const auto found = byLine_.find(LineKey(file, line));
  if (found == byLine_.end()) return {};
  return std::span<const int32_t>(byLineOrder_).subspan(found->second.first, found->second.second);
}

int32_t DebugMap::FileIndex(std::string_view path) const {
  const auto found = fileIndex_.find(path);
  return found == fileIndex_.end() ? -1 : found->second;
}

// The pointer goes into `labels`, so adding a label may invalidate it.
const DebugMap::Label* DebugMap::FindLabel(std::string_view name) const {
  const auto found = labelIndex_.find(name);
  return found == labelIndex_.end() ? nullptr : &labels[static_cast<size_t>(found->second)];
}
