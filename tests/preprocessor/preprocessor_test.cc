// Tests of the preprocessor: whole runs over files in a private directory
// (the intermediate file's exact bytes and what was printed), and the macro,
// condition and include-path operations on their own.

#include "preprocessor/preprocessor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capture.h"

namespace {

namespace fs = std::filesystem;

// Environment variables that the conditions of these tests name. Every test
// starts with all of them unset.
constexpr const char* kVariables[] = {"PP_X", "PP_Y", "PP_A", "PP_B"};

using Files = std::vector<std::pair<std::string, std::string>>;
using Environment = std::vector<std::pair<const char*, const char*>>;

// One whole run: the files it needs besides the source, the environment
// (a null value unsets), the source text and what must come out.
struct RunCase {
  const char* what;
  std::string source;
  std::string intermediate;
  std::string printed = "";
  bool result = true;
  Files files = {};
  Environment environment = {};
};

struct Outcome {
  bool result = false;
  std::string printed;
  std::string intermediate;
};

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i)
    repeated += text;
  return repeated;
}

// Runs each test in a fresh temporary directory, which is also the working
// directory (include paths are relative to it), and restores the environment
// variables that the test changed.
class ScratchTest : public testing::Test {
 protected:
  void SetUp() override {
    previousDirectory_ = fs::current_path();
    std::string pattern = (fs::temp_directory_path() / "veldrin-pp-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    directory_ = pattern;
    fs::current_path(directory_);
    for (const char* name : kVariables)
      SetEnv(name, nullptr);
  }

  void TearDown() override {
    for (auto it = savedEnvironment_.rbegin(); it != savedEnvironment_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
    fs::current_path(previousDirectory_);
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }

  // Sets (or, with a null value, unsets) a variable for this test only.
  void SetEnv(const char* name, const char* value) {
    bool saved = false;
    for (const auto& entry : savedEnvironment_)
      saved = saved || entry.first == name;
    if (!saved) {
      const char* old = std::getenv(name);
      savedEnvironment_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

  void Write(const std::string& name, const std::string& content) {
    const fs::path path(name);
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << name;
  }

  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  static Outcome RunOn(Preprocessor& preprocessor, const char* source, const char* output) {
    Outcome outcome;
    outcome.printed =
        CaptureOutput([&] { outcome.result = preprocessor.Preprocess(source, output); });
    outcome.intermediate = Read(output);
    return outcome;
  }

  // Preprocesses `source`, written to prog.asm, with a new preprocessor.
  Outcome Run(const std::string& source) {
    Write("prog.asm", source);
    Preprocessor preprocessor;
    return RunOn(preprocessor, "prog.asm", "prog.asm,opp");
  }

  void Check(const std::vector<RunCase>& cases) {
    for (const RunCase& c : cases) {
      SCOPED_TRACE(c.what);
      for (const auto& [name, content] : c.files)
        Write(name, content);
      for (const auto& [name, value] : c.environment)
        SetEnv(name, value);
      const Outcome outcome = Run(c.source);
      EXPECT_EQ(outcome.intermediate, c.intermediate);
      EXPECT_EQ(outcome.printed, c.printed);
      EXPECT_EQ(outcome.result, c.result);
      for (const char* name : kVariables)
        SetEnv(name, nullptr);
    }
  }

 private:
  fs::path previousDirectory_;
  fs::path directory_;
  std::vector<std::pair<std::string, std::optional<std::string>>> savedEnvironment_;
};

using PreprocessorTest = ScratchTest;
using IncludeTest = ScratchTest;
using ConditionTest = ScratchTest;
using MacroTest = ScratchTest;

// ---------------------------------------------------------------------------
// Lines and the directive table

TEST_F(PreprocessorTest, OneLineOfOutputPerSourceLine) {
  Check({
      {"empty source", "", ""},
      {"empty lines", "a\n\nb\n", "a\n\nb\n"},
      {"last line without a line break", "x\ny", "x\ny\n"},
      {"definition, condition and dropped lines yield empty lines",
       "##:M body\n##~.~\n\nplain\n##~(~PP_X.~).~\ndropped\n##.", "\n\n\nplain\n\n\n\n"},
      {"a single number sign is ordinary", "# a #b #", "# a #b #\n"},
      {"carriage return before a line feed goes with it", "a\r\nb\r\n\r\nc", "a\nb\n\nc\n"},
      {"a lone carriage return stays", "a\rb\r\n", "a\rb\n"},
  });
}

TEST_F(PreprocessorTest, ValueDirectives) {
  Check({
      {"line number minus five", "##_\nx\n##_\ny\n##_", "-4\nx\n-2\ny\n0\n"},
      {"imaginary unit", "a##ib", "acomplex(0,1)b\n"},
      {"anywhere in a line, several in a row", "##_##_ ##i##_", "-4-4 complex(0,1)-4\n"},
      {"brace counts", "{ }}}\n##{ ##}", "{ }}}\n1 3\n"},
      {"close braces modulo five", "}}}}}}}\n##} ##{", "}}}}}}}\n2 0\n"},
      {"braces counted in every pass that copies them", "##:A B()\n##:B x\n{A()\n##{",
       "\n\n{x\n3\n"},
      {"dropped braces are not counted", "{\n##~(~PP_X.~).~\n{{}}\n##.\n##{ ##}", "{\n\n\n\n1 0\n"},
      {"value directives still write in a dropped section", "##~(~PP_X.~).~\na ##i b ##_ c\n##.\nd",
       "\ncomplex(0,1)-3\n\nd\n"},
      {"text after a definition belongs to its body", "a ##:N q ##q\n##:M x ##_ y\nM()",
       "a \n\nx -2 y\n"},
  });
}

TEST_F(PreprocessorTest, RandomNumbersComeFromTheGeneratorSeededWithTheTime) {
  const std::string source = "##$ ##$##$\n##~(~PP_X.~).~\nx##$y";
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const Outcome outcome = Run(source);
    if (std::time(nullptr) != before) continue;  // the second changed: the seed is unknown
    std::srand(static_cast<unsigned>(before));
    const std::string r1 = std::to_string(std::rand());
    const std::string r2 = std::to_string(std::rand());
    const std::string r3 = std::to_string(std::rand());
    const std::string r4 = std::to_string(std::rand());
    EXPECT_EQ(outcome.intermediate, r1 + " " + r2 + r3 + "\n\n" + r4 + "\n");
    EXPECT_TRUE(outcome.result);
    return;
  }
  GTEST_SKIP() << "the clock kept moving to a new second";
}

TEST_F(PreprocessorTest, FaultyDirectivesEndThePreprocessing) {
  const std::string unknown = "*** ERROR, unknown preprocessor directive ";
  Check({
      {"number signs ending the line", "ok\nab##\nnever", "ok\n", unknown + "\"##\" in line 2.",
       false},
      {"a letter", "##a rest\nnever", "", unknown + "\"##a rest\" in line 1.", false},
      {"a digit", "x\ny\nz ##1x", "x\ny\n", unknown + "\"##1x\" in line 3.", false},
      {"a blank, below the table", "## x", "", unknown + "\"## x\" in line 1.", false},
      {"a character below the table", "##!", "", unknown + "\"##!\" in line 1.", false},
      {"a character above the table", "##\x7f", "", unknown + "\"##\x7f\" in line 1.", false},
      {"an unused character inside the table", "##%", "", unknown + "\"##%\" in line 1.", false},
      {"an unused letter inside the table", "##A", "", unknown + "\"##A\" in line 1.", false},
      {"output before the directive is not written", "abc ##q", "", unknown + "\"##q\" in line 1.",
       false},
      {"still recognised in a dropped section", "##~(~PP_X.~).~\n##z", "\n",
       unknown + "\"##z\" in line 2.", false},
      {"definition without a blank", "one\n##:NAME\ntwo", "one\n",
       "*** ERROR, invalid syntax for macro NAME", false},
      {"definition with nothing after it", "##:", "", "*** ERROR, invalid syntax for macro ",
       false},
      {"a tab does not end a macro name", "##:A\tB", "", "*** ERROR, invalid syntax for macro A\tB",
       false},
  });
}

TEST_F(PreprocessorTest, SourceAndIntermediateFiles) {
  Preprocessor preprocessor;
  Outcome outcome = RunOn(preprocessor, "missing.asm", "missing.asm,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, "*** ERROR, unable to open file missing.asm for reading");
  EXPECT_TRUE(fs::exists("missing.asm,opp"));
  EXPECT_EQ(outcome.intermediate, "");

  // The source is not even opened when the intermediate file cannot be made.
  outcome = RunOn(preprocessor, "missing.asm", "nodir/out,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, "*** ERROR, unable to open file nodir/out,opp for writing");

  Write("prog.asm", "new");
  Write("prog.asm,opp", "old content\nold content\n");
  outcome = RunOn(preprocessor, "prog.asm", "prog.asm,opp");
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(outcome.intermediate, "new\n");
}

TEST_F(PreprocessorTest, ASecondRunKeepsTheMacrosAndRestartsTheSections) {
  Preprocessor preprocessor;
  Write("first.asm", "##:M m\n##~(~PP_X.~).~\nleft open");
  Outcome outcome = RunOn(preprocessor, "first.asm", "first.asm,opp");
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(outcome.intermediate, "\n\n\n");
  EXPECT_EQ(preprocessor.skipDepth, 1);

  // The variable is read again at every evaluation.
  SetEnv("PP_X", "1");
  Write("second.asm", "M()\n##~(~PP_X.~).~\nkept");
  outcome = RunOn(preprocessor, "second.asm", "second.asm,opp");
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(outcome.intermediate, "m\n\nkept\n");
}

// ---------------------------------------------------------------------------
// Line limits

TEST_F(PreprocessorTest, LongLines) {
  const std::string full(10239, 'a');
  Check({
      {"a line that fills the area with its line feed", std::string(10238, 'a') + "\nb",
       std::string(10238, 'a') + "\nb\n"},
      {"a last line that fills the area", full, full + "\n"},
      {"a carriage return and line feed that reach over the area's end",
       std::string(10238, 'a') + "\r\nb", std::string(10238, 'a') + "\nb\n"},
      // The line feed no longer fits, so it is read as a line of its own.
      {"a line that fills the area without its line feed", full + "\nb", full + "\n\nb\n"},
      {"a longer line is read in pieces that count as lines", full + "##_\n##_",
       full + "\n-3\n-2\n"},
  });
}

TEST_F(PreprocessorTest, APassWritesAtMost10239Characters) {
  const std::string tooLong = "*** ERROR, line too long after macro expansion in line ";
  const std::string expansion = Repeat("x", 10000);
  const std::string invocation = "D(" + Repeat("x", 5000) + ")";
  Check({
      {"an expansion to exactly 10239 characters",
       "first\n##:D #0#0\n" + invocation + std::string(239, 'y') + "\nnext",
       "first\n\n" + expansion + std::string(239, 'y') + "\nnext\n"},
      {"an expansion to 10240 characters",
       "first\n##:D #0#0\n" + invocation + std::string(240, 'y') + "\nnext", "first\n\n",
       tooLong + "3.", false},
      {"a value directive that reaches exactly 10239 characters", std::string(10227, 'a') + "##i",
       std::string(10227, 'a') + "complex(0,1)\n"},
      {"a value directive that goes one beyond", "ok\n" + std::string(10228, 'a') + "##i\nnext",
       "ok\n", tooLong + "2.", false},
      // The limit holds for what an expansion writes before it fails.
      {"an expansion that overruns and then lacks an argument",
       "##:B " + expansion + Repeat("x", 200) + "#5\n; " + Repeat("y", 100) + "B(1)\nnext", "\n",
       tooLong + "2.", false},
      {"an expansion that doubles in every pass", "##:G G(#0#0)\nG(x)\nnext", "\n", tooLong + "2.",
       false},
  });
}

TEST_F(PreprocessorTest, AtMost1000PassesOverOneLine) {
  const std::string tooMany = "*** ERROR, too many macro expansions in line ";
  // Every pass takes off one level, and the last pass expands nothing.
  const auto nested = [](int levels) { return Repeat("N(", levels) + "z" + Repeat(")", levels); };
  Check({
      {"999 expansions and a last pass", "##:N #0\n" + nested(999), "\nz\n"},
      {"1000 expansions need a 1001st pass", "##:N #0\n" + nested(1000) + "\nnext", "\n",
       tooMany + "2.", false},
      {"a macro that invokes itself", "a\n##:R R()\nb R() c\nnext", "a\n\n", tooMany + "3.", false},
  });
}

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
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + c.text);
    const std::string name = c.name;
    Macro macro(name.data(), name.size(), "", 0);
    std::string text = c.text;
    char* cursor = text.data();
    MacroArguments arguments;
    ASSERT_TRUE(arguments.Append("left over", 9));
    ASSERT_EQ(macro.Match(cursor, arguments), c.matches);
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

struct ExpandCase {
  const char* body;
  std::vector<std::string> arguments;
  bool ok;
  std::string written = "";
};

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
      {"#12", {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}, false},
      {"#1..n", {"a"}, false},
      {"ab#1", {"x"}, false},
      {"#2147483648", {"a"}, false},
      {"#4294967296", {"a"}, false},
  };
  for (const ExpandCase& c : cases) {
    SCOPED_TRACE(c.body);
    const std::string body = c.body;
    Macro macro("M", 1, body.data(), body.size());
    MacroArguments arguments;
    for (const std::string& a : c.arguments)
      ASSERT_TRUE(arguments.Append(a.data(), a.size()));
    char area[256];
    LineOutput output{area, area + sizeof area - 1};
    bool ok = false;
    const std::string printed = CaptureOutput([&] { ok = macro.Expand(output, arguments); });
    ASSERT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string(area, output.position), c.written);
      EXPECT_EQ(printed, "");
    } else {
      EXPECT_EQ(output.position, area);
      EXPECT_EQ(printed, "*** ERROR, not enough arguments for macro " + body);
    }
  }
}

