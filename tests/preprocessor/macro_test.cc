// Macros: definitions, invocations, their arguments and expansions, and the
// bounds on the macros and on a line's matching work.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "preprocessor/preprocessor.h"
#include "preprocessor/preprocessor_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Macros

// Each row: the defining lines, a later line and what that line yields.
struct MacroCase {
  std::string definition;
  std::string text;
  std::string written;
  std::string printed = "";
};

TEST_F(MacroTest, DefinitionAndExpansion) {
  const std::string few = "*** ERROR, not enough arguments for macro ";
  const std::vector<MacroCase> cases = {
      {"##:ADD #1+#0", "ADD(x,y)", "y+x"},
      {"##:ADD #1+#0", "ADD(x, y)", " y+x"},
      {"##:ADD #1+#0", "ADD (x,y)", "ADD (x,y)"},
      {"##:ADD #1+#0", "XADD(x,y)", "Xy+x"},
      {"##:ADD #1+#0", "ADD(1,2) ADD(3,4)", "2+1 4+3"},
      {"##:F #0", "F()", ""},
      {"##:G #1", "G()", "", few + "#1"},
      {"##:F #0", "F((a,b),c)", "(a,b)"},
      {"##:F #0", "F(a", "a"},
      {"##:F [#1]", "F(\"a,b\")", "[b\"]"},
      {"##:Q #\"#0..n", "Q(a,b,c)", "\"a\",\"b\",\"c\""},
      {"##:S #'#1..n", "S(a,b,c)", "'b','c'"},
      {"##:T #1..n", "T(a)", "", few + "#1..n"},
      {"##:U #0..N", "U(a)", "a..N"},
      {"##:V #'x#0", "V(y)", "x'y'"},
      {"##:V #\"#'#0", "V(a)", "'a'"},
      {"##:V #\"##,#5x#0", "V(a)", "#5x\"a\""},
      {"##:V x#\"", "V(a)", "x"},
      {"##:E ##,#0", "E(z)", "#0"},
      {"##:E ##,#12x", "E()", "#12x"},
      {"##:E a##,#", "E()", "a#"},
      {"##:E ##,##_", "E()", "-3"},
      {"##:D ##,##:M ##,#0", "D()", ""},
      {"##:D ##,##:M ##,#0\nD()", "M(k)", "k"},
      {"##:H ##0", "H(k)", "#k"},
      {"##: [#0]", "(a)", "[a]"},
      {"##: [#0]", "f((b))", "f[[b]]"},
      {"##:M #12", "M(0,1,2,3,4,5,6,7,8,9,10,11)", "", few + "#12"},
      {"##:M #12", "M(0,1,2,3,4,5,6,7,8,9,10,11,12)", "12"},
      {"##:M one\n##:M two", "M()", "one"},
      {"##:AB 1\n##:A 2", "A(x)AB(y)", "21"},
      {"##:m x", "M()", "M()"},
      {"##:A\tB [#0]", "A\tB(1)", "[1]"},
      {"##:M   x#0", "M(1)", "  x1"},
      {"##:M ", "aM(1)b", "ab"},
      {"##:A [#0]\n##:B b", "A(B())", "[b]"},
      // A failed expansion yields nothing; the character after it is copied as
      // it stands, neither a directive nor an invocation.
      {"##:P ab#1", "P(x)cd", "cd", few + "ab#1"},
      {"##:P #1", "P(x)##_", "##_", few + "#1"},
      {"##:P #1", "P(x)P(y)", "P(y)", few + "#1"},
      {"##:P #1", "P(x", "", few + "#1"},
      // Dropped sections define macros but expand none.
      {"##~(~PP_X.~).~\n##:M m\nM()\n##.", "M()", "m"},
      // The pass after an expansion runs under the section that the line
      // opened later on.
      {"##:M x", "M() ##~(~PP_X.~).~ tail", ""},
  };
  for (const MacroCase& c : cases) {
    SCOPED_TRACE(c.definition + " / " + c.text);
    size_t definitionLines = 1;
    for (char ch : c.definition)
      definitionLines += ch == '\n';
    const Outcome outcome = Run(c.definition + "\n" + c.text);
    EXPECT_EQ(outcome.intermediate, std::string(definitionLines, '\n') + c.written + "\n");
    EXPECT_EQ(outcome.printed, c.printed);
    EXPECT_TRUE(outcome.result);
  }
}

