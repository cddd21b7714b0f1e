#include "diagnostics/debug_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "assembler/compile.h"
#include "diagnostics/innermost_sweep.h"
#include "machine/cell_machine.h"
#include "preprocessor/expansion_recorder.h"
#include "preprocessor/preprocessor_fixture.h"

namespace {

// The second pass over a line of 20 bytes: a use at [2, 6) became 8 bytes,
// [6, 12) was copied, [12, 15) dropped (a failed use), the use [15, 18)
// wrote nothing, and the last two bytes were copied.
PassEdits SecondPass() {
  PassEdits edits;
  edits.Replace(2, 6, 2, 10);
  edits.Reach(12, 16);
  edits.Reach(15, 16);
  edits.Replace(15, 18, 16, 16);
  edits.Reach(20, 18);
  return edits;
}

TEST(PassEditsTest, MapsRangesAcrossAPass) {
  const PassEdits edits = SecondPass();
  struct Case {
    int32_t at;
    int32_t begin;  // MapBegin(at)
    int32_t end;    // MapEnd(at)
  };
  const Case cases[] = {
      {0, 0, 0},     // before every edit
      {2, 2, 2},     // the use's start: a range from it begins with its
                     // replacement, one ending there ends before it
      {4, 2, 10},    // inside the use: widened to its whole replacement
      {6, 10, 10},   // right after it
      {8, 12, 12},   // copied, moved by the use's growth
      {12, 16, 16},  // the dropped stretch begins
      {13, 16, 16},  // inside it
      {16, 16, 16},  // the empty replacement
      {19, 17, 17},  // copied after all of them
      {20, 18, 18},  // the line's end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    EXPECT_EQ(edits.MapBegin(c.at), c.begin);
    EXPECT_EQ(edits.MapEnd(c.at), c.end);
  }

  // The source text of the line survives where it was copied.
  std::vector<PassEdits::Copied> copied;
  const PassEdits::Copied whole[] = {{0, 20, 0}};
  edits.MapCopied(whole, &copied);
  ASSERT_EQ(copied.size(), 3u);
  EXPECT_EQ((std::vector<int32_t>{copied[0].begin, copied[0].end, copied[0].source}),
            (std::vector<int32_t>{0, 2, 0}));
  EXPECT_EQ((std::vector<int32_t>{copied[1].begin, copied[1].end, copied[1].source}),
            (std::vector<int32_t>{10, 16, 6}));
  EXPECT_EQ((std::vector<int32_t>{copied[2].begin, copied[2].end, copied[2].source}),
            (std::vector<int32_t>{16, 18, 18}));

  // Through a second pass the pieces keep their sources: a use at [0, 1)
  // that became three bytes moves everything after it by two.
  PassEdits third;
  third.Replace(0, 1, 0, 3);
  third.Reach(18, 20);
  std::vector<PassEdits::Copied> again;
  third.MapCopied(copied, &again);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ((std::vector<int32_t>{again[0].begin, again[0].end, again[0].source}),
            (std::vector<int32_t>{3, 4, 1}));
  EXPECT_EQ((std::vector<int32_t>{again[1].begin, again[1].source}), (std::vector<int32_t>{12, 6}));
}

// A program with nested macros, two uses on one line, a file included twice
// (once after a use on the same line) with a use inside it, and a statement
// after the uses of its line.
constexpr const char* kMain =
    "##:INC ADD one,#0\n"               // 1
    "##:INC2 INC(#0) INC(#0)\n"         // 2: a body that uses INC
    "one:    CITE 1\n"                  // 3
    "x:      CITE 0\n"                  // 4
    "        INC2(x) INC(x) SUB x,x\n"  // 5
    "##<inc.\n"                         // 6
    "Loop:   INC(x) ##<inc.\n"          // 7
    "        STOP\n";                   // 8
constexpr const char* kIncluded =
    "y:      CITE 7\n"   // 1
    "        INC(y)\n";  // 2

class DebugMapTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    machine.Clear();
    Write("main.asm", kMain);
    Write("inc", kIncluded);
    CompileRequest request;
    request.path = "main.asm";
    request.output.messages = nullptr;
    request.output.diagnostics = nullptr;
    request.debugMap = true;
    result_ = Compile(request);
    ASSERT_TRUE(result_.succeeded);
    ASSERT_NE(result_.debugMap, nullptr);
    intermediate_ = Read("main.asm,opp");
  }

  const DebugMap& map() const { return *result_.debugMap; }

  // The names of the macros of `expansion` and the uses it is nested in,
  // innermost first.
  std::vector<std::string> Chain(int32_t expansion) const {
    std::vector<std::string> names;
    for (; expansion >= 0; expansion = map().expansions[static_cast<size_t>(expansion)].parent) {
      const DebugMap::Expansion& use = map().expansions[static_cast<size_t>(expansion)];
      names.push_back(map().macros[static_cast<size_t>(use.macro)].name);
    }
    return names;
  }

  CompileResult result_;
  std::string intermediate_;
};

