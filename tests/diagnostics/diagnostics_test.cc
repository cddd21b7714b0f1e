#include "diagnostics/diagnostics.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "capture.h"
#include "diagnostics/source_map.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// The intermediate text of a source "a" of three lines whose second line
// includes "b" (two lines), then a line too long to be read at once, cut
// after 4 bytes: runs at 0 (a:1), 8 (b:1), 20 (a:3), 28 (a:4) and 33 (a:4,
// from column 5).
constexpr char kText[] = "a line1\nb one\nb two\na line3\nlong\nline\n";

SourceMap MapOfText() {
  SourceMap map;
  map.Clear("x,opp");
  const int32_t a = map.AddFile("a", -1, 0);
  map.StartRun(0, a, 1, 0);
  const int32_t b = map.AddFile("b", a, 2);
  map.StartRun(8, b, 1, 0);
  map.StartRun(20, a, 3, 0);
  map.StartRun(28, a, 4, 0);
  map.StartRun(33, a, 4, 4);
  map.StartRun(38, a, 5, 0);  // at the end: holds no line
  return map;
}

TEST(SourceMapTest, LocatesOffsetsInRunsInAnyOrder) {
  const struct {
    int64_t offset;
    int32_t file;
    int32_t line;
    int32_t column;
  } cases[] = {
      {0, 0, 1, 1},  {6, 0, 1, 7},  {7, 0, 1, 8},  {8, 1, 1, 1},   {14, 1, 2, 1},
      {18, 1, 2, 5}, {20, 0, 3, 1}, {26, 0, 3, 7}, {28, 0, 4, 1},  {31, 0, 4, 4},
      {33, 0, 4, 5}, {36, 0, 4, 8}, {38, 0, 5, 1}, {-1, -1, 0, 0}, {39, -1, 0, 0},
  };
  const SourceMap map = MapOfText();
  const int64_t size = sizeof kText - 1;
  // Forwards, then backwards: the remembered lookup must not change a result.
  std::vector<size_t> order;
  for (size_t i = 0; i < std::size(cases); ++i)
    order.push_back(i);
  for (size_t i = std::size(cases); i-- > 0;)
    order.push_back(i);
  for (const size_t i : order) {
    SCOPED_TRACE(cases[i].offset);
    const SourceMap::Position position = map.Locate(kText, size, cases[i].offset);
    EXPECT_EQ(position.file, cases[i].file);
    if (cases[i].file < 0) continue;
    EXPECT_EQ(position.line, cases[i].line);
    EXPECT_EQ(position.column, cases[i].column);
    // Only the first piece of the long line "longline" goes on in the next,
    // from its fifth byte.
    EXPECT_EQ(position.pieceEnd, cases[i].offset >= 28 && cases[i].offset < 33 ? 4 : 0);
  }
}

TEST(SourceMapTest, EmptyMapLocatesNothing) {
  SourceMap map;
  EXPECT_EQ(map.Locate(kText, sizeof kText - 1, 3).file, -1);
}

class DiagnosticsTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    messages_ = std::tmpfile();
    errors_ = std::tmpfile();
    ASSERT_NE(messages_, nullptr);
    ASSERT_NE(errors_, nullptr);
  }
  void TearDown() override {
    std::fclose(messages_);
    std::fclose(errors_);
  }

  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  ScratchDirectory scratch_{"veldrin-diagnostics"};
  const fs::path dir_ = scratch_.path();
  FILE* messages_ = nullptr;
  FILE* errors_ = nullptr;
};

// A place on line `line` of the map's file `file`, read as `processed`.
Place Processed(int32_t file, int32_t line, std::string processed, int32_t column) {
  Place place;
  place.file = file;
  place.line = line;
  place.processedKnown = true;
  place.processed = std::move(processed);
  place.column = column;
  return place;
}

// The same in the first piece of a line that goes on from byte `pieceEnd`.
Place Piece(int32_t line, std::string processed, int32_t column, int32_t pieceEnd) {
  Place place = Processed(0, line, std::move(processed), column);
  place.pieceEnd = pieceEnd;
  return place;
}

// A place that names a file and no line.
Place PathOnly(const char* path) {
  Place place;
  place.path = path;
  return place;
}

