/*
 * Checks PathCompletions against a table of typed starts and the full list expected for each. The
 * fixture builds a small file tree and makes it the working directory, so the relative paths in
 * the table resolve there; the old directory comes back after each case.
 */
#include "shell/path_completion.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

namespace fs = std::filesystem;

struct CompletionCase {
  const char* name;
  const char* typed;
  // Compared as a whole, so order and count matter; entries keep the typed directory part, as
  // "./beta/in" gives "./beta/inner.asm".
  std::vector<std::string> completions;
};

void PrintTo(const CompletionCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case runs in a scratch directory holding two files that share a
// start, a directory with a file in it, a link to that directory, a hidden
// file and a name with a blank.
class PathCompletionTest : public testing::TestWithParam<CompletionCase> {
 protected:
  void SetUp() override {
    // Recorded before the assertion can fail, since TearDown runs even then.
    previous = fs::current_path();
    const fs::path& scratch = scratchDirectory.path();
    // With an empty path, the names below would be created in the current directory.
    ASSERT_FALSE(scratch.empty());
    fs::create_directory(scratch / "beta");
    for (const char* file :
         {"alpha.asm", "alps.inc", ".hidden", "with space.asm", "beta/inner.asm"})
      std::ofstream(scratch / file) << "CITE 1\n";
    // The target is relative to the link's own directory, not to the working directory.
    fs::create_directory_symlink("beta", scratch / "link");
    fs::current_path(scratch);
  }
  void TearDown() override { fs::current_path(previous); }

  ScratchDirectory scratchDirectory{"veldrin-completion"};
  fs::path previous;
};

TEST_P(PathCompletionTest, CompletesLikeAShell) {
  EXPECT_EQ(PathCompletions(GetParam().typed), GetParam().completions);
}

const CompletionCase kCompletionCases[] = {
    {"SharedStart", "al", {"alpha.asm", "alps.inc"}},
    {"OneFile", "alph", {"alpha.asm"}},
    {"DirectoryGetsSlash", "be", {"beta/"}},
    {"LinkToDirectoryGetsSlash", "li", {"link/"}},
    {"InsideDirectory", "beta/", {"beta/inner.asm"}},
    {"InsideDirectoryWithStart", "./beta/in", {"./beta/inner.asm"}},
    {"NothingTypedHidesDotFiles",
     "",
     {"alpha.asm", "alps.inc", "beta/", "link/", "with space.asm"}},
    {"DotShowsDotFilesButNotDotAndDotDot", ".", {".hidden"}},
    {"BlankInName", "with ", {"with space.asm"}},
    {"NoMatch", "zeta", {}},
    {"MissingDirectory", "gamma/a", {}},
    {"FileIsNoDirectory", "alpha.asm/", {}},
};

INSTANTIATE_TEST_SUITE_P(Paths, PathCompletionTest, testing::ValuesIn(kCompletionCases),
                         CaseName<CompletionCase>);

}  // namespace