// ---------------------------------------------------------------------------
// Conditions

struct EvaluateCase {
  Environment environment;
  const char* condition;
  bool value;
};

TEST_F(ConditionTest, EvaluateReadsTheEnvironment) {
  const std::vector<EvaluateCase> cases = {
      {{}, "~.~PP_X", true},
      {{{"PP_X", "1"}}, "~.~PP_X", false},
      {{{"PP_X", ""}}, "~.~PP_X", false},
      {{{"PP_X", "0"}}, "~.~PP_X", true},
      {{{"PP_X", "00"}}, "~.~PP_X", true},
      {{{"PP_X", "0abc"}}, "~.~PP_X", true},
      {{{"PP_X", "false"}}, "~.~PP_X", true},
      {{{"PP_X", "FaLsE"}}, "~.~PP_X", true},
      {{{"PP_X", "FALSE "}}, "~.~PP_X", false},
      {{{"PP_X", "no"}}, "~.~PP_X", false},
      {{{"PP_X", "1"}}, "~.~", true},
      {{}, "~.~", true},
      {{{"PP_X", "1"}}, "~(~PP_X.~).~", true},
      {{}, "~(~PP_X.~).~", false},
      {{{"PP_X", "1"}}, "~(~PP_X.~).~(~PP_Y.~)", false},
      {{{"PP_X", "1"}, {"PP_Y", "1"}}, "~(~PP_X.~).~(~PP_Y.~)", true},
      {{{"PP_Y", "yes"}}, "~(~PP_X.~PP_Y).~", true},
      {{}, "~(~PP_X.~PP_Y).~", false},
      {{}, "~PP_X.~PP_Y", true},
      {{{"PP_Y", "1"}}, "~PP_X.~PP_Y", false},
  };
  for (const EvaluateCase& c : cases) {
    std::string trace = c.condition;
    for (const auto& [name, value] : c.environment) {
      trace += std::string(" ") + name + "='" + value + "'";
      SetEnv(name, value);
    }
    SCOPED_TRACE(trace);
    std::string text = c.condition;
    char* cursor = text.data();
    const std::unique_ptr<Condition> condition = Preprocessor::ParseCondition(cursor);
    ASSERT_NE(condition, nullptr);
    EXPECT_EQ(*cursor, '\0');
    EXPECT_EQ(condition->Evaluate(), c.value);

    // The same condition as a directive keeps or drops its section.
    const Outcome outcome = Run("##" + text + "\nkept\n##.");
    EXPECT_EQ(outcome.intermediate, c.value ? "\nkept\n\n" : "\n\n\n");
    EXPECT_EQ(outcome.printed, "");
    for (const char* name : kVariables)
      SetEnv(name, nullptr);
  }
}

