// The macro table: definitions and the indexes that find the candidates of a
// position.

#include "preprocessor/macro_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Names(const std::vector<const Macro*>* macros) {
  std::vector<std::string> names;
  if (macros == nullptr) return names;
  for (const Macro* macro : *macros)
    names.emplace_back(macro->name.CStr());
  return names;
}

TEST(MacroTableTest, CandidatesAreTheMacrosOfAStemInTheOrderOfDefinition) {
  MacroTable table("#");
  for (const char* name : {"F", "F(x", "G", "F(y", "", "(k"})
    EXPECT_EQ(table.Define(name, "body"), MacroTable::Defined::kAdded) << name;
  EXPECT_EQ(table.count, 6);

  EXPECT_EQ(Names(table.Candidates("F")), (std::vector<std::string>{"F", "F(x", "F(y"}));
  EXPECT_EQ(Names(table.Candidates("G")), (std::vector<std::string>{"G"}));
  // The empty name and names that begin with "(" share the empty stem.
  EXPECT_EQ(Names(table.Candidates("")), (std::vector<std::string>{"", "(k"}));
  EXPECT_EQ(table.Candidates("H"), nullptr);
  EXPECT_EQ(table.Candidates("FF"), nullptr);
  EXPECT_TRUE(table.HasStemLength(1));
  EXPECT_FALSE(table.HasStemLength(2));
}

TEST(MacroTableTest, ALaterDefinitionOfANameIsDropped) {
  MacroTable table("#");
  EXPECT_EQ(table.Define("M", "one"), MacroTable::Defined::kAdded);
  EXPECT_EQ(table.Define("M", "two"), MacroTable::Defined::kDropped);
  EXPECT_EQ(table.count, 1);
  ASSERT_EQ(Names(table.Candidates("M")), (std::vector<std::string>{"M"}));
  EXPECT_STREQ(table.Candidates("M")->front()->body.CStr(), "one");
}

TEST(MacroTableTest, PlainCharactersStartNoInvocationAndAreNotReserved) {
  MacroTable table("#{}");
  const auto plain = [&](char c) { return table.IsPlain(c); };
  EXPECT_TRUE(plain('A'));
  EXPECT_TRUE(plain('('));
  EXPECT_FALSE(plain('\0'));
  EXPECT_FALSE(plain('#'));
  EXPECT_FALSE(plain('}'));

  table.Define("ADD", "#0+#1");
  table.Define("", "[#0]");
  EXPECT_TRUE(table.MayStartInvocation('A'));
  EXPECT_FALSE(plain('A'));
  // An invocation of the empty name starts at its "(".
  EXPECT_TRUE(table.MayStartInvocation('('));
  EXPECT_FALSE(plain('('));
  EXPECT_FALSE(table.MayStartInvocation('D'));
  EXPECT_TRUE(plain('D'));
  EXPECT_FALSE(table.MayStartInvocation('#'));
}

}  // namespace