TEST_F(MacroTest, EscapedNumberSignsEndingABodyFailInTheNextPass) {
  const Outcome outcome = Run("##:E ##,##\nE()");
  EXPECT_EQ(outcome.intermediate, "\n");
  EXPECT_EQ(outcome.printed, "*** ERROR, unknown preprocessor directive \"##\" in line 2.");
  EXPECT_FALSE(outcome.result);
}

struct MatchCase {
  const char* name;
  const char* text;
  bool matches;
  std::vector<std::string> arguments = {};
  size_t consumed = 0;
};

TEST(MacroMatchTest, RecognisesInvocationsAndSplitsArguments) {
  const std::vector<MatchCase> cases = {
      {"ADD", "ADD(x,y)rest", true, {"x", "y"}, 8},
      {"ADD", "ADD(x, y)", true, {"x", " y"}, 9},
      {"ADD", "ADD (x,y)", false},
      {"ADD", "AD(x)", false},
      {"ADD", "add(x)", false},
      {"ADD", "ADD", false},
      {"F", "F()", true, {""}, 3},
      {"F", "F(,)", true, {"", ""}, 4},
      {"F", "F((a,b),c)", true, {"(a,b)", "c"}, 10},
      {"F", "F(a))", true, {"a"}, 4},
      {"F", "F(a", true, {"a"}, 3},
      {"F", "F(a,(b,c)", true, {"a", "(b,c)"}, 9},
      {"F", "F(\"a,b\")", true, {"\"a", "b\""}, 8},
      {"", "(a)", true, {"a"}, 3},
      {"", "x(a)", false},
  };
  // Padded, the text is followed by readable bytes after its terminator,
  // which arguments may be copied with but never take in.
  for (const MatchCase& c : cases) {
    for (const bool padded : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + " at " + c.text + (padded ? ", padded" : ""));
      const std::string name = c.name;
      Macro macro(name.data(), name.size(), "", 0);
      std::string text = c.text;
      if (padded) text += std::string(1, '\0') + std::string(16, 'Z');
      char* cursor = text.data();
      MacroArguments arguments;
      ASSERT_TRUE(arguments.Append("left over", 9));
      ASSERT_EQ(macro.Match(cursor, arguments, padded), c.matches);
      if (!c.matches) {
        EXPECT_EQ(cursor, text.data());
        continue;
      }
      EXPECT_EQ(cursor - text.data(), static_cast<std::ptrdiff_t>(c.consumed));
      std::vector<std::string> found;
      for (const ListNode* n = arguments.list.head; n != nullptr; n = n->next) {
        found.push_back(static_cast<const Text*>(n)->CStr());
      }
      EXPECT_EQ(found, c.arguments);
      // The array beside the list holds the same nodes in the same order.
      for (size_t i = 0; i < found.size(); ++i)
        EXPECT_EQ(arguments.At(static_cast<int64_t>(i))->CStr(), found[i]);
      EXPECT_EQ(arguments.At(static_cast<int64_t>(found.size())), nullptr);
    }
  }
}

struct ExpandCase {
  std::string body;
  std::vector<std::string> arguments;
  bool ok;
  // What is written, or for a failure the number of the missing argument.
  std::string written = "";
};

// One argument list serves invocation after invocation: its Texts are
// filled again, long and short ones in turn, and its array grows.
TEST(MacroMatchTest, ArgumentsAreFilledAgain) {
  Macro macro("F", 1, "", 0);
  MacroArguments arguments;
  const std::vector<std::vector<std::string>> invocations = {
      {std::string(300, 'a'), "b"},      {"c", std::string(254, 'd'), std::string(255, 'e')}, {"f"},
      std::vector<std::string>(40, "g"), {std::string(254, 'h'), "", std::string(1000, 'i')},
  };
  for (const std::vector<std::string>& given : invocations) {
    std::string text = "F(";
    for (size_t i = 0; i < given.size(); ++i)
      text += (i > 0 ? "," : "") + given[i];
    text += ")";
    SCOPED_TRACE(text.substr(0, 40));
    char* cursor = text.data();
    ASSERT_TRUE(macro.Match(cursor, arguments));
    ASSERT_EQ(arguments.list.count, static_cast<int32_t>(given.size()));
    for (size_t i = 0; i < given.size(); ++i)
      EXPECT_EQ(arguments.At(static_cast<int64_t>(i))->CStr(), given[i]);
  }
}