struct ParseCase {
  const char* text;
  bool parses;
  const char* rest = "";
};

TEST(ConditionParseTest, ConditionsEndWhereTheirLastOperandEnds) {
  const std::vector<ParseCase> cases = {
      {"~A.~B.rest", true, ".rest"},
      {"~A.~B rest", true, ""},
      {"~A.~(~B.~C)x", true, "x"},
      {"~A.~B)x", true, ")x"},
      {"~A.~(~B.~C))", true, ")"},
      {"~.~", true, ""},
      {"~((~A.~).~).~", false},
      {"~(~(~A.~).~).~", true, ""},
      {"~A", false},
      {"~A.B", false},
      {"A.~B", false},
      {"~(~A.~B", false},
      {"~(~A.~B.", false},
      {"~(~A.~B..~C", false},
      {"~A.~(B)", false},
      {"~", false},
      {"", false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text = c.text;
    char* cursor = text.data();
    const std::unique_ptr<Condition> condition = Preprocessor::ParseCondition(cursor);
    ASSERT_EQ(condition != nullptr, c.parses);
    if (c.parses) {
      EXPECT_STREQ(cursor, c.rest);
    } else {
      EXPECT_EQ(cursor, text.data());
    }
  }
}

TEST(ConditionParseTest, NamesHoldBlanksAndTildes) {
  std::string text = "~ A~.~x y";
  char* cursor = text.data();
  const std::unique_ptr<Condition> condition = Preprocessor::ParseCondition(cursor);
  ASSERT_NE(condition, nullptr);
  ASSERT_EQ(condition->count, 2);
  EXPECT_STREQ(static_cast<const Condition*>(condition->head)->name.CStr(), " A~");
  EXPECT_STREQ(static_cast<const Condition*>(condition->tail)->name.CStr(), "x y");
}

TEST_F(ConditionTest, ConditionalDirectives) {
  const std::string invalid = "*** ERROR, invalid syntax for conditional compilation statement ";
  Check({
      {"no second operand", "before\n##~PP_A\nafter", "before\n", invalid + "~PP_A", false},
      {"no tilde after the dot", "##~A.B", "", invalid + "~A.B", false},
      {"no tilde after the next-section directive", "##@A.~B", "", invalid + "A.~B", false},
      {"no closing parenthesis", "##~(~A.~B", "", invalid + "~(~A.~B", false},
      {"at the end of a line", "x ##~", "", invalid + "~", false},
      {"next section at the end of a line", "##@", "", invalid, false},
      {"text after a condition ending at a dot", "##~PP_A.~PP_B.rest\nnext\n##.",
       ".rest\nnext\n\n"},
      {"the same text in a dropped section",
       "##~PP_A.~PP_B.rest\nnext\n##.",
       "\n\n\n",
       "",
       true,
       {},
       {{"PP_A", "1"}}},
      {"text after a parenthesised last operand", "##~.~(~(~PP_X.~).~) tail", " tail\n"},
      {"the same text in a dropped section",
       "##~.~(~(~PP_X.~).~) tail",
       "\n",
       "",
       true,
       {},
       {{"PP_X", "1"}}},
      {"directives act within a dropped line", "##~(~PP_X.~).~.dropped##.kept", "kept\n"},
      {"an end without a section does nothing", "##.\nkept\n##.##.##.x", "\nkept\nx\n"},
      {"a section left open is no error", "##~(~PP_X.~).~\ntext", "\n\n"},
      {"a true condition inside a dropped section adds no level",
       "##~(~PP_X.~).~\na\n##~.~PP_Y\nb\n##.\nc\n##.\nd", "\n\n\n\n\nc\n\nd\n"},
      {"a chain lets through each section whose own condition is true",
       "##~(~PP_X.~).~\none\n##@~(~PP_Y.~).~\ntwo\n##@~.~PP_Y\nthree\n##.\nafter",
       "\none\n\n\n\nthree\n\nafter\n",
       "",
       true,
       {},
       {{"PP_X", "1"}}},
      {"a chain whose first section is dropped", "##~(~PP_X.~).~\none\n##@~.~PP_X\ntwo\n##.",
       "\n\n\ntwo\n\n"},
  });
}

TEST_F(ConditionTest, NextSectionLeavesItsLevelBeforeItsConditionFails) {
  Write("prog.asm", "##~(~PP_X.~).~\n##@bad");
  Preprocessor preprocessor;
  const Outcome outcome = RunOn(preprocessor, "prog.asm", "prog.asm,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, "*** ERROR, invalid syntax for conditional compilation statement bad");
  EXPECT_EQ(outcome.intermediate, "\n");
  EXPECT_EQ(preprocessor.skipDepth, 0);
}

// ---------------------------------------------------------------------------
// Includes

TEST(IncludePathTest, TranslatesTheNotation) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"\\\\..inc..macros\\.def. anything", "..\\inc\\macros.def"},
      {"lib..a\\.b.", "lib\\a.b"},
      {"x.y.", "x"},
      {"sub/inc\\.asm.", "sub/inc.asm"},
      {"////x.", "\\\\\\\\x"},
      {"a\\b.", "a\\b"},
      {"a...b.", "a\\"},
      {"\\\\\\.x.", "...x"},
      {"..\\.", "\\."},
      {"to the end", "to the end"},
      {".", ""},
      {"", ""},
  };
  for (const auto& [text, path] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Preprocessor::IncludePath(text), path);
  }
}

