#ifndef VELDRIN_DIAGNOSTICS_INNERMOST_SWEEP_H_
#define VELDRIN_DIAGNOSTICS_INNERMOST_SWEEP_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// Finds, for positions asked in ascending order, the innermost of a set of
// nested ranges [begin, end) that holds each: one walk over the ranges for
// all the positions, with a stack of the ranges open at the last one. The
// ranges are sorted by their beginning, an outer range before the ranges
// that begin with it. Ranges that overlap without nesting get one of them.
class InnermostSweep {
 public:
  // Starts again from the first range and the first position.
  void Reset() {
    next_ = 0;
    open_.clear();
  }

  // The index of the innermost of the `count` ranges (range i bounded by
  // `begin(i)` and `end(i)`) that holds `at`, or -1. `at` may not be less
  // than the position asked before. Throws std::bad_alloc when the stack
  // cannot grow.
  template <typename Begin, typename End>
  int64_t At(int64_t at, size_t count, Begin begin, End end) {
    for (; next_ < count && begin(next_) <= at; ++next_) {
      while (!open_.empty() && end(open_.back()) <= begin(next_))
        open_.pop_back();
      open_.push_back(next_);
    }
    while (!open_.empty() && end(open_.back()) <= at)
      open_.pop_back();
    return open_.empty() ? -1 : static_cast<int64_t>(open_.back());
  }

 private:
  size_t next_ = 0;
  std::vector<size_t> open_;
};

#endif  // VELDRIN_DIAGNOSTICS_INNERMOST_SWEEP_H_