TEST(MacroExpandTest, SubstitutesQuotesAndEscapes) {
  const std::vector<std::string> thirteen = {"0", "1", "2", "3",  "4",  "5", "6",
                                             "7", "8", "9", "10", "11", "12"};
  const std::vector<ExpandCase> cases = {
      {"#1+#0", {"x", "y"}, true, "y+x"},
      {"#\"#0..n", {"a", "b", "c"}, true, "\"a\",\"b\",\"c\""},
      {"#'#1..n", {"a", "b", "c"}, true, "'b','c'"},
      {"#01..n", {"a", "b", "c"}, true, "b,c"},
      {"#0..N", {"a"}, true, "a..N"},
      {"#'x#0", {"y"}, true, "x'y'"},
      {"#'#0#1", {"a", "b"}, true, "'a'b"},
      {"#\"#'#0", {"a"}, true, "'a'"},
      {"x#\"", {"a"}, true, "x"},
      {"##,#0", {"z"}, true, "#0"},
      {"##,##:M ##,#0", {""}, true, "##:M #0"},
      {"##,#123x", {}, true, "#123x"},
      {"##,#", {}, true, "#"},
      {"##,##", {}, true, "##"},
      {"##,###0", {"a"}, true, "###0"},
      {"##0", {"k"}, true, "#k"},
      {"#0#0", {""}, true, ""},
      {"#12", thirteen, true, "12"},
      {"#12", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, false, "12"},
      {"#1..n", {"a"}, false, "1"},
      {"ab#1", {"x"}, false, "1"},
      {"#0#3#1", {"x", "y"}, false, "3"},
      {"#2147483648", {"a"}, false, "2147483648"},
      {"#4294967296", {"a"}, false, "4294967296"},
      // Texts too long for their Text's own store.
      {"<#1|#0>", {std::string(300, 'a'), "b"}, true, "<b|" + std::string(300, 'a') + ">"},
      {"#'#0..n", {"x", std::string(255, 'y')}, true, "'x','" + std::string(255, 'y') + "'"},
      {Repeat("ab", 130) + "#0" + Repeat("cd", 10),
       {"k"},
       true,
       Repeat("ab", 130) + "k" + Repeat("cd", 10)},
  };
  // A body is read into pieces once, when the macro is made, unless it has
  // many more of them than characters; then each expansion reads the body
  // itself. Behind 300 escapes, each a piece of its own that writes "#Z",
  // every body is read the second way.
  const std::string escapes = Repeat("##,#Z", 300);
  const std::string escaped = Repeat("#Z", 300);
  // Each body is also expanded into an area with room for exactly what it
  // writes, which leaves no room to spare for wide copies.
  for (const ExpandCase& c : cases) {
    for (const auto& [behindEscapes, exactRoom] :
         {std::pair{false, false}, {false, true}, {true, false}}) {
      if (exactRoom && !c.ok) continue;
      SCOPED_TRACE(c.body.substr(0, 40) + (behindEscapes ? " behind escapes" : "") +
                   (exactRoom ? " in exact room" : ""));
      const std::string body = (behindEscapes ? escapes : "") + c.body;
      Macro macro("M", 1, body.data(), body.size());
      MacroArguments arguments;
      for (const std::string& a : c.arguments)
        ASSERT_TRUE(arguments.Append(a.data(), a.size()));
      // Nothing is ever written past the area's limit.
      char area[4096];
      std::fill(std::begin(area), std::end(area), '~');
      LineOutput output{area, area + (exactRoom ? c.written.size() : sizeof area - 1)};
      bool ok = false;
      int64_t missing = -1;
      // The message of a missing argument is the line processor's to print.
      const std::string printed =
          CaptureOutput([&] { ok = macro.Expand(output, arguments, &missing); });
      ASSERT_EQ(ok, c.ok);
      EXPECT_EQ(printed, "");
      EXPECT_FALSE(output.overflowed);
      EXPECT_EQ(std::string(output.limit, std::end(area)),
                std::string(static_cast<size_t>(std::end(area) - output.limit), '~'));
      if (c.ok) {
        EXPECT_EQ(std::string(area, output.position), (behindEscapes ? escaped : "") + c.written);
      } else {
        EXPECT_EQ(output.position, area);
        EXPECT_EQ(std::to_string(missing), c.written);
      }
    }
  }
}

