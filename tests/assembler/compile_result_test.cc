// The compile entry's result: the diagnostics of each kind of failure as
// records, with their locations and related locations resolved as the
// rendered text shows them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "assembler/compile.h"
#include "machine/cell_machine.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

// Writes each case's files into a fresh directory, compiles the first one from there with no text
// output, and compares the first diagnostic record with the row's expectations. The table at the
// end supplies the rows, and the fixture creates and removes the directory around each one.
// Diagnostics after the first are not compared, so a row describes only the leading one.
struct RecordCase {
  const char* name;
  // Files of the case, the first one compiled.
  std::vector<std::pair<std::string, std::string>> files;
  Severity severity;
  std::string rule;  // empty: not checked
  std::string file;  // of the primary location, relative to the scratch directory
  // Line and columns count from 1; the rows for a missing and an empty source expect 0 in all
  // three, as no position exists.
  int32_t line;
  int32_t column;
  // Counts characters where column counts bytes: in CITE "éé" $ each é takes two bytes, so the $
  // is at column 13 but character column 11.
  int32_t characterColumn;
  // Each related location: relation, file ("" for none), line, text start.
  struct Related {
    Relation relation;
    std::string file;
    int32_t line;
    std::string textStart;
  };
  std::vector<Related> related;
  // Rows that omit it expect failure; the duplicate label, a mere warning, sets it to true.
  bool succeeded = false;
};

class CompileResultTest : public testing::TestWithParam<RecordCase> {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/veldrin-compile-result.XXXXXX";
    directory_ = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(directory_); }

  fs::path directory_;
};

TEST_P(CompileResultTest, RecordsTheDiagnosticWithItsLocations) {
  const RecordCase& c = GetParam();
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // compile. For "none/main.asm" the open fails silently as no directory "none" exists, which
  // keeps that source missing.
  for (const auto& [name, content] : c.files)
    std::ofstream(directory_ / name, std::ios::binary) << content;
  const fs::path previous = fs::current_path();
  // Makes the relative names resolve here, so records carry the short paths the rows list.
  fs::current_path(directory_);
  CompileRequest request;
  request.path = c.files.front().first.c_str();
  request.output.messages = nullptr;
  request.output.diagnostics = nullptr;
  const CompileResult result = Compile(request);
  // Restored before the first ASSERT, which could return early and leave later tests in a removed
  // directory.
  fs::current_path(previous);

  EXPECT_EQ(result.succeeded, c.succeeded);
  ASSERT_FALSE(result.diagnostics.empty());
  const DiagnosticRecord& record = result.diagnostics.front();
  EXPECT_EQ(record.severity, c.severity);
  if (!c.rule.empty()) {
    EXPECT_EQ(record.rule, c.rule);
  }
  EXPECT_EQ(record.location.path, c.file);
  EXPECT_EQ(record.location.line, c.line);
  EXPECT_EQ(record.location.column, c.column);
  EXPECT_EQ(record.location.characterColumn, c.characterColumn);
  // Must stop the test on a mismatch, since the loop indexes both lists by the same count.
  ASSERT_EQ(record.related.size(), c.related.size());
  for (size_t i = 0; i < c.related.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(record.related[i].relation, c.related[i].relation);
    EXPECT_EQ(record.related[i].location.path, c.related[i].file);
    EXPECT_EQ(record.related[i].location.line, c.related[i].line);
    // Only a prefix is compared, so an empty textStart accepts whatever text the record has.
    EXPECT_TRUE(record.related[i].text.starts_with(c.related[i].textStart))
        << record.related[i].text;
  }
}

const RecordCase kRecordCases[] = {
    {"MissingSource", {{"none/main.asm", ""}}, Severity::kError, "", "none/main.asm", 0, 0, 0, {}},
    {"EmptySource", {{"main.asm", ""}}, Severity::kError, "empty-source", "main.asm", 0, 0, 0, {}},
    {"UnparsableStatement",
     {{"main.asm", "STOP\nCITE 1 $\n"}},
     Severity::kError,
     "",
     "main.asm",
     2,
     8,
     8,
     {}},
    {"ErrorInAnIncludedFile",
     {{"main.asm", "x: CITE 1\n##<inc\\.asm.\nOUTPUT x\n"}, {"inc.asm", "STOP\n$\n"}},
     Severity::kError,
     "",
     "inc.asm",
     2,
     1,
     1,
     {{Relation::kIncludedFrom, "main.asm", 2, ""}}},
    {"UnresolvedLabel",
     {{"main.asm", "OUTPUT q\n"}},
     Severity::kError,
     "unresolved-label",
     "main.asm",
     1,
     8,
     8,
     {}},
    {"DuplicateLabelNotesTheFirstDefinition",
     {{"main.asm", "a: CITE 1\nb: CITE 2\na: CITE 3\nOUTPUT a\n"}},
     Severity::kWarning,
     "duplicate-label",
     "main.asm",
     3,
     1,
     1,
     {{Relation::kNote, "main.asm", 1, "the previous definition"}},
     true},
    {"DivisionByZero",
     {{"main.asm", "CITE ?(1/0)\n"}},
     Severity::kError,
     "division-by-zero",
     "main.asm",
     1,
     10,
     10,
     {}},
    {"ColumnAfterUtf8CountsCharacters",
     {{"main.asm", "CITE \"\xC3\xA9\xC3\xA9\" $\n"}},
     Severity::kError,
     "",
     "main.asm",
     1,
     13,
     11,
     {}},
    {"ErrorInAMacroExpansionNotesTheExpandedLine",
     {{"main.asm", "##:MOVE COPY #0, #1\nSTOP\nMOVE(a, ])\n"}},
     Severity::kError,
     "",
     "main.asm",
     3,
     1,
     1,
     {{Relation::kNote, "main.asm", 3, "after preprocessing the line reads: COPY a,  ]"}}},
};

INSTANTIATE_TEST_SUITE_P(Kinds, CompileResultTest, testing::ValuesIn(kRecordCases),
                         CaseName<RecordCase>);

}  // namespace
