// Compiles through the one compile entry from files held in memory: the
// sources are read from the overlay before the disk, the intermediate file
// stays in memory, and the directory is left exactly as it was.

#include "assembler/compile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "capture.h"
#include "machine/cell_machine.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kMain = "##<lib/inc.\nSTOP\n";
constexpr const char* kIncluded = "ADD 1, 2\nCITE 7\n";
// The included file with a statement that cannot be parsed on its line 2.
constexpr const char* kBrokenIncluded = "ADD 1, 2\n  CITE x, ]\n";

// Each test runs in a directory of its own, which is the working directory,
// with the machine cleared and the compile's text kept in scratch streams.
class CompileTest : public testing::Test {
 protected:
  void SetUp() override {
    machine.Clear();
    messages_ = std::tmpfile();
    diagnostics_ = std::tmpfile();
    ASSERT_NE(messages_, nullptr);
    ASSERT_NE(diagnostics_, nullptr);
  }
  void TearDown() override {
    std::fclose(messages_);
    std::fclose(diagnostics_);
    machine.Clear();
  }

  CompileResult CompileWith(const char* path, FileOverlay* overlay) {
    CompileRequest request;
    request.path = path;
    request.overlay = overlay;
    request.output.messages = messages_;
    request.output.diagnostics = diagnostics_;
    return Compile(request);
  }

  static void Write(const fs::path& path, const std::string& content) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  static std::vector<Cell> Cells(int32_t count) {
    return std::vector<Cell>(machine.cells, machine.cells + count);
  }

  // Everything in the directory and below it, hidden files too.
  std::vector<std::string> Tree() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(directory_))
      names.push_back(entry.path().lexically_relative(directory_).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The cells, cell count and intermediate file of a compile of `main` and
  // `included` from disk, in a directory of their own.
  struct Reference {
    std::vector<Cell> cells;
    std::string intermediate;
  };
  Reference FromDisk(const std::string& main, const std::string& included) {
    const fs::path here = fs::current_path();
    fs::create_directory("reference");
    fs::current_path("reference");
    Write("main.asm", main);
    Write("lib/inc", included);
    const CompileResult result = CompileWith("main.asm", nullptr);
    Reference reference{Cells(result.cellCount), ReadFile("main.asm,opp")};
    EXPECT_TRUE(result.succeeded);
    fs::current_path(here);
    fs::remove_all("reference");
    machine.Clear();
    return reference;
  }

  ScratchDirectory scratch_{"veldrin-compile"};
  WorkingDirectoryChange inScratch_{scratch_.path()};
  const fs::path& directory_ = scratch_.path();
  FILE* messages_ = nullptr;
  FILE* diagnostics_ = nullptr;
};

TEST_F(CompileTest, FromMemoryWritesNothing) {
  const Reference reference = FromDisk(kMain, kIncluded);
  ASSERT_EQ(reference.cells.size(), 6u);
  const std::vector<std::string> before = Tree();
  FileOverlay overlay;
  overlay.writesInMemory = true;
  overlay.Set("main.asm", kMain);
  overlay.Set("lib/inc", kIncluded);

  const CompileResult result = CompileWith("main.asm", &overlay);
  EXPECT_TRUE(result.succeeded);
  EXPECT_EQ(result.cellCount, 6);
  EXPECT_EQ(Cells(6), reference.cells);
  EXPECT_TRUE(result.diagnostics.empty());
  EXPECT_EQ(ReadBack(messages_), "");
  EXPECT_EQ(Tree(), before);
  // The intermediate file is the overlay's now, under any spelling.
  ASSERT_NE(overlay.Find("./main.asm,opp"), nullptr);
  EXPECT_EQ(*overlay.Find((directory_ / "main.asm,opp").string()), reference.intermediate);

  // A second compile replaces it, and still writes nothing.
  overlay.Set("lib/inc", "CITE 9\n");
  const CompileResult again = CompileWith("main.asm", &overlay);
  EXPECT_TRUE(again.succeeded);
  EXPECT_EQ(again.cellCount, 3);
  EXPECT_EQ(*overlay.Find("main.asm,opp"), "\nCITE 9\nSTOP\n");
  EXPECT_EQ(Tree(), before);
}

