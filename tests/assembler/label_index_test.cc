// The label index: lookups without regard to ASCII case, the most recent
// record of a name, and growth far past the first table.

#include "assembler/label_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A chain whose records the test owns.
class Chain {
 public:
  const Symbol* Add(const std::string& name, int32_t value) {
    return Symbol::Record(arena_, &head_, name, value);
  }

 private:
  Arena arena_;
  Symbol* head_ = nullptr;
};

TEST(LabelIndexTest, FindsTheMostRecentRecordOfANameInAnyCase) {
  Chain chain;
  LabelIndex index;
  EXPECT_EQ(index.Find("loop"), nullptr);
  const Symbol* first = chain.Add("Loop", 3);
  ASSERT_TRUE(index.Insert(first));
  EXPECT_EQ(index.Find("LOOP"), first);
  const Symbol* later = chain.Add("loop", 9);
  ASSERT_TRUE(index.Insert(later));
  EXPECT_EQ(index.Find("Loop"), later);
  EXPECT_EQ(index.Find("loo"), nullptr);
  EXPECT_EQ(index.Find("loops"), nullptr);

  // Bytes that differ only in the bit that the hash folds are still told
  // apart when they are no letters.
  const Symbol* at = chain.Add("a@", 1);
  ASSERT_TRUE(index.Insert(at));
  EXPECT_EQ(index.Find("A@"), at);
  EXPECT_EQ(index.Find("a`"), nullptr);

  index.Clear();
  EXPECT_EQ(index.Find("loop"), nullptr);
}

TEST(LabelIndexTest, GrowsWithoutLosingEntries) {
  Chain chain;
  LabelIndex index;
  std::vector<const Symbol*> records;
  for (int32_t i = 0; i < 50000; ++i) {
    records.push_back(chain.Add("label_number_" + std::to_string(i), i));
    ASSERT_TRUE(index.Insert(records.back()));
  }
  for (int32_t i = 0; i < 50000; ++i) {
    std::string name = "LABEL_NUMBER_" + std::to_string(i);
    ASSERT_EQ(index.Find(name), records[static_cast<size_t>(i)]) << name;
  }
  EXPECT_EQ(index.Find("label_number_50000"), nullptr);
}

}  // namespace
