// An output file takes its name in one step at Close, whatever was put at
// the name while it was written, and nothing but the name changes.

#include "foundation/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

TEST(OutputFileTest, CloseReplacesWhatWasPutAtTheNameMeanwhile) {
  const struct {
    const char* what;
    void (*put)(const fs::path& name, const fs::path& other);
    bool named;  // whether Close gives the file the name
  } cases[] = {
      {"nothing", [](const fs::path&, const fs::path&) {}, true},
      {"a regular file",
       [](const fs::path& name, const fs::path&) { std::ofstream(name) << "old\n"; }, true},
      {"a link to another file",
       [](const fs::path& name, const fs::path& other) { fs::create_symlink(other, name); }, true},
      {"a hard link to another file",
       [](const fs::path& name, const fs::path& other) { fs::create_hard_link(other, name); },
       true},
      {"an empty directory",
       [](const fs::path& name, const fs::path&) { fs::create_directory(name); }, false},
      {"a directory with a file",
       [](const fs::path& name, const fs::path&) {
         fs::create_directory(name);
         std::ofstream(name / "inside") << "kept\n";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path directory = fs::path(::testing::TempDir()) / "output_file_test";
    fs::remove_all(directory);
    fs::create_directories(directory);
    const fs::path name = directory / "out";
    const fs::path other = directory / "other";
    std::ofstream(other) << "other\n";

    {
      OutputFile file;
      ASSERT_TRUE(file.Create(name.c_str()));
      ASSERT_TRUE(file.Write("new text\n", 9));
      c.put(name, other);
      EXPECT_EQ(file.Close(), c.named);
      if (c.named) {
        char back[9];
        EXPECT_TRUE(file.ReadBack(back));
        EXPECT_EQ(std::string(back, 9), "new text\n");
      }
    }

    EXPECT_EQ(ReadFile(other), "other\n");
    if (c.named) {
      struct stat status;
      ASSERT_EQ(lstat(name.c_str(), &status), 0);
      EXPECT_TRUE(S_ISREG(status.st_mode));
      EXPECT_EQ(ReadFile(name), "new text\n");
    } else {
      EXPECT_TRUE(fs::is_directory(name));
      if (fs::exists(name / "inside")) {
        EXPECT_EQ(ReadFile(name / "inside"), "kept\n");
      }
    }
    // Nothing is left beside the name once the file is done with.
    EXPECT_EQ(Names(directory), (std::vector<std::string>{"other", "out"}));
    fs::remove_all(directory);
  }
}

// A file large enough to be read back in two halves comes back byte for
// byte, one that another writer shortened or grew does not pass, and the
// files it replaced are gone.
TEST(OutputFileTest, ReadBackIsExactAtAnySize) {
  const fs::path directory = fs::path(::testing::TempDir()) / "output_file_read_back";
  fs::remove_all(directory);
  fs::create_directories(directory);
  {
    // One file object for every size: each Create replaces the file that the
    // one before named.
    OutputFile file;
    for (const int64_t size : {int64_t{1}, OutputFile::kReadInTwoFrom - 1,
                               OutputFile::kReadInTwoFrom + 4097, 3 * OutputFile::kReadInTwoFrom}) {
      SCOPED_TRACE(size);
      std::string bytes(static_cast<size_t>(size), '\0');
      for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 2654435761u >> 24);
      const fs::path name = directory / "out";
      ASSERT_TRUE(file.Create(name.c_str()));
      ASSERT_TRUE(file.Write(bytes.data(), bytes.size()));
      ASSERT_TRUE(file.Close());
      std::string back(bytes.size(), 'x');
      ASSERT_TRUE(file.ReadBack(back.data()));
      EXPECT_TRUE(back == bytes);

      for (const int64_t changed : {size - 1, size + 1}) {
        fs::resize_file(name, static_cast<uintmax_t>(changed));
        EXPECT_FALSE(file.ReadBack(back.data())) << changed;
      }
    }
  }
  EXPECT_EQ(Names(directory), std::vector<std::string>{"out"});
  fs::remove_all(directory);
}

}  // namespace
