// Files held in memory stand in for the disk's files of the same path: found
// under any spelling of the path, read through the same interface as a file
// on disk, and written without touching the disk.

#include "foundation/file_overlay.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/input_file.h"
#include "foundation/output_file.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;

struct NormalisedCase {
  const char* name;
  const char* path;
  // Relative to the working directory unless it starts with "/".
  const char* expected;
};

class NormalisedTest : public testing::TestWithParam<NormalisedCase> {};

TEST_P(NormalisedTest, IsAbsoluteAndLexical) {
  const NormalisedCase& c = GetParam();
  const std::string cwd = fs::current_path().string();
  std::string expected = c.expected;
  if (!expected.starts_with('/')) expected = expected.empty() ? cwd : cwd + "/" + expected;
  EXPECT_EQ(FileOverlay::Normalised(c.path), expected);
}

const NormalisedCase kNormalisedCases[] = {
    {"Relative", "a.asm", "a.asm"},
    {"DotPrefix", "./a.asm", "a.asm"},
    {"DotsInside", "lib/./x/.", "lib/x"},
    {"DoubleSlashes", "lib//x///y", "lib/x/y"},
    {"TrailingSlash", "lib/", "lib"},
    {"ParentInside", "lib/../a.asm", "a.asm"},
    {"Empty", "", ""},
    {"Absolute", "/x/y/z", "/x/y/z"},
    {"AbsoluteWithEverything", "//x/./y//../z/", "/x/z"},
    {"ParentPastRoot", "/../../x", "/x"},
    {"Root", "/", "/"},
    {"OnlyParents", "/x/..", "/"},
    // A comma or a dot in a name is part of it.
    {"IntermediateName", "./a.asm,opp", "a.asm,opp"},
    {"DotsInAName", "a/..b/.c", "a/..b/.c"},
};
INSTANTIATE_TEST_SUITE_P(Paths, NormalisedTest, testing::ValuesIn(kNormalisedCases),
                         CaseName<NormalisedCase>);

TEST(FileOverlayTest, AnySpellingOfAPathIsOneFile) {
  FileOverlay overlay;
  EXPECT_EQ(overlay.Find("a.asm"), nullptr);
  overlay.Set("./lib/../a.asm", "first");
  const std::string absolute = (fs::current_path() / "a.asm").string();
  for (const std::string& spelling : {std::string("a.asm"), std::string(".//a.asm"), absolute}) {
    ASSERT_NE(overlay.Find(spelling), nullptr) << spelling;
    EXPECT_EQ(*overlay.Find(spelling), "first") << spelling;
  }
  overlay.Set(absolute, std::string("second\0with a NUL", 17));
  EXPECT_EQ(*overlay.Find("a.asm"), std::string("second\0with a NUL", 17));
  EXPECT_EQ(overlay.Find("b.asm"), nullptr);
  overlay.Remove("./a.asm");
  EXPECT_EQ(overlay.Find("a.asm"), nullptr);
}

// What a reader holds stays as it was when the overlay's file is replaced or
// removed, and tells itself apart from the new file and from every file on
// disk.
TEST(FileOverlayTest, SharedFilesOutliveTheirReplacement) {
  FileOverlay overlay;
  overlay.Set("a.asm", "old");
  const std::shared_ptr<const std::string> held = overlay.Share("a.asm");
  const file_system::FileIdentity oldIdentity = FileOverlay::IdentityOf(*held);
  overlay.Set("a.asm", "new");
  overlay.Remove("b.asm");
  EXPECT_EQ(*held, "old");
  EXPECT_NE(FileOverlay::IdentityOf(*overlay.Share("a.asm")), oldIdentity);
  EXPECT_EQ(FileOverlay::IdentityOf(*overlay.Share("a.asm")),
            FileOverlay::IdentityOf(*overlay.Share("./a.asm")));
  overlay.Remove("a.asm");
  EXPECT_EQ(*held, "old");

  file_system::FileIdentity disk = oldIdentity;
  disk.inMemory = false;
  EXPECT_NE(oldIdentity, disk);
}

// Runs each test in a directory of its own, which is the working directory.
class OverlayFilesTest : public testing::Test {
 protected:
  ScratchDirectory scratch_{"veldrin-overlay"};
  WorkingDirectoryChange inScratch_{scratch_.path()};
  const fs::path& directory_ = scratch_.path();
};

// Everything InputFile gives, in the order a reader asks: pieces of at most
// 7 bytes, then one Get and Unget, a peek and a skip, in turns.
std::vector<std::string> ReadAll(InputFile& file) {
  std::vector<std::string> seen;
  for (int turn = 0; turn < 1000; ++turn) {
    char piece[8];
    const bool any = file.ReadPiece(piece, sizeof piece);
    seen.push_back(any ? "piece " + std::string(piece) : "no piece");
    const int next = file.Get();
    seen.push_back("get " + std::to_string(next));
    if (next >= 0) file.Unget();
    const char* bytes = nullptr;
    size_t count = 0;
    if (!file.PeekBlock(&bytes, &count)) {
      seen.push_back("end");
      break;
    }
    const size_t skipped = count < 3 ? count : 3;
    seen.push_back("skip " + std::string(bytes, skipped));
    file.Skip(skipped);
  }
  return seen;
}

