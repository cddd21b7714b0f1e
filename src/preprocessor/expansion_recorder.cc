/*
 * Tracks where macro uses and copied source text end up as a line is rewritten in passes, and
 * writes the positions into a DebugMap. The order is StartLine, then for each pass StartPass, the
 * events in input order, and EndPass or, at an include, EndLineAt. PassEdits holds the current
 * pass's replacements as pairs of input and output ranges; Settle uses them to carry the positions
 * of earlier passes into the new output, which the next pass takes as its input. Running out of
 * memory stops the recording and makes EndPass and EndLineAt return false.
 */
#include "preprocessor/expansion_recorder.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <new>
#include <string>
#include <utility>

void PassEdits::Clear() {
  edits_.clear();
  in_ = 0;
  out_ = 0;
}

// Closes the stretch since the last edit. Equal lengths count as plain copying and need no edit;
// otherwise the whole stretch becomes one: from 0, 0, Reach(10, 4) records input 0 to 10 as output
// 0 to 4.
void PassEdits::Reach(int32_t in, int32_t out) {
  // Copying keeps both sides in step; dropping makes the input run ahead.
  if (in - in_ != out - out_) edits_.push_back({in_, in, out_, out});
  in_ = in;
  out_ = out;
}

void PassEdits::Replace(int32_t inBegin, int32_t inEnd, int32_t outBegin, int32_t outEnd) {
  // The gap is closed first, so that edits stay sorted by `inBegin` for the binary searches below;
  // callers must report replacements in input order.
  Reach(inBegin, outBegin);
  edits_.push_back({inBegin, inEnd, outBegin, outEnd});
  in_ = inEnd;
  out_ = outEnd;
}

// A position inside an edit moves to the start of its output, and one past it shifts along: with
// input 4 to 9 replaced by output 4 to 6, 5 gives 4 and 12 gives 9.
int32_t PassEdits::MapBegin(int32_t at) const {
  // The last edit that begins at or before `at`.
  const auto after =
      std::upper_bound(edits_.begin(), edits_.end(), at,
                       [](int32_t position, const Edit& edit) { return position < edit.inBegin; });
  if (after == edits_.begin()) return at;
  const Edit& edit = after[-1];
  return at < edit.inEnd ? edit.outBegin : edit.outEnd + (at - edit.inEnd);
}

// The strict comparison keeps a range that ends where an edit begins from growing over the
// replacement: with input 4 to 9 replaced by output 4 to 6, 4 stays 4 while 5 gives 6.
int32_t PassEdits::MapEnd(int32_t at) const {
  // The last edit that begins before `at`.
  const auto after =
      std::lower_bound(edits_.begin(), edits_.end(), at,
                       [](const Edit& edit, int32_t position) { return edit.inBegin < position; });
  if (after == edits_.begin()) return at;
  const Edit& edit = after[-1];
  return at <= edit.inEnd ? edit.outEnd : edit.outEnd + (at - edit.inEnd);
}

// `from` must be in ascending order, as `k` never goes back. Source 0 to 10, with input 4 to 6
// replaced by output 4 to 9, splits into 0 to 4 from source 0 and 9 to 13 from source 6.
void PassEdits::MapCopied(std::span<const Copied> from, std::vector<Copied>* to) const {
  // The copied stretches of the input are the gaps around the edits: gap k
  // lies before edit k, the last one after every edit.
  const size_t gaps = edits_.size() + 1;
  const auto gapBegin = [&](size_t k) { return k == 0 ? 0 : edits_[k - 1].inEnd; };
  const auto gapEnd = [&](size_t k) { return k < edits_.size() ? edits_[k].inBegin : INT32_MAX; };
  const auto gapShift = [&](size_t k) {
    if (k < edits_.size()) return edits_[k].outBegin - edits_[k].inBegin;
    return edits_.empty() ? 0 : edits_.back().outEnd - edits_.back().inEnd;
  };
  size_t k = 0;
  for (const Copied& copied : from) {
    while (k < gaps && gapEnd(k) <= copied.begin)
      ++k;
    for (size_t g = k; g < gaps && gapBegin(g) < copied.end; ++g) {
      const int32_t begin = std::max(copied.begin, gapBegin(g));
      const int32_t end = std::min(copied.end, gapEnd(g));
      if (begin >= end) continue;
      const int32_t shift = gapShift(g);
      to->push_back({begin + shift, end + shift, copied.source + (begin - copied.begin)});
    }
  }
}

template <typename Record>
void ExpansionRecorder::Guarded(Record record) {
  if (failed_) return;
  try {
    record();
  } catch (const std::bad_alloc&) {
    // The flag outlasts the line: StartLine does not reset it, so a map with a record missing is
    // not added to further.
    failed_ = true;
  }
}

void ExpansionRecorder::StartLine() {
  pass_ = 0;
  edited_ = false;
  live_.clear();
  copied_.clear();
}

void ExpansionRecorder::StartPass(const char* input, const char* output) {
  input_ = input;
  output_ = output;
  ++pass_;
  edits_.Clear();
  added_.clear();
  sweep_.Reset();
}

void ExpansionRecorder::Directive(const char* begin, const char* end, const char* outBegin,
                                  const char* outEnd) {
  Guarded([&] {
    edits_.Replace(static_cast<int32_t>(begin - input_), static_cast<int32_t>(end - input_),
                   static_cast<int32_t>(outBegin - output_),
                   static_cast<int32_t>(outEnd - output_));
  });
}

int64_t ExpansionRecorder::Innermost(int32_t position) {
  return sweep_.At(
      position, live_.size(), [&](size_t i) { return live_[i].begin; },
      [&](size_t i) { return live_[i].end; });
}

