#include "diagnostics/suggestion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* word;
  std::vector<const char*> candidates;
  const char* expected;  // "" for no suggestion
};

TEST(SuggestionTest, SuggestsOnlyTheClearlyClosestCandidate) {
  const Case cases[] = {
      // A swap of neighbours is one edit, letters of any case.
      {"OUTPTU", {"OUTPUT", "INPUT", "STOP"}, "OUTPUT"},
      {"cuont", {"count", "counter", "limit"}, "count"},
      {"Count", {"count", "mount"}, "count"},
      {"PRNT", {"PRINT", "PAIR"}, "PRINT"},
      // Two candidates equally close: no suggestion.
      {"cat", {"bat", "hat"}, ""},
      // Too far for the word's length.
      {"ab", {"xy"}, ""},
      {"q", {"x", "Q"}, "Q"},
      {"total", {"tally"}, ""},
      // Spelt exactly as the word: that is no misspelling.
      {"loop", {"loop"}, ""},
      // A closer candidate after two equally distant ones wins.
      {"define", {"defile", "decline", "define_"}, ""},
      {"lenght", {"height", "length"}, "length"},
      {"x", {}, ""},
  };
  for (const Case& c : cases) {
    Suggestion suggestion(c.word);
    for (const char* candidate : c.candidates)
      suggestion.Consider(candidate);
    EXPECT_EQ(suggestion.Best(), c.expected) << c.word;
  }
}

TEST(SuggestionTest, DistanceCountsEditsAndStopsAtItsLimit) {
  EXPECT_EQ(Suggestion::Distance("kitten", "sitting", 5), 3);
  EXPECT_EQ(Suggestion::Distance("abcd", "acbd", 5), 1);
  EXPECT_EQ(Suggestion::Distance("ABC", "abc", 5), 0);
  EXPECT_EQ(Suggestion::Distance("", "abc", 5), 3);
  EXPECT_EQ(Suggestion::Distance("a", "abcdefgh", 2), 3);
  EXPECT_EQ(Suggestion::Distance("abcdef", "uvwxyz", 2), 3);
}

}  // namespace