TEST_F(DiagnosticsTest, ShowsTheLineTheCaretAndWhatPreprocessingMadeOfIt) {
  const std::string path =
      Write("p.asm", "STOP\nADD ]\nM(a, b)\n\tCITE x\r\nADD T(), zz\nT() ab ab\n");
  const struct {
    const char* name;
    Place place;
    std::string expected;
  } cases[] = {
      {"unchanged line", Processed(0, 2, "ADD ]", 5),
       "P:2:5: error: E\n    2 | ADD ]\n      |     ^\n"},
      {"error in the expansion", Processed(0, 3, "COPY a, b", 9),
       "P:3:1: error: E\n    3 | M(a, b)\n      | ^\nP:3: note: after preprocessing the line "
       "reads\n    3 | COPY a, b\n      |         ^\n"},
      {"error before the change", Processed(0, 3, "M(a, c)", 3),
       "P:3:3: error: E\n    3 | M(a, b)\n      |   ^\n"},
      {"no column", Processed(0, 2, "ADD ]", 0), "P:2: error: E\n    2 | ADD ]\n"},
      {"tab before the column, carriage return dropped", Processed(0, 4, "\tCITE x", 7),
       "P:4:7: error: E\n    4 | \tCITE x\n      | \t     ^\n"},
      {"error in source text after the change", Processed(0, 5, "ADD 1, 2, zz", 11),
       "P:5:10: error: E\n    5 | ADD T(), zz\n      |          ^\n"},
      {"a piece whose line goes on: its end is not the line's end", Piece(6, "1 ab", 3, 4),
       "P:6:1: error: E\n    6 | T() ab ab\n      | ^\nP:6: note: after preprocessing the line "
       "reads\n    6 | 1 ab\n      |   ^\n"},
      {"text after the change in a piece whose line goes on", Piece(6, "1 ab", 3, 6),
       "P:6:5: error: E\n    6 | T() ab ab\n      |     ^\n"},
      {"a file and no line", PathOnly("q.asm"), "q.asm: error: E\n"},
      {"no place", Place{}, "error: E\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::rewind(errors_);
    ASSERT_EQ(ftruncate(fileno(errors_), 0), 0);
    Diagnostics diagnostics(CompileOutput{nullptr, errors_, false});
    diagnostics.Restart({});
    diagnostics.map.AddFile(path, -1, 0);
    diagnostics.Report([&] { return Diagnostic{Severity::kError, c.place, "E", {}}; });
    std::string shown = ReadBack(errors_);
    for (size_t at; (at = shown.find(path)) != std::string::npos;)
      shown.replace(at, path.size(), "P");
    EXPECT_EQ(shown, c.expected);
  }
}

TEST_F(DiagnosticsTest, IncludeChainNotesAndConsoleMessage) {
  const std::string main = Write("main.asm", "one\n##<inc.\n");
  const std::string inc = Write("inc", "##<deep.\n");
  const std::string deep = Write("deep", "ADD ]\n");
  Diagnostics diagnostics(CompileOutput{messages_, errors_, false});
  diagnostics.Restart({});
  const int32_t m = diagnostics.map.AddFile(main, -1, 0);
  const int32_t i = diagnostics.map.AddFile(inc, m, 2);
  const int32_t d = diagnostics.map.AddFile(deep, i, 1);
  Diagnostic diagnostic{Severity::kError, Processed(d, 1, "ADD ]", 5), "bad", {}};
  diagnostic.notes.push_back({Place{}, "a hint"});
  diagnostics.Report([&] { return diagnostic; }, "*** ERROR, %s %d", "printed", 7);
  EXPECT_EQ(ReadBack(messages_), "*** ERROR, printed 7");
  EXPECT_EQ(ReadBack(errors_),
            "In file included from " + inc + ":1,\n                 from " + main + ":2:\n" + deep +
                ":1:5: error: bad\n    1 | ADD ]\n      |     ^\nnote: a hint\n");
}

// Memory that runs out while a diagnostic is made costs the diagnostic only.
TEST_F(DiagnosticsTest, OutOfMemoryLosesOnlyTheDiagnostic) {
  Diagnostics diagnostics(CompileOutput{messages_, errors_, false});
  diagnostics.Report([]() -> Diagnostic { throw std::bad_alloc(); }, "*** ERROR, out of memory");
  EXPECT_EQ(ReadBack(messages_), "*** ERROR, out of memory");
  EXPECT_EQ(ReadBack(errors_), "error: out of memory while writing a diagnostic\n");
}

// Messages mostly end without a line break; a diagnostic written to the same
// terminal or file (stdout and stderr both on one terminal, or 2>&1) must
// still start its own line, and one written elsewhere gets no blank line.
TEST_F(DiagnosticsTest, DiagnosticStartsItsOwnLineAfterAnOpenMessageOnTheSameFile) {
  const struct {
    const char* name;
    bool sameFile;
    int message;           // 0: none, 1: without a line break, 2: with one
    std::string expected;  // the messages file, then the diagnostics file
  } cases[] = {
      {"open line, same file", true, 1, "*** ERROR, m\nerror: E\n"},
      {"closed line, same file", true, 2, "*** ERROR, m\nerror: E\n"},
      {"no message, same file", true, 0, "error: E\n"},
      {"open line, other file", false, 1, "*** ERROR, m|error: E\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("out.txt", "");
    FILE* messages = std::fopen(path.c_str(), "a");
    FILE* diagnostics = c.sameFile ? std::fopen(path.c_str(), "a") : errors_;
    ASSERT_NE(messages, nullptr);
    ASSERT_NE(diagnostics, nullptr);
    std::rewind(errors_);
    ASSERT_EQ(ftruncate(fileno(errors_), 0), 0);
    {
      Diagnostics sink(CompileOutput{messages, diagnostics, false});
      const auto build = [] { return Diagnostic{Severity::kError, Place{}, "E", {}}; };
      if (c.message == 0) sink.Report(build);
      if (c.message == 1) sink.Report(build, "*** ERROR, %c", 'm');
      if (c.message == 2) sink.Report(build, "*** ERROR, %c\n", 'm');
    }
    std::fclose(messages);
    if (c.sameFile) std::fclose(diagnostics);
    std::ifstream in(path, std::ios::binary);
    std::string shown((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!c.sameFile) shown += "|" + ReadBack(errors_);
    EXPECT_EQ(shown, c.expected);
  }
}

TEST_F(DiagnosticsTest, NullStreamsPrintNothingAndColourMarksTheParts) {
  {
    Diagnostics silent(CompileOutput{nullptr, nullptr, true});
    bool built = false;
    silent.Report(
        [&] {
          built = true;
          return Diagnostic{};
        },
        "message");
    EXPECT_FALSE(built);
  }
  Diagnostics coloured(CompileOutput{nullptr, errors_, true});
  const std::string path = Write("c.asm", "x\n");
  coloured.map.AddFile(path, -1, 0);
  coloured.Report([] { return Diagnostic{Severity::kWarning, Processed(0, 1, "x", 1), "W", {}}; });
  EXPECT_EQ(ReadBack(errors_), "\033[1m" + path + ":1:1:\033[0m \033[1;35mwarning:\033[0m W\n" +
                                   "    1 | x\n      | \033[1;32m^\033[0m\n");
}

TEST_F(DiagnosticsTest, LongLineIsShownAsAWindowAroundTheColumn) {
  const std::string line = Repeat("abcdefghij", 50) + "!" + Repeat("0123456789", 50);
  const std::string path = Write("long.asm", line + "\n");
  Diagnostics diagnostics(CompileOutput{nullptr, errors_, false});
  diagnostics.map.AddFile(path, -1, 0);
  diagnostics.Report([&] {
    return Diagnostic{Severity::kError, Processed(0, 1, line, 501), "E", {}};
  });
  const std::string shown = ReadBack(errors_);
  const std::string window = line.substr(440, 160);
  EXPECT_EQ(shown, path + ":1:501: error: E\n    1 | ..." + window + "...\n      |    " +
                       std::string(60, ' ') + "^\n");
  EXPECT_EQ(window[60], '!');
}

// The source map that a compile records places a failure in the physical
// line of its own file: after an include (whose lines the intermediate text
// holds in between) and in the second piece of a line too long to be read
// at once.
TEST_F(DiagnosticsTest, CompileLocatesAfterIncludesAndInPiecesOfLongLines) {
  const std::string inc = Write("inc", "STOP\nSTOP\nSTOP\n");
  const struct {
    const char* name;
    std::string source;
    std::string first;
  } cases[] = {
      {"after an include", "##<" + inc + ".\nSTOP\nADD ]\n",
       ":3:5: error: cannot parse this statement: ']' is not an operand\n"},
      {"second piece", "STOP\nADD 1," + std::string(10300, ' ') + "]\nSTOP\n",
       ":2:10307: error: cannot parse this statement: ']' is not an operand\n"},
      {"line after the pieces", "ADD 1," + std::string(10300, ' ') + "2\nADD ]\n",
       ":2:5: error: cannot parse this statement: ']' is not an operand\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::rewind(errors_);
    ASSERT_EQ(ftruncate(fileno(errors_), 0), 0);
    const std::string path = Write("prog.asm", c.source);
    Assembler assembler(CompileOutput{nullptr, errors_, false});
    EXPECT_FALSE(assembler.CompileFile(path.c_str()));
    const std::string shown = ReadBack(errors_);
    EXPECT_EQ(shown.substr(0, shown.find('\n') + 1), path + c.first);
  }
}

}  // namespace
