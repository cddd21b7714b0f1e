#include "diagnostics/suggestion.h"

#include <algorithm>
#include <vector>

#include "foundation/ascii.h"

namespace {

// The most edits a suggestion may be away: none but case for names of one
// or two characters (any other such name would be one edit away), one for
// short words, then one more for every three characters.
int32_t Allowed(size_t length) {
  if (length <= 2) return 0;
  return std::max<int32_t>(1, static_cast<int32_t>(length / 3));
}

}  // namespace

int32_t Suggestion::Distance(std::string_view a, std::string_view b, int32_t limit) {
  const size_t n = a.size();
  const size_t m = b.size();
  const size_t gap = n > m ? n - m : m - n;
  if (gap > static_cast<size_t>(limit)) return limit + 1;
  // Three rows of the table of distances between the beginnings of a and b:
  // the one before the previous one is needed for swapped neighbours.
  std::vector<int32_t> before(m + 1), previous(m + 1), current(m + 1);
  for (size_t j = 0; j <= m; ++j)
    previous[j] = static_cast<int32_t>(j);
  for (size_t i = 1; i <= n; ++i) {
    current[0] = static_cast<int32_t>(i);
    int32_t rowBest = current[0];
    for (size_t j = 1; j <= m; ++j) {
      const bool same = AsciiUpper(a[i - 1]) == AsciiUpper(b[j - 1]);
      int32_t d = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (same ? 0 : 1)});
      if (i > 1 && j > 1 && AsciiUpper(a[i - 1]) == AsciiUpper(b[j - 2]) &&
          AsciiUpper(a[i - 2]) == AsciiUpper(b[j - 1]))
        d = std::min(d, before[j - 2] + 1);
      current[j] = d;
      rowBest = std::min(rowBest, d);
    }
    if (rowBest > limit) return limit + 1;
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return std::min(previous[m], limit + 1);
}

void Suggestion::Consider(std::string_view candidate) {
  if (candidate.empty() || candidate == word_) return;
  const int32_t allowed = Allowed(word_.size());
  const int32_t limit = bestDistance_ >= 0 ? std::min(bestDistance_, allowed) : allowed;
  const int32_t distance = Distance(word_, candidate, limit);
  if (distance > limit) return;
  if (distance == bestDistance_) {
    // Two candidates equally close, unless they are one name met twice.
    if (candidate != best_) unique_ = false;
    return;
  }
  best_.assign(candidate.data(), candidate.size());
  bestDistance_ = distance;
  unique_ = true;
}