// A write that does not fit marks the pass as overflowed, and a missing
// argument after it does not hide that; one that fits leaves nothing behind.
TEST(MacroExpandTest, OverflowOutlastsAMissingArgument) {
  struct Case {
    std::string body;
    bool overflowed;
  };
  const std::vector<Case> cases = {
      {"0123456789#0#5", true},
      {"#0#5", false},
      {Repeat("##,#Z", 300) + "#0#5", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    Macro macro("M", 1, c.body.data(), c.body.size());
    MacroArguments arguments;
    ASSERT_TRUE(arguments.Append("abcdefgh", 8));
    // Room for exactly the one argument.
    char area[16];
    LineOutput output{area, area + 8};
    int64_t missing = -1;
    EXPECT_FALSE(macro.Expand(output, arguments, &missing));
    EXPECT_EQ(missing, 5);
    EXPECT_EQ(output.position, area);
    EXPECT_EQ(output.overflowed, c.overflowed);
  }
}

// A later definition of a name could never expand, so it is not kept; the
// number of distinct macros is bounded.
TEST_F(MacroTest, DefinitionsAreBounded) {
  Write("twice.asm", "##:M one\n##:M two\nM()");
  Preprocessor twice;
  Outcome outcome = RunOn(twice, "twice.asm", "twice.asm,opp");
  EXPECT_EQ(outcome.intermediate, "\n\none\n");
  EXPECT_EQ(twice.macros.count, 1);

  std::string many;
  for (int i = 0; i <= Preprocessor::kMaxMacros; ++i)
    many += "##:M" + std::to_string(i) + " x\n";
  Write("many.asm", many);
  Preprocessor bounded;
  outcome = RunOn(bounded, "many.asm", "many.asm,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, "*** ERROR, too many macros in line 100001.");
  EXPECT_EQ(bounded.macros.count, Preprocessor::kMaxMacros);
}

// Names that share their beginning all have to be compared at each position
// where that beginning stands; a line whose matching work grows past the
// bound fails like an endless expansion instead of taking minutes.
TEST_F(MacroTest, MatchingWorkOfALineIsBounded) {
  // Each name agrees with the heavy line for 200 characters.
  std::string source;
  for (int i = 0; i < 2000; ++i)
    source += "##:" + Repeat("(k", 100) + std::to_string(i) + " x\n";
  const std::string light = Repeat("(k", 50) + "\n";
  const std::string heavy = Repeat("(k", 5000) + "\n";
  Write("prog.asm", source + light + heavy);
  Preprocessor preprocessor;
  const Outcome outcome = RunOn(preprocessor, "prog.asm", "prog.asm,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, "*** ERROR, too many macro expansions in line 2002.");
  EXPECT_EQ(outcome.intermediate, std::string(2000, '\n') + light);
}

// Lines that need no more than a walk over the macros at each position are
// not taken for endless expansions, however long the names.
TEST_F(MacroTest, MatchingWorkGrowsWithTheLine) {
  const std::string name(3000, 'a');
  const std::string longLine(9000, 'a');
  const std::string nested = Repeat("N(", 300) + "z" + Repeat(")", 300) + Repeat("L", 3099);
  Check({
      {"a long name and a long line of its first letter",
       "##:" + name + " x\n" + longLine + "\n" + name + "()", "\n" + longLine + "\nx\n"},
      {"301 passes over a 4000-character line",
       "##:N #0\n##:" + std::string(60, 'L') + " y\n" + nested, "\n\nz" + Repeat("L", 3099) + "\n"},
  });
}

// A numbered reference costs the same however many arguments there are: a
// body of 1500 references to argument 2500, invoked with 3500 arguments on
// each of 100 lines, once took minutes.
TEST_F(MacroTest, ArgumentReferencesDoNotWalkTheArguments) {
  const std::string body = Repeat("#2500", 1500);
  const std::string invocation = "M(" + std::string(3499, ',') + ")\n";
  Write("prog.asm", "##:M " + body + "\n" + Repeat(invocation, 100));
  Preprocessor preprocessor;
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = RunOn(preprocessor, "prog.asm", "prog.asm,opp");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(outcome.result) << outcome.printed;
  EXPECT_EQ(outcome.intermediate, std::string(101, '\n'));
  EXPECT_LT(took.count(), 1.0);
}

}  // namespace