int32_t ExpansionRecorder::ColumnOf(DebugMap& map, int32_t position, int32_t columnBase) {
  const int64_t use = Innermost(position);
  if (use >= 0)
    return map.expansions[static_cast<size_t>(live_[static_cast<size_t>(use)].expansion)].column;
  // `copied_` is filled when the first pass settles; until then positions are source offsets
  // themselves. Later, with a stretch at 9 to 13 from source 6 and base 0, position 11 gives
  // column 9.
  if (pass_ == 1) return columnBase + position + 1;
  const auto after = std::upper_bound(
      copied_.begin(), copied_.end(), position,
      [](int32_t at, const PassEdits::Copied& copied) { return at < copied.begin; });
  if (after != copied_.begin() && position < after[-1].end)
    return columnBase + after[-1].source + (position - after[-1].begin) + 1;
  // Text that a directive wrote: the line's beginning stands for it.
  return columnBase + 1;
}

void ExpansionRecorder::Expanded(DebugMap& map, const Macro& macro, const char* begin,
                                 const char* end, const char* outBegin, const char* outEnd,
                                 const LinePlace& place) {
  Guarded([&] {
    const int32_t at = static_cast<int32_t>(begin - input_);
    const int64_t parent = Innermost(at);
    DebugMap::Expansion expansion;
    const auto macroIndex = macroIndex_.find(&macro);
    if (macroIndex != macroIndex_.end()) expansion.macro = macroIndex->second;
    expansion.parent = parent < 0 ? -1 : live_[static_cast<size_t>(parent)].expansion;
    expansion.file = place.file;
    expansion.line = place.line;
    expansion.column = ColumnOf(map, at, place.columnBase);
    expansion.text.assign(begin, static_cast<size_t>(end - begin));
    const int32_t index = map.AddExpansion(std::move(expansion));
    const int32_t written = static_cast<int32_t>(outBegin - output_);
    const int32_t writtenEnd = static_cast<int32_t>(outEnd - output_);
    added_.push_back({index, written, writtenEnd});
    edits_.Replace(at, static_cast<int32_t>(end - input_), written, writtenEnd);
  });
}

void ExpansionRecorder::Defined(DebugMap& map, const Macro& macro, const char* directive,
                                const char* end, const LinePlace& place) {
  Guarded([&] {
    DebugMap::Macro defined;
    defined.name.assign(macro.name.CStr(), static_cast<size_t>(macro.name.length) - 1);
    defined.file = place.file;
    defined.line = place.line;
    defined.column = ColumnOf(map, static_cast<int32_t>(directive - input_), place.columnBase);
    // The text after "##:": the name, a space and the body.
    defined.definition.assign(directive + 3, static_cast<size_t>(end - directive - 3));
    const int32_t index = map.AddMacro(std::move(defined));
    // Keyed by address: a macro defined where an earlier one lay takes over its entry, so later
    // uses get the new index.
    macroIndex_.insert_or_assign(&macro, index);
  });
}

void ExpansionRecorder::Settle(DebugMap& map, int32_t inEnd, int64_t lineOffset,
                               int32_t columnBase) {
  if (pass_ == 1) copied_.assign(1, {0, inEnd, 0});
  if (!edits_.empty()) edited_ = true;
  // The mapping keeps the order of beginnings; the pass's own uses go after
  // the earlier ones that begin where they do, which hold them.
  for (Live& live : live_) {
    live.begin = edits_.MapBegin(live.begin);
    live.end = edits_.MapEnd(live.end);
  }
  merged_.clear();
  std::merge(live_.begin(), live_.end(), added_.begin(), added_.end(), std::back_inserter(merged_),
             [](const Live& a, const Live& b) { return a.begin < b.begin; });
  std::swap(live_, merged_);
  for (const Live& live : live_) {
    DebugMap::Expansion& expansion = map.expansions[static_cast<size_t>(live.expansion)];
    expansion.begin = lineOffset + live.begin;
    expansion.end = lineOffset + live.end;
  }

  mappedCopied_.clear();
  edits_.MapCopied(copied_, &mappedCopied_);
  std::swap(copied_, mappedCopied_);
  // `edited_` covers every pass of the line so far: text moved by an earlier pass still needs
  // entries after a pass without edits.
  if (!edited_) return;
  // Source text that stands at its own column needs no entry.
  moved_.clear();
  for (const PassEdits::Copied& copied : copied_) {
    if (copied.begin == copied.source) continue;
    moved_.push_back(
        {lineOffset + copied.begin, lineOffset + copied.end, columnBase + copied.source + 1});
  }
  map.ReplaceMoved(lineOffset, moved_);
}

bool ExpansionRecorder::EndPass(DebugMap& map, const char* inEnd, const char* outEnd,
                                int64_t lineOffset, int32_t columnBase) {
  Guarded([&] {
    const int32_t in = static_cast<int32_t>(inEnd - input_);
    // Must come before Settle: input dropped after the last replacement would otherwise be mapped
    // as if it had been copied.
    edits_.Reach(in, static_cast<int32_t>(outEnd - output_));
    Settle(map, in, lineOffset, columnBase);
  });
  return !failed_;
}

bool ExpansionRecorder::EndLineAt(DebugMap& map, const char* in, const char* out,
                                  int64_t lineOffset, int32_t columnBase) {
  Guarded([&] {
    // Nothing from the include on stays in the line.
    const int32_t at = static_cast<int32_t>(in - input_);
    const int32_t written = static_cast<int32_t>(out - output_);
    // The edit swallows the rest of the input: with the include at 12, a use from 8 to 20 is cut
    // to end at `written`, and one that begins after 12 becomes empty there.
    edits_.Replace(at, INT32_MAX, written, written);
    Settle(map, at, lineOffset, columnBase);
  });
  return !failed_;
}
