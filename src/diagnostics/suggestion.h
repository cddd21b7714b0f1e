#ifndef VELDRIN_DIAGNOSTICS_SUGGESTION_H_
#define VELDRIN_DIAGNOSTICS_SUGGESTION_H_

#include <cstdint>
#include <string>
#include <string_view>

// Finds what a misspelt name most likely meant among candidates offered one
// by one: the candidate at the smallest edit distance from the word
// (inserted, dropped or replaced characters, and two neighbours swapped;
// ASCII letters compared without regard to case), provided that distance is
// small for the word's length and no other candidate is as close.
class Suggestion {
 public:
  explicit Suggestion(std::string_view word) : word_(word) {}

  // Weighs one candidate; the candidate spelt exactly as the word (same case)
  // is never suggested.
  void Consider(std::string_view candidate);

  // The one clearly closest candidate, or empty when there is none.
  const std::string& Best() const { return unique_ ? best_ : none_; }

  // The edit distance of `a` and `b`, letters compared without regard to
  // case; stops counting above `limit` and then gives limit + 1.
  static int32_t Distance(std::string_view a, std::string_view b, int32_t limit);

 private:
  std::string word_;
  std::string best_;
  std::string none_;
  int32_t bestDistance_ = -1;
  bool unique_ = false;
};

#endif  // VELDRIN_DIAGNOSTICS_SUGGESTION_H_