TEST_F(IncludeTest, IncludedLinesTakeThePlaceOfTheIncludingLine) {
  const Files inc = {{"inc.asm", "x\ny\n"}};
  Check({
      {"text before the directive, then the included lines; the rest is ignored",
       "a\npre ##<inc\\.asm. post ##q\nb", "a\npre \nx\ny\nb\n", "", true, inc},
      {"a directive at the start of the line", "##<inc\\.asm.\nz", "\nx\ny\nz\n", "", true, inc},
      {"value directives before the include", "##_ ##<inc\\.asm.", "-4 \nx\ny\n", "", true, inc},
      {"an empty included file", "pre##<e.\nnext", "pre\nnext\n", "", true, {{"e", ""}}},
      {"an included file without a final line break",
       "##<inc.\nnext",
       "\nx\ny\nnext\n",
       "",
       true,
       {{"inc", "x\ny"}}},
      {"carriage returns before line feeds in both files",
       "a\r\n##<inc\r\nb\r\n",
       "a\n\nx\n\ny\nb\n",
       "",
       true,
       {{"inc", "x\r\n\r\ny\r\n"}}},
      {"nested includes",
       "s\n##<one.\ns2",
       "s\n\n1a\n\n2\n1b\ns2\n",
       "",
       true,
       {{"one", "1a\n##<two.\n1b"}, {"two", "2"}}},
      {"an include written by an expansion", "##:INC ##,##<#0\\.asm.\nbefore INC(inc) after",
       "\nbefore \nx\ny\n", "", true, inc},
      {"a path that ends with the line", "##<plain", "\np\n", "", true, {{"plain", "p"}}},
      {"a file in a subdirectory", "##<sub/inc\\.asm.", "\ns\n", "", true, {{"sub/inc.asm", "s"}}},
      {"a backslash is part of the file name",
       "##<lib..a\\.b.",
       "\nL\n",
       "",
       true,
       {{"lib\\a.b", "L"}}},
  });
}

