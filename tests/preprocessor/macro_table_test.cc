// The macro table: definitions and the indexes that find the candidates of a
// position.

#include "preprocessor/macro_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A macro joins the table only through Define: the list's own ways of adding
// nodes, or of taking single nodes out, would bypass the indexes.
template <typename List>
concept AddsAroundTheIndexes = requires(List& list, ListNode* node) {
  list.Append(node);
}
|| requires(List& list, NodeList& other) {
  list.TakeAll(other);
}
|| requires(List& list) {
  list.TakeHead();
};
static_assert(AddsAroundTheIndexes<NodeList>);
static_assert(!AddsAroundTheIndexes<MacroTable>);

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

// Stems of every length up to past the part the lookup keys on, each beside
// stems that differ from it in one byte only, at its start, middle or end:
// each finds its own macro, and a text one byte longer or shorter finds none.
TEST(MacroTableTest, StemsThatDifferInOneByteAreApart) {
  MacroTable table("#");
  std::vector<std::string> stems;
  for (size_t length = 1; length <= 40; ++length) {
    const std::string base(length, 'a');
    for (const size_t at : {size_t{0}, length / 2, length - 1}) {
      std::string stem = base;
      stem[at] = 'b';
      stems.push_back(stem);
    }
    stems.push_back(base);
  }
  for (const std::string& stem : stems) {
    const MacroTable::Defined result = table.Define(stem, stem);
    ASSERT_TRUE(result == MacroTable::Defined::kAdded || result == MacroTable::Defined::kDropped)
        << stem;
  }
  for (const std::string& stem : stems) {
    const std::vector<const Macro*>* found = table.Candidates(stem);
    ASSERT_NE(found, nullptr) << stem;
    ASSERT_EQ(found->size(), 1u) << stem;
    EXPECT_STREQ(found->front()->body.CStr(), stem.c_str());
    EXPECT_EQ(table.Candidates(stem + "c"), nullptr) << stem;
    EXPECT_EQ(table.Candidates("c" + stem.substr(1)), nullptr) << stem;
  }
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

// Emptying the list, also through a NodeList reference, empties the indexes:
// no lookup finds a macro the list no longer holds, and a name can be defined
// anew.
TEST(MacroTableTest, EmptyingTheListEmptiesItsIndexes) {
  for (const bool detach : {false, true}) {
    SCOPED_TRACE(detach ? "DetachAll" : "DeleteAll");
    MacroTable table("#");
    ASSERT_EQ(table.Define("F", "one"), MacroTable::Defined::kAdded);
    ASSERT_EQ(table.Define("", "[#0]"), MacroTable::Defined::kAdded);
    NodeList& list = table;
    std::vector<std::unique_ptr<ListNode>> detached;
    if (detach) {
      for (ListNode* node = list.head; node != nullptr; node = node->next)
        detached.emplace_back(node);
      list.DetachAll();
    } else {
      list.DeleteAll();
    }
    EXPECT_EQ(table.count, 0);
    EXPECT_EQ(table.Candidates("F"), nullptr);
    EXPECT_EQ(table.Candidates(""), nullptr);
    EXPECT_FALSE(table.HasStemLength(1));
    EXPECT_FALSE(table.MayStartInvocation('F'));
    EXPECT_FALSE(table.MayStartInvocation('('));
    EXPECT_TRUE(table.IsPlain('F'));
    EXPECT_FALSE(table.IsPlain('#'));

    EXPECT_EQ(table.Define("F", "two"), MacroTable::Defined::kAdded);
    ASSERT_EQ(Names(table.Candidates("F")), (std::vector<std::string>{"F"}));
    EXPECT_STREQ(table.Candidates("F")->front()->body.CStr(), "two");
    EXPECT_FALSE(table.IsPlain('F'));
  }
}

}  // namespace