TEST_F(DebugMapTest, EveryCellMapsToTheStatementThatCoversIt) {
  EXPECT_EQ(result_.cellCount, 30);
  int32_t cells = 0;
  for (size_t i = 0; i < map().statements.size(); ++i) {
    const DebugMap::Statement& statement = map().statements[i];
    EXPECT_GT(statement.cellCount, 0);
    for (int32_t cell = statement.firstCell; cell < statement.firstCell + statement.cellCount;
         ++cell)
      EXPECT_EQ(map().StatementAt(cell), static_cast<int32_t>(i)) << "cell " << cell;
    cells += statement.cellCount;
  }
  EXPECT_EQ(cells, result_.cellCount);
  for (int32_t cell = 0; cell < result_.cellCount; ++cell) {
    const int32_t owner = map().StatementAt(cell);
    ASSERT_GE(owner, 0) << "cell " << cell;
    const DebugMap::Statement& statement = map().statements[static_cast<size_t>(owner)];
    EXPECT_LE(statement.firstCell, cell);
    EXPECT_LT(cell, statement.firstCell + statement.cellCount);
  }
  EXPECT_EQ(map().StatementAt(result_.cellCount), -1);
  EXPECT_EQ(map().StatementAt(-1), -1);
}

TEST_F(DebugMapTest, StatementsOnALine) {
  const int32_t main = map().FileIndex("main.asm");
  const int32_t inc = map().FileIndex("inc");
  ASSERT_EQ(main, 0);
  ASSERT_EQ(inc, 1);
  ASSERT_EQ(map().files.size(), 3u);
  // The second inclusion, from line 7 of the source.
  EXPECT_EQ(map().files[2].path, "inc");
  EXPECT_EQ(map().files[2].parent, main);
  EXPECT_EQ(map().files[2].parentLine, 7);

  struct Expected {
    int32_t firstCell;
    int32_t column;
    std::string text;
    std::vector<std::string> chain;
  };
  struct Case {
    int32_t file;
    int32_t line;
    std::vector<Expected> statements;
  };
  const std::vector<Case> cases = {
      {main, 1, {}},
      {main, 3, {{0, 9, "CITE 1", {}}}},
      {main,
       5,
       {{4, 9, "ADD one,x", {"INC", "INC2"}},
        {7, 9, "ADD one,x", {"INC", "INC2"}},
        {10, 17, "ADD one,x", {"INC"}},
        {13, 24, "SUB x,x", {}}}},
      {main, 6, {}},
      {main, 7, {{21, 9, "ADD one,x", {"INC"}}}},
      {main, 8, {{29, 9, "STOP", {}}}},
      // Both inclusions, whichever entry of the file is asked.
      {inc, 1, {{16, 9, "CITE 7", {}}, {24, 9, "CITE 7", {}}}},
      {2, 2, {{18, 9, "ADD one,y", {"INC"}}, {26, 9, "ADD one,y", {"INC"}}}},
      {inc, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "file " << c.file << " line " << c.line);
    const auto found = map().StatementsOn(c.file, c.line);
    ASSERT_EQ(found.size(), c.statements.size());
    for (size_t i = 0; i < found.size(); ++i) {
      const DebugMap::Statement& statement = map().statements[static_cast<size_t>(found[i])];
      EXPECT_EQ(statement.firstCell, c.statements[i].firstCell);
      EXPECT_EQ(statement.line, c.line);
      EXPECT_EQ(statement.column, c.statements[i].column);
      EXPECT_EQ(statement.text, c.statements[i].text);
      EXPECT_EQ(Chain(statement.expansion), c.statements[i].chain);
    }
  }
  EXPECT_TRUE(map().StatementsOn(7, 1).empty());
  EXPECT_EQ(map().FileIndex("missing"), -1);
}

