// The line processor: lines and their pieces, the directive table, the line
// limits, includes and the intermediate file.

#include "preprocessor/preprocessor.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "preprocessor/preprocessor_fixture.h"

namespace {

// ---------------------------------------------------------------------------
// Lines and the directive table

TEST_F(PreprocessorTest, OneLineOfOutputPerSourceLine) {
  // Check runs every case with a new Preprocessor, so macros and open sections don't pass from one
  // case to the next. The fixture leaves PP_X unset, and that makes ##~(~PP_X.~).~ open a dropped
  // section. In the fourth case seven source lines give seven output lines: the definition, both
  // conditions, the dropped line and the closing ##. each still leave their line feed, so
  // positions in the output match the source.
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

// The expected numbers are recomputed by seeding the C library's generator with the same second
// and drawing in the same order. The dropped section shows that ##$ still draws and writes there,
// while the x and y around it are left out.
TEST_F(PreprocessorTest, RandomNumbersComeFromTheGeneratorSeededWithTheTime) {
  const std::string source = "##$ ##$##$\n##~(~PP_X.~).~\nx##$y";
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    const Outcome outcome = Run(source);
    // The clock is read on both sides of the run; equal values mean that any seed taken in between
    // was `before`. Otherwise the attempt is thrown away and repeated with a new run.
    if (std::time(nullptr) != before) continue;  // the second changed: the seed is unknown
    std::srand(static_cast<unsigned>(before));
    // Each draw has its own statement because the order of calls inside one expression is not
    // fixed, and the four numbers must come in sequence.
    const std::string r1 = std::to_string(std::rand());
    const std::string r2 = std::to_string(std::rand());
    const std::string r3 = std::to_string(std::rand());
    const std::string r4 = std::to_string(std::rand());
    EXPECT_EQ(outcome.intermediate, r1 + " " + r2 + r3 + "\n\n" + r4 + "\n");
    EXPECT_TRUE(outcome.result);
    return;
  }
  // Five runs that each crossed a second prove nothing about the generator, so the test is skipped
  // rather than failed.
  GTEST_SKIP() << "the clock kept moving to a new second";
}

// A faulty directive stops the run at its line: lines already finished stay in the intermediate
// file, but nothing of the faulty line is written, not even the text before the directive. The
// unknown directive message quotes from the number signs to the end of the line, as in "##a rest".
// The message for a malformed definition shows the rest of the line and carries no line number.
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

// One Preprocessor serves all three runs, so a failed run must not keep the next from working.
TEST_F(PreprocessorTest, SourceAndIntermediateFiles) {
  Preprocessor preprocessor;
  Outcome outcome = RunOn(preprocessor, "missing.asm", "missing.asm,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, "*** ERROR, unable to open file missing.asm for reading");
  // The intermediate file is made before the source is opened, so a missing source still leaves an
  // empty one behind.
  EXPECT_TRUE(std::filesystem::exists("missing.asm,opp"));
  EXPECT_EQ(outcome.intermediate, "");

  // The source is not even opened when the intermediate file cannot be made.
  outcome = RunOn(preprocessor, "missing.asm", "nodir/out,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, "*** ERROR, unable to open file nodir/out,opp for writing");

  Write("prog.asm", "new");
  // The old content is longer than the new line, so any part of it that survived would show up
  // after "new".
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
  // No ##. closes the section in first.asm, so its depth of 1 is still there when the run ends.
  // The next run has to start from zero by itself.
  EXPECT_EQ(preprocessor.skipDepth, 1);

  // The variable is read again at every evaluation.
  SetEnv("PP_X", "1");
  // The M() on the first line checks two things at once: it yields m only if the macro outlived
  // the first run and the section left open did not. With PP_X now set, the same condition keeps
  // the text after it.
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

// The limit applies to the output of every pass, not just to the finished line. Doubling 5000
// characters gives 10000, so 239 more reach the limit and 240 pass it. The 12 characters of
// complex(0,1) fit behind 10227 others but not behind 10228.
TEST_F(PreprocessorTest, APassWritesAtMost10239Characters) {
  const std::string tooLong = "*** ERROR, line too long after macro expansion in line ";
  const std::string expansion = Repeat("x", 10000);
  const std::string invocation = "D(" + Repeat("x", 5000) + ")";
  // In the case that lacks an argument, 102 characters precede a body of 10200, so the area
  // overruns before #5 is reached, and the overrun is what gets reported. G doubles its argument
  // in each pass: after 13 passes it has 8192 characters, and the 14th no longer fits, long before
  // the bound on passes matters.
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
  // The bound counts passes, including the last one that finds nothing to expand; 999 levels
  // therefore use exactly 1000 passes. R() turns into itself without growing, so the length limit
  // would never stop it and only this bound does.
  Check({
      {"999 expansions and a last pass", "##:N #0\n" + nested(999), "\nz\n"},
      {"1000 expansions need a 1001st pass", "##:N #0\n" + nested(1000) + "\nnext", "\n",
       tooMany + "2.", false},
      {"a macro that invokes itself", "a\n##:R R()\nb R() c\nnext", "a\n\n", tooMany + "3.", false},
  });
}

// ---------------------------------------------------------------------------
// Includes

TEST(IncludePathTest, TranslatesTheNotation) {
  // After C++ unescaping, the cases show these rules: a single dot ends the path, two dots give a
  // backslash, and a backslash before a dot gives a plain dot. Two backslashes give two dots, and
  // two slashes give two backslashes, while a single slash or backslash stays. Reading goes from
  // left to right, so in "a...b." the first two dots become a backslash, the third ends the path
  // and b is ignored.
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

// The including line is finished with its own line feed before the included lines follow, even
// when nothing stands before the directive. What follows the dot that ends the path is discarded
// unread, which is why ##q there raises no error. An include that comes out of an expansion is
// acted on in the next pass.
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
  // Without a line feed at its end, this is the tenth and last line, so it yields 10 - 5 = 5.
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

// Included files work on the same macros and section depth as the file that includes them.
// Dropping a section suppresses text but not directives: the include is still followed, M is
// defined and ##i writes its value. The depth is not restored at the end of an included file, so a
// ##. in the including file can close a section opened there.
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

// The text before a failing include is lost with its line, unlike that before an include that
// succeeds.
TEST_F(IncludeTest, FilesThatCannotBeOpened) {
  Check({
      {"the translated path is shown; the including line is not written",
       "a\nbefore ##<no..such\\.file. tail\nb", "a\n",
       "*** ERROR, unable to open file no\\such.file for reading", false},
      {"an include in a dropped section still opens its file", "##~(~PP_X.~).~\n##<missing.", "\n",
       "*** ERROR, unable to open file missing for reading", false},
  });
}

// The count includes the descriptor that the directory iterator itself holds. That one is present
// in every call, so results may be compared with each other but are not the exact number of files
// open.
size_t OpenDescriptors() {
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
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
  // The source and f2 to f63 each write the line feed of their including line, 63 in all, before
  // the text of f64.
  EXPECT_EQ(outcome.intermediate, std::string(63, '\n') + "deep\n");

  // One more level would open a 65th file.
  outcome = RunOn(preprocessor, "deep.asm", "deep.asm,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, tooDeep);
  // Here f63 is the 64th open file and its include fails, so its own line is not written; the 63
  // line feeds come from deep.asm and f1 to f62.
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
  // Of the 64 nested openings of self.asm, 63 get past their include and write "top" and an empty
  // line. The last writes only "top" before it fails.
  EXPECT_EQ(outcome.intermediate, Repeat("top\n\n", 63) + "top\n");
  EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Only regular files are read: a device or the intermediate file being written
// would never end.
TEST_F(IncludeTest, EndlessFilesAreNotRead) {
  // The directory is made by writing sub/x into it. The last case puts an old prog.asm,opp in
  // place before the run, so a run that read it would show "old" instead of the error.
  Check({
      {"a device", "a\n##</dev/zero.", "a\n",
       "*** ERROR, unable to open file /dev/zero for reading", false},
      {"a directory",
       "##<sub.",
       "",
       "*** ERROR, unable to open file sub for reading",
       false,
       {{"sub/x", ""}}},
      {"the intermediate file that the new one replaces",
       "x\nx\n##<prog\\.asm,opp.",
       "x\nx\n",
       "*** ERROR, unable to open file prog.asm,opp for reading",
       false,
       {{"prog.asm,opp", "old\n"}}},
  });
}

// The bound on what one preprocessing writes: the line that would pass it
// fails, and the file keeps the lines before it. Lowered here from its 1 GiB.
TEST_F(PreprocessorTest, OutputIsBounded) {
  const std::string line = "CITE 123\n";  // 9 bytes
  std::string source;
  for (int i = 0; i < 200; ++i)
    source += line;
  Write("prog.asm", source);
  Preprocessor preprocessor;
  preprocessor.maxOutputBytes = 1000;
  const Outcome outcome = RunOn(preprocessor, "prog.asm", "prog.asm,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, "*** ERROR, output too large in line 112.");
  EXPECT_EQ(outcome.intermediate.size(), 111u * line.size());

  // Includes write their including line too: the bound counts every byte.
  Write("inc", "x\n");
  Write("many.asm", std::string(600, '\n') + "##<inc.\n");
  Preprocessor including;
  // The 600 empty lines and the line feed of the including line fill the bound exactly, which is
  // allowed. The first line of the included file then goes over it, and the message gives that
  // file's line number, 1.
  including.maxOutputBytes = 601;
  const Outcome included = RunOn(including, "many.asm", "many.asm,opp");
  EXPECT_FALSE(included.result);
  EXPECT_EQ(included.printed, "*** ERROR, output too large in line 1.");
  EXPECT_EQ(included.intermediate, std::string(601, '\n'));
}

// Lines that hold an invocation and lines that hold nothing to act on come
// out in order and whole in runs of every length, also where a run of plain
// lines after many invocations passes the bound on the output.
TEST_F(PreprocessorTest, RunsOfInvocationsAndOfPlainLines) {
  // Each pattern lists run lengths that alternate between invocations and plain lines, beginning
  // with invocations. The 0 in the fourth makes its first lines plain ones.
  const std::vector<std::vector<int>> patterns = {
      {1, 1, 1, 1}, {40, 3, 1, 60, 2}, {100, 1}, {0, 5, 30, 5}, {7, 200, 64, 1}};
  for (const std::vector<int>& runs : patterns) {
    std::string source = "##:M <#0>\n";
    std::string expected = "\n";
    int line = 0;
    for (size_t run = 0; run < runs.size(); ++run) {
      for (int i = 0; i < runs[run]; ++i, ++line) {
        // The running number makes every line distinct, so one that is lost, repeated or out of
        // order changes the output.
        const std::string number = std::to_string(line);
        if (run % 2 == 0) {
          source += "call M(" + number + ") here\n";
          expected += "call <" + number + "> here\n";
        } else {
          source += "plain " + number + (line % 3 == 0 ? "\r\n" : "\n");
          expected += "plain " + number + "\n";
        }
      }
    }
    Check({{"runs", source, expected}});
  }

  std::string source = "##:M <#0>\n";
  for (int i = 0; i < 50; ++i)
    source += "M(" + std::to_string(i % 10) + ")\n";
  for (int i = 0; i < 200; ++i)
    source += "CITE 123\n";
  Write("runs.asm", source);
  Preprocessor preprocessor;
  // The definition's empty line, 50 expansions of 4 bytes and 100 plain
  // lines of 9 bytes fit.
  preprocessor.maxOutputBytes = 1 + 50 * 4 + 100 * 9;
  const Outcome outcome = RunOn(preprocessor, "runs.asm", "runs.asm,opp");
  EXPECT_FALSE(outcome.result);
  EXPECT_EQ(outcome.printed, "*** ERROR, output too large in line 152.");
  EXPECT_EQ(outcome.intermediate.size(), size_t{1 + 50 * 4 + 100 * 9});
}

// An intermediate file that cannot be written whole fails the preprocessing
// instead of passing for complete; a device is never written at all.
TEST_F(PreprocessorTest, WriteErrorsFailThePreprocessing) {
  // The output would be 700000 bytes, far more than the 65536 allowed below.
  std::string source;
  for (int i = 0; i < 100000; ++i)
    source += "CITE 1\n";
  Write("prog.asm", source);
  // A file size limit makes the writes fail as a full disk does.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Only the soft limit is lowered; keeping the hard one lets the process raise the soft limit
  // again without privileges.
  const rlimit small{65536, saved.rlim_max};
  // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the write
  // return an error that the preprocessor can report.
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  Preprocessor limited;
  bool result = true;
  std::string printed =
      CaptureOutput([&] { result = limited.Preprocess("prog.asm", "prog.asm,opp"); });
  // The limit and the signal handling apply to the whole process, so they are put back before
  // anything is checked.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(result);
  EXPECT_EQ(printed, "*** ERROR, unable to write file prog.asm,opp");

  Preprocessor device;
  // /dev/full can be opened but refuses every write. The message about opening, not writing, shows
  // that the device is turned away before any output is tried.
  printed = CaptureOutput([&] { result = device.Preprocess("prog.asm", "/dev/full"); });
  EXPECT_FALSE(result);
  EXPECT_EQ(printed, "*** ERROR, unable to open file /dev/full for writing");
}

}  // namespace