// A diagnostic in a file included from memory names that file, its line and
// column, shows its line as the overlay holds it and the include line.
TEST_F(CompileTest, DiagnosticsShowTheLinesInMemory) {
  FileOverlay overlay;
  overlay.writesInMemory = true;
  overlay.Set("main.asm", kMain);
  overlay.Set("lib/inc", kBrokenIncluded);
  // On disk the file says something else, which must not be shown.
  Write("lib/inc", "ADD 1, 2\nCITE 1, 2 ; on disk\n");
  const std::vector<std::string> before = Tree();

  const CompileResult result = CompileWith("main.asm", &overlay);
  EXPECT_FALSE(result.succeeded);
  ASSERT_EQ(result.diagnostics.size(), 1u);
  const DiagnosticRecord& record = result.diagnostics[0];
  EXPECT_EQ(record.location.path, "lib/inc");
  EXPECT_EQ(record.location.line, 2);
  EXPECT_EQ(record.location.column, 11);
  ASSERT_EQ(record.related.size(), 1u);
  EXPECT_EQ(record.related[0].relation, Relation::kIncludedFrom);
  EXPECT_EQ(record.related[0].location.path, "main.asm");
  EXPECT_EQ(record.related[0].location.line, 1);
  EXPECT_EQ(ReadBack(diagnostics_),
            "In file included from main.asm:1:\n"
            "lib/inc:2:11: error: cannot parse this statement: ']' is not an operand\n"
            "    2 |   CITE x, ]\n"
            "      |           ^\n");
  EXPECT_EQ(Tree(), before);

  // The line after preprocessing comes from the intermediate file in memory.
  overlay.Set("made.asm", "##:MOVE COPY #0, #1\nSTOP\nMOVE(a, ])\n");
  std::fclose(diagnostics_);
  diagnostics_ = std::tmpfile();
  ASSERT_NE(diagnostics_, nullptr);
  EXPECT_FALSE(CompileWith("made.asm", &overlay).succeeded);
  EXPECT_EQ(ReadBack(diagnostics_),
            "made.asm:3:1: error: cannot parse this statement: ']' is not an operand\n"
            "    3 | MOVE(a, ])\n"
            "      | ^\n"
            "made.asm:3: note: after preprocessing the line reads\n"
            "    3 | COPY a,  ]\n"
            "      |          ^\n");
  EXPECT_EQ(Tree(), before);
}

// The overlay's files shadow the disk's of the same path; an include that
// the overlay does not hold is read from disk, relative to the working
// directory.
TEST_F(CompileTest, OverlayShadowsTheDisk) {
  Write("main.asm", "CITE 1, 2, 3, 4\n");
  Write("lib/inc", kIncluded);
  const Reference reference = FromDisk(kMain, kIncluded);
  const std::vector<std::string> before = Tree();
  FileOverlay overlay;
  overlay.writesInMemory = true;
  overlay.Set("./main.asm", kMain);

  const CompileResult result = CompileWith("main.asm", &overlay);
  EXPECT_TRUE(result.succeeded);
  EXPECT_EQ(result.cellCount, 6);
  EXPECT_EQ(Cells(6), reference.cells);
  EXPECT_EQ(Tree(), before);

  // Without writesInMemory the intermediate file goes to disk as always.
  overlay.writesInMemory = false;
  machine.Clear();
  const CompileResult onDisk = CompileWith("main.asm", &overlay);
  EXPECT_TRUE(onDisk.succeeded);
  EXPECT_EQ(Cells(6), reference.cells);
  EXPECT_EQ(ReadFile("main.asm,opp"), reference.intermediate);
  EXPECT_EQ(*overlay.Find("main.asm,opp"), reference.intermediate);
}

// An include of the intermediate file is refused in memory as on disk: the
// overlay's file of that name is the one being replaced.
TEST_F(CompileTest, IntermediateFileInMemoryIsNotIncluded) {
  FileOverlay overlay;
  overlay.writesInMemory = true;
  overlay.Set("main.asm", "CITE 1\n##<main\\.asm,opp.\n");
  overlay.Set("main.asm,opp", "CITE 2\n");
  const std::vector<std::string> before = Tree();
  const CompileResult result = CompileWith("main.asm", &overlay);
  EXPECT_FALSE(result.succeeded);
  EXPECT_EQ(ReadBack(messages_), "*** ERROR, unable to open file main.asm,opp for reading");
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0].message,
            "cannot open the included file 'main.asm,opp' for reading: it is the intermediate "
            "file being replaced");
  // The lines before the failure are the new intermediate file.
  EXPECT_EQ(*overlay.Find("main.asm,opp"), "CITE 1\n");
  EXPECT_EQ(Tree(), before);
}

// A source that neither the overlay nor the disk holds leaves nothing, in
// memory or on disk; the monitor's empty intermediate file for it goes to
// the overlay.
TEST_F(CompileTest, MissingSourceInMemory) {
  FileOverlay overlay;
  overlay.writesInMemory = true;
  overlay.Set("other.asm", "STOP\n");
  const std::vector<std::string> before = Tree();
  EXPECT_FALSE(CompileWith("gone.asm", &overlay).succeeded);
  EXPECT_EQ(overlay.Find("gone.asm,opp"), nullptr);

  CompileRequest request;
  request.path = "gone.asm";
  request.overlay = &overlay;
  request.output.messages = messages_;
  request.output.diagnostics = nullptr;
  request.intermediateForMissingSource = true;
  EXPECT_FALSE(Compile(request).succeeded);
  ASSERT_NE(overlay.Find("gone.asm,opp"), nullptr);
  EXPECT_EQ(*overlay.Find("gone.asm,opp"), "");
  EXPECT_EQ(Tree(), before);
}

}  // namespace