TEST_F(IncludeTest, CountersRestartInTheIncludedFileAndAreNotRestored) {
  std::string ten;
  std::string tenOutput;
  for (int i = 1; i <= 9; ++i) {
    ten += "t" + std::to_string(i) + "\n";
    tenOutput += "t" + std::to_string(i) + "\n";
  }
  ten += "##_";
  tenOutput += "5\n";
  Check({
      {"line numbers",
       "a\nb\nc\n##<ten.\n##_\n##q",
       "a\nb\nc\n\n" + tenOutput + "6\n",
       "*** ERROR, unknown preprocessor directive \"##q\" in line 12.",
       false,
       {{"ten", ten}}},
      {"a failure in the included file names its line and fails the including one",
       "one\n##<inc.\nnever",
       "one\n\nok\n",
       "*** ERROR, unknown preprocessor directive \"##q\" in line 2.",
       false,
       {{"inc", "ok\n##q"}}},
      {"brace counts", "{{{}}\n##<inc.\n##{ ##}", "{{{}}\n\n{\n1 0\n", "", true, {{"inc", "{"}}},
  });
}

TEST_F(IncludeTest, MacrosAndSectionsAreSharedWithIncludedFiles) {
  Check({
      {"macros in both directions",
       "##:OUT <#0>\n##<defs.\nIN(b)",
       "\n\n\n<a>\n[b]\n",
       "",
       true,
       {{"defs", "##:IN [#0]\nOUT(a)"}}},
      {"a dropped section goes on in the included file and back out of it",
       "##~(~PP_X.~).~\n##<inc.\nafter\n##.\nM()",
       "\n\n\ncomplex(0,1)\n\n\nm\n",
       "",
       true,
       {{"inc", "dropped ##:M m\n##i"}}},
      {"a section opened in an included file stays open",
       "##<inc.\nout\n##.\nend",
       "\n\n\n\n\nend\n",
       "",
       true,
       {{"inc", "##~(~PP_X.~).~\nin"}}},
  });
}

