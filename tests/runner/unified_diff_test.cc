#include <gtest/gtest.h>

#include <string>

#include "runner/program_tests.h"

namespace {

// The hunks are those GNU diff -u prints for the same texts.
TEST(UnifiedDiff, HunksAsDiffPrintsThem) {
  struct Case {
    const char* name;
    std::string expected;
    std::string actual;
    std::string hunks;
  };
  const Case cases[] = {
      {"Equal", "a\nb\n", "a\nb\n", ""},
      // Changes more than six lines apart make hunks of their own.
      {"TwoHunks", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nn\no\np\n",
       "a\nb\nC\nd\ne\nf\ng\nh\ni\nj\nk\nl\nm\nN\no\np\n",
       "@@ -1,6 +1,6 @@\n a\n b\n-c\n+C\n d\n e\n f\n"
       "@@ -11,6 +11,6 @@\n k\n l\n m\n-n\n+N\n o\n p\n"},
      // Closer ones share one.
      {"OneHunk", "a\nb\nc\nd\ne\nf\ng\nh\ni\nj\n", "a\nB\nc\nd\ne\nf\ng\nh\nI\nj\n",
       "@@ -1,10 +1,10 @@\n a\n-b\n+B\n c\n d\n e\n f\n g\n h\n-i\n+I\n j\n"},
      {"AllRemoved", "a\nb\n", "", "@@ -1,2 +0,0 @@\n-a\n-b\n"},
      {"AllAdded", "", "x\n", "@@ -0,0 +1 @@\n+x\n"},
      {"FinalLineEnd", "x\ny", "x\ny\n",
       "@@ -1,2 +1,2 @@\n x\n-y\n\\ No newline at end of file\n+y\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string diff = UnifiedDiff(c.expected, c.actual, "want", "got");
    EXPECT_EQ(diff, c.hunks.empty() ? "" : "--- want\n+++ got\n" + c.hunks);
  }
}

}  // namespace