// A file in memory reads exactly as the same bytes on disk.
TEST_F(OverlayFilesTest, InputFromMemoryReadsAsFromDisk) {
  const std::string contents[] = {
      "",
      "one line\n",
      "no line feed at the end",
      "crlf\r\nlines\r\n",
      "a line longer than a piece\nshort\n\n\nx",
      std::string("a NUL\0inside\n", 13),
      Repeat("0123456789", 1000),
  };
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.substr(0, 30));
    std::ofstream("disk", std::ios::binary) << content;
    FileOverlay overlay;
    overlay.Set("memory", content);
    InputFile disk;
    InputFile memory;
    ASSERT_TRUE(disk.Open("disk"));
    ASSERT_TRUE(memory.Open("memory", &overlay));
    EXPECT_TRUE(memory.identity.inMemory);
    EXPECT_FALSE(disk.identity.inMemory);
    EXPECT_EQ(ReadAll(memory), ReadAll(disk));
    EXPECT_FALSE(memory.failed);
  }
}

// The overlay's file shadows the disk's of the same path; one it does not
// hold is read from disk, and without the overlay the disk is all there is.
TEST_F(OverlayFilesTest, InputPrefersTheOverlay) {
  fs::create_directory("lib");
  std::ofstream("lib/a") << "disk a";
  std::ofstream("b") << "disk b";
  FileOverlay overlay;
  overlay.Set("lib/a", "memory a");
  const auto read = [](const char* path, const FileOverlay* from) {
    InputFile file;
    if (!file.Open(path, from)) return std::string("cannot open");
    const char* bytes = nullptr;
    size_t count = 0;
    return file.PeekBlock(&bytes, &count) ? std::string(bytes, count) : std::string();
  };
  EXPECT_EQ(read("./lib/a", &overlay), "memory a");
  EXPECT_EQ(read("lib/a", nullptr), "disk a");
  EXPECT_EQ(read("b", &overlay), "disk b");
  EXPECT_EQ(read("c", &overlay), "cannot open");
  overlay.Remove("lib/a");
  EXPECT_EQ(read("lib/a", &overlay), "disk a");
}

// An output file in memory goes into the overlay at Close, leaves the
// directory as it was, and reads back as written; without writesInMemory
// the overlay changes nothing and the file is written to disk.
TEST_F(OverlayFilesTest, OutputInMemoryTouchesNoDisk) {
  std::ofstream("out") << "on disk before\n";
  const std::vector<std::string> before = Names(directory_);
  FileOverlay overlay;
  overlay.writesInMemory = true;
  const std::string text = Repeat("line of output\n", 10000);
  {
    OutputFile file;
    ASSERT_TRUE(file.Create("out", &overlay));
    EXPECT_TRUE(file.identity.inMemory);
    for (size_t at = 0; at < text.size(); at += 15)
      ASSERT_TRUE(file.Write(text.data() + at, 15));
    EXPECT_EQ(overlay.Find("out"), nullptr);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(file.size(), static_cast<int64_t>(text.size()));
    std::string back(text.size(), '\0');
    ASSERT_TRUE(file.ReadBack(back.data()));
    EXPECT_EQ(back, text);
    // The overlay holds the very file, not a copy.
    ASSERT_NE(overlay.Find("out"), nullptr);
    EXPECT_EQ(FileOverlay::IdentityOf(*overlay.Find("out")), file.identity);
    overlay.Set("out", "replaced");
    ASSERT_TRUE(file.ReadBack(back.data()));
    EXPECT_EQ(back, text);
  }
  EXPECT_EQ(Names(directory_), before);
  EXPECT_EQ(ReadFile("out"), "on disk before\n");

  overlay.writesInMemory = false;
  OutputFile file;
  ASSERT_TRUE(file.Create("out", &overlay));
  ASSERT_TRUE(file.Write("to disk\n", 8));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(ReadFile("out"), "to disk\n");
  EXPECT_EQ(*overlay.Find("out"), "replaced");
}

// The file that an output in memory replaces is what a reader of the name
// sees meanwhile: the overlay's, else the disk's, else none.
TEST_F(OverlayFilesTest, OutputInMemoryKnowsWhatItReplaces) {
  FileOverlay overlay;
  overlay.writesInMemory = true;
  OutputFile file;
  ASSERT_TRUE(file.Create("out", &overlay));
  EXPECT_EQ(file.replaced, file_system::FileIdentity{});

  std::ofstream("out") << "disk\n";
  InputFile reader;
  ASSERT_TRUE(file.Create("out", &overlay));
  ASSERT_TRUE(reader.Open("out", &overlay));
  EXPECT_EQ(file.replaced, reader.identity);
  EXPECT_NE(file.identity, reader.identity);

  overlay.Set("./out", "memory\n");
  ASSERT_TRUE(file.Create("out", &overlay));
  ASSERT_TRUE(reader.Open("out", &overlay));
  EXPECT_EQ(file.replaced, reader.identity);
  EXPECT_TRUE(reader.identity.inMemory);
  EXPECT_NE(file.identity, reader.identity);
  ASSERT_TRUE(file.Close());
  // The new file takes the name: a reader now opens it.
  ASSERT_TRUE(reader.Open("out", &overlay));
  EXPECT_EQ(reader.identity, file.identity);
}

}  // namespace