TEST_F(DebugMapTest, NestedUsesCarryTheOuterUseAndTheirText) {
  const auto line = map().StatementsOn(0, 5);
  ASSERT_EQ(line.size(), 4u);
  const DebugMap::Statement& nested = map().statements[static_cast<size_t>(line[1])];
  const DebugMap::Statement& after = map().statements[static_cast<size_t>(line[2])];
  ASSERT_GE(nested.expansion, 0);
  const DebugMap::Expansion& inner = map().expansions[static_cast<size_t>(nested.expansion)];
  ASSERT_GE(inner.parent, 0);
  const DebugMap::Expansion& outer = map().expansions[static_cast<size_t>(inner.parent)];
  EXPECT_EQ(inner.text, "INC(x)");
  EXPECT_EQ(outer.text, "INC2(x)");
  EXPECT_EQ(outer.parent, -1);
  for (const DebugMap::Expansion* use : {&inner, &outer}) {
    EXPECT_EQ(use->file, 0);
    EXPECT_EQ(use->line, 5);
    EXPECT_EQ(use->column, 9);
  }
  // The ranges, carried through the second pass, cover what each use became.
  EXPECT_EQ(intermediate_.substr(static_cast<size_t>(outer.begin),
                                 static_cast<size_t>(outer.end - outer.begin)),
            "ADD one,x ADD one,x");
  EXPECT_EQ(intermediate_.substr(static_cast<size_t>(inner.begin),
                                 static_cast<size_t>(inner.end - inner.begin)),
            "ADD one,x");
  EXPECT_EQ(inner.begin, nested.offset);
  // A use of the first pass after them is moved by the second pass's
  // growth.
  const DebugMap::Expansion& single = map().expansions[static_cast<size_t>(after.expansion)];
  EXPECT_EQ(single.parent, -1);
  EXPECT_EQ(single.begin, after.offset);
  EXPECT_EQ(intermediate_.substr(static_cast<size_t>(single.begin),
                                 static_cast<size_t>(single.end - single.begin)),
            "ADD one,x");
  // Every use's range holds the text it became, however it was nested.
  for (const DebugMap::Expansion& use : map().expansions)
    EXPECT_EQ(intermediate_.substr(static_cast<size_t>(use.begin), 3), "ADD") << use.text;

  ASSERT_EQ(map().macros.size(), 2u);
  const DebugMap::Macro& inc = map().macros[static_cast<size_t>(inner.macro)];
  EXPECT_EQ(inc.name, "INC");
  EXPECT_EQ(inc.definition, "INC ADD one,#0");
  EXPECT_EQ(inc.file, 0);
  EXPECT_EQ(inc.line, 1);
  EXPECT_EQ(inc.column, 1);
  EXPECT_EQ(map().macros[static_cast<size_t>(outer.macro)].line, 2);
}

TEST_F(DebugMapTest, LabelsWithTheirCellsAndDefinitions) {
  struct Case {
    const char* name;
    int32_t cell;
    int32_t file;
    int32_t line;
    int32_t column;
  };
  // "y" is defined by both inclusions: the last definition is the one
  // references resolve to.
  const Case cases[] = {
      {"one", 0, 0, 3, 1},   {"X", 2, 0, 4, 1},  {"loop", 21, 0, 7, 1},
      {"LOOP", 21, 0, 7, 1}, {"Y", 24, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DebugMap::Label* label = map().FindLabel(c.name);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->cell, c.cell);
    EXPECT_EQ(label->file, c.file);
    EXPECT_EQ(label->line, c.line);
    EXPECT_EQ(label->column, c.column);
    ASSERT_GE(label->statement, 0);
    EXPECT_EQ(map().statements[static_cast<size_t>(label->statement)].firstCell, c.cell);
  }
  EXPECT_EQ(map().labels.size(), 5u);
  EXPECT_EQ(map().FindLabel("lo"), nullptr);
  EXPECT_EQ(map().FindLabel("Loops"), nullptr);
}

TEST_F(DebugMapTest, WithoutTheRequestThereIsNoMap) {
  CompileRequest request;
  request.path = "main.asm";
  request.output.messages = nullptr;
  request.output.diagnostics = nullptr;
  const CompileResult plain = Compile(request);
  EXPECT_TRUE(plain.succeeded);
  EXPECT_EQ(plain.debugMap, nullptr);
  // The intermediate file is the same either way.
  EXPECT_EQ(Read("main.asm,opp"), intermediate_);
}

// Statements whose place is found through later passes over their line.
struct PlaceCase {
  const char* name;
  std::string source;
  // The statement (by its text) and where it must stand.
  std::string text;
  int32_t line;
  int32_t column;
  std::vector<std::string> chain;
};

void PrintTo(const PlaceCase& c, std::ostream* os) {
  *os << c.name;
}

class DebugMapPlaceTest : public ScratchTest, public testing::WithParamInterface<PlaceCase> {};