TEST_F(IncludeTest, FilesThatCannotBeOpened) {
  Check({
      {"the translated path is shown; the including line is not written",
       "a\nbefore ##<no..such\\.file. tail\nb", "a\n",
       "*** ERROR, unable to open file no\\such.file for reading", false},
      {"an include in a dropped section still opens its file", "##~(~PP_X.~).~\n##<missing.", "\n",
       "*** ERROR, unable to open file missing for reading", false},
  });
}

size_t OpenDescriptors() {
  size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

TEST_F(IncludeTest, AtMost64FilesOpenAtOnce) {
  // f1 includes f2, and so on up to f64, which holds text.
  for (int i = 1; i <= 63; ++i) {
    Write("f" + std::to_string(i), "##<f" + std::to_string(i + 1) + ".");
  }
  Write("f64", "deep");
  Write("ok.asm", "##<f2.");
  Write("deep.asm", "##<f1.");
  const size_t descriptors = OpenDescriptors();
  const std::string tooDeep = "*** ERROR, includes nested too deeply in line 1.";

  Preprocessor preprocessor;
  // The source and 63 nested includes: 64 files.
  Outcome outcome = RunOn(preprocessor, "ok.asm", "ok.asm,opp");
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(outcome.printed, "");
  EXPECT_EQ(outcome.intermediate, std::string(63, '\n') + "deep\n");

  // One more level would open a 65th file.
  outcome = RunOn(preprocessor, "deep.asm", "deep.asm,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, tooDeep);
  EXPECT_EQ(outcome.intermediate, std::string(63, '\n'));
  EXPECT_EQ(OpenDescriptors(), descriptors);

  // Every file was closed on the way out: the same depth works again.
  outcome = RunOn(preprocessor, "ok.asm", "ok.asm,opp");
  EXPECT_TRUE(outcome.result);
  EXPECT_EQ(outcome.intermediate, std::string(63, '\n') + "deep\n");

  Write("self.asm", "top\n##<self\\.asm.");
  outcome = RunOn(preprocessor, "self.asm", "self.asm,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, "*** ERROR, includes nested too deeply in line 2.");
  EXPECT_EQ(outcome.intermediate, Repeat("top\n\n", 63) + "top\n");
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Only regular files are read: a device or the intermediate file being written
// would never end.
TEST_F(IncludeTest, EndlessFilesAreNotRead) {
  Check({
      {"a device", "a\n##</dev/zero.", "a\n",
       "*** ERROR, unable to open file /dev/zero for reading", false},
      {"a directory",
       "##<sub.",
       "",
       "*** ERROR, unable to open file sub for reading",
       false,
       {{"sub/x", ""}}},
      {"the intermediate file itself", "x\nx\n##<prog\\.asm,opp.", "x\nx\n",
       "*** ERROR, unable to open file prog.asm,opp for reading", false},
  });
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

// An intermediate file that cannot be written whole fails the preprocessing
// instead of passing for complete.
TEST_F(PreprocessorTest, WriteErrorsFailThePreprocessing) {
  Write("prog.asm", "STOP\n");
  Preprocessor preprocessor;
  bool result = true;
  const std::string printed =
      CaptureOutput([&] { result = preprocessor.Preprocess("prog.asm", "/dev/full"); });
  EXPECT_FALSE(result);
  EXPECT_EQ(printed, "*** ERROR, unable to write file /dev/full");
}

}  // namespace