TEST_P(DebugMapPlaceTest, StatementStandsWhereItWasWritten) {
  const PlaceCase& c = GetParam();
  machine.Clear();
  Write("prog.asm",
        "##:INC ADD one,#0\n"
        "##:X (1)\n"
        "##:N CITE #0\n"
        "##:MARK m#0: STOP\n"
        "one: CITE 1\n"
        "x: CITE 0\n" +
            c.source);
  CompileRequest request;
  request.path = "prog.asm";
  request.output.messages = nullptr;
  request.output.diagnostics = nullptr;
  request.debugMap = true;
  const CompileResult result = Compile(request);
  ASSERT_TRUE(result.succeeded);
  const DebugMap& map = *result.debugMap;
  const DebugMap::Statement* found = nullptr;
  for (const DebugMap::Statement& statement : map.statements)
    if (statement.text == c.text) found = &statement;
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->line, c.line);
  EXPECT_EQ(found->column, c.column);
  std::vector<std::string> chain;
  for (int32_t e = found->expansion; e >= 0; e = map.expansions[static_cast<size_t>(e)].parent)
    chain.push_back(
        map.macros[static_cast<size_t>(map.expansions[static_cast<size_t>(e)].macro)].name);
  EXPECT_EQ(chain, c.chain);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebugMapPlaceTest,
    testing::Values(
        // The first pass writes "N(1)" after a use that grew: the use of N
        // forms in the second pass, its name in the source text.
        PlaceCase{"UseFormedInALaterPass", "        INC(x) NX()\n", "CITE 1", 7, 16, {"N"}},
        // A directive writes fewer bytes than it takes.
        PlaceCase{"AfterADirective", "        CITE ##{ ADD x,x\n", "ADD x,x", 7, 18, {}},
        // Text after a use is where it was written, the line's first pass
        // and later ones alike.
        PlaceCase{"AfterAUseOfALaterPass", "        NX() INC(x) SUB x,x\n", "SUB x,x", 7, 21, {}},
        // A label on a line of its own labels the use on the next line,
        // where the statement stands.
        PlaceCase{"LabelOnTheLineBefore", "\n  y:\n        INC(x)\n", "ADD one,x", 9, 9, {"INC"}}),
    CaseName<PlaceCase>);

TEST_F(DebugMapPlaceTest, LabelWrittenByAnExpansion) {
  machine.Clear();
  Write("prog.asm", "##:MARK m#0: STOP\n        MARK(7)\n");
  CompileRequest request;
  request.path = "prog.asm";
  request.output.messages = nullptr;
  request.output.diagnostics = nullptr;
  request.debugMap = true;
  const CompileResult result = Compile(request);
  ASSERT_TRUE(result.succeeded);
  const DebugMap::Label* label = result.debugMap->FindLabel("M7");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->line, 2);
  EXPECT_EQ(label->column, 9);
  EXPECT_EQ(label->cell, 0);
}

TEST_F(DebugMapPlaceTest, AFailedCompileKeepsWhatWasParsed) {
  machine.Clear();
  Write("prog.asm", "a: CITE 1\nb: CITE (\n");
  CompileRequest request;
  request.path = "prog.asm";
  request.output.messages = nullptr;
  request.output.diagnostics = nullptr;
  request.debugMap = true;
  const CompileResult result = Compile(request);
  ASSERT_FALSE(result.succeeded);
  ASSERT_NE(result.debugMap, nullptr);
  const DebugMap& map = *result.debugMap;
  ASSERT_EQ(map.statements.size(), 1u);
  EXPECT_EQ(map.StatementAt(0), 0);
  // The statement that failed has no record; its label names none.
  const DebugMap::Label* label = map.FindLabel("b");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->statement, -1);
  EXPECT_EQ(label->line, 2);
}

// Positions in ascending order against nested ranges, a sibling after them
// and an empty range.
TEST(InnermostSweepTest, FindsTheInnermostRangeOfEachPosition) {
  struct Range {
    int64_t begin;
    int64_t end;
  };
  const Range ranges[] = {{0, 10}, {2, 6}, {2, 4}, {7, 7}, {8, 9}, {12, 15}};
  const int64_t expected[] = {0, 0, 2, 2, 1, 1, 0, 0, 4, 0, -1, -1, 5, 5, 5, -1};
  InnermostSweep sweep;
  for (int64_t at = 0; at < 16; ++at) {
    EXPECT_EQ(sweep.At(
                  at, std::size(ranges), [&](size_t i) { return ranges[i].begin; },
                  [&](size_t i) { return ranges[i].end; }),
              expected[at])
        << "at " << at;
  }
}

}  // namespace
