// The monitor at the limits of its store, its line areas and its nesting, on
// big generated inputs: each test runs the built monitor in a scratch
// directory and compares what it prints.
//
// Usage: stress_tests [gtest flags] MONITOR

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "monitor_session.h"

namespace {

// A source of 100 MiB, nearly all comment lines, streams through the
// preprocessor and is loaded whole once: the compile stays within three times
// the file's size.
TEST_F(StressTest, HundredMebibyteSourceCompilesInBoundedMemory) {
  constexpr size_t kSize = size_t{100} << 20;
  const std::string comment = "; " + std::string(97, 'c') + "\n";  // 100 bytes
  const std::string code = "ADD 5, 6\n";
  size_t statements = 0;
  {
    std::ofstream out(dir_ / "big.asm", std::ios::binary);
    std::string block;
    for (int i = 0; i < 99; ++i)
      block += comment;
    block += code;
    size_t written = 0;
    while (written + block.size() <= kSize) {
      out << block;
      written += block.size();
      ++statements;
    }
    out << std::string(kSize - written - 1, ' ') << '\n';
    ASSERT_TRUE(out.good());
  }
  ASSERT_EQ(std::filesystem::file_size(dir_ / "big.asm"), kSize);

  const Session session = Run("Cbig.asm\nM0:3\n");
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(session.out, Transcript({"Code uses " + std::to_string(3 * statements) + " cells\n",
                                     "4, 5, 6, \n"}));
  EXPECT_EQ(std::filesystem::file_size(dir_ / "big.asm,opp"), kSize);
  const long limitKb = static_cast<long>(3 * kSize / 1024);
  std::printf("peak memory of the 100 MiB compile: %ld KiB (limit %ld KiB)\n", session.maxRssKb,
              limitKb);
  RecordProperty("peak_rss_kib", std::to_string(session.maxRssKb));
  EXPECT_GT(session.maxRssKb, 0);
  EXPECT_LE(session.maxRssKb, limitKb);
}

// 40000 labelled cells and 34000 references fill 131000 cells; the exact
// capacity fits and one cell more does not.
TEST_F(StressTest, StoreFullOfLabelsAndReferences) {
  constexpr int kLabels = 40000;
  constexpr int kAdds = 17000;
  std::string program;
  for (int i = 0; i < kLabels; ++i) {
    program += "l" + std::to_string(i) + ": CITE " + std::to_string(i) + "\n";
  }
  auto first = [](int i) { return static_cast<int>((int64_t{i} * 7919) % kLabels); };
  auto second = [](int i) { return static_cast<int>((int64_t{i} * 104729) % kLabels); };
  for (int i = 0; i < kAdds; ++i) {
    program += "ADD l" + std::to_string(first(i)) + ", L" + std::to_string(second(i)) + "\n";
  }
  Write("labels.asm", program);
  Write("exact.asm", Repeat("CITE 0\n", kCapacity / 2));
  Write("over.asm", Repeat("CITE 0\n", kCapacity / 2) + "STOP\n");

  // A plain reference to the label on cell 2k stands for cell 2k + 1.
  const int last = kAdds - 1;
  const std::string lastAdd = "4, " + std::to_string(2 * first(last) + 1) + ", " +
                              std::to_string(2 * second(last) + 1) + ", \n";
  const Session session =
      Run("Clabels.asm\nM0:4\nM80000:3\nM130997:3\nG\nCexact.asm\nZ\nCover.asm\nM131070:2\n");
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(session.out,
            Transcript({"Code uses 131000 cells\n", "1, 0, 1, 1, \n", "4, 1, 1, \n", lastAdd,
                        "\r\n", "Code uses 131072 cells\n", "",
                        "*** ERROR, program does not fit in 131072 cells\n", "1, 0, \n"}));
}

// The line areas hold 10239 characters: an expansion to exactly that many
// passes, one more fails.
TEST_F(StressTest, ExpansionUpToTheLineLimit) {
  constexpr size_t kLimit = 10239;
  // Two expansions of a 5000-character comment, then plain text up to the
  // wanted length.
  const std::string body = ";" + std::string(4999, 'x');
  const std::string fits = "X()X()" + std::string(kLimit - 2 * body.size(), 'y');
  Write("fits.asm", "##:X " + body + "\n" + fits + "\n");
  Write("over.asm", "##:X " + body + "\n" + fits + "y\n");

  const Session session = Run("Cfits.asm\nCover.asm\n");
  EXPECT_EQ(session.out, Transcript({"Code uses 0 cells\n",
                                     "*** ERROR, line too long after macro expansion in line 2."}));
  const std::string expanded = body + body + std::string(kLimit - 2 * body.size(), 'y');
  ASSERT_EQ(expanded.size(), kLimit);
  EXPECT_EQ(ReadFile(dir_ / "fits.asm,opp"), "\n" + expanded + "\n");
}

// Nesting of files, endless inclusion and endless expansion.
TEST_F(StressTest, NestingLimits) {
  // Chains of files: "main" includes n1, n1 includes n2, and so on; each file
  // has a comment line before its include, so the failing line is line 2.
  auto chain = [&](const std::string& prefix, int files) {
    Write(prefix, "; main\n##<" + prefix + "1\n");
    for (int k = 1; k < files; ++k) {
      const std::string next = k + 1 < files ? "##<" + prefix + std::to_string(k + 1) + "\n"
                                             : "CITE " + std::to_string(k) + "\n";
      Write(prefix + std::to_string(k), "; file " + std::to_string(k) + "\n" + next);
    }
  };
  chain("a", 64);  // the source and 63 includes
  chain("b", 65);
  Write("self", "; includes itself\n##<self\n");
  Write("endless", "##:R R()\nR()\n");
  Write("mutual", "##:P Q()\n##:Q P()\nCITE 1\nP()\n");

  const Session session = Run("Ca\nM0:2\nCb\nCself\nCendless\nCmutual\n");
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(session.out, Transcript({"Code uses 2 cells\n", "1, 63, \n",
                                     "*** ERROR, includes nested too deeply in line 2.",
                                     "*** ERROR, includes nested too deeply in line 2.",
                                     "*** ERROR, too many macro expansions in line 2.",
                                     "*** ERROR, too many macro expansions in line 4."}));
}

// A run that fills the store with COPY instructions, each copying the whole
// store onto itself: the first COPY replicates the template at cell 8 up to
// the last cell, and then 32766 copies of 131072 cells each run off the end.
TEST_F(StressTest, StoreFullOfWholeStoreCopies) {
  Write("copies.asm",
        "CITE 131072\n"     // cell 1: the count of the whole store
        "CITE 131060\n"     // cell 3: the cells from 12 to the end
        "COPY 8, 12, 3\n"   // repeats cells 8 to 11 through the rest
        "COPY 0, 0, 1\n");  // the template
  std::string trace = "  0: cite 131072\n  2: cite 131060\n  4: Copy 131060 cells from 8 to 12\n";
  int copies = 0;
  for (int ip = 8; ip < kCapacity; ip += 4, ++copies) {
    char line[64];
    std::snprintf(line, sizeof line, "%3d: Copy 131072 cells from 0 to 0\n", ip);
    trace += line;
  }
  ASSERT_EQ(copies, 32766);
  trace += "*** ERROR, RAN OUT OF MEMORY\n";

  const Session session = Run("Ccopies.asm\nG\nM131064:8\nD\nG\n");
  EXPECT_EQ(session.status, 0);
  EXPECT_EQ(session.out, Transcript({"Code uses 12 cells\n", "*** ERROR, RAN OUT OF MEMORY\n",
                                     "2, 0, 0, 1, 2, 0, 0, 1, \n", "Debug mode on\n", trace}));
}

// M and U over ranges that leave the store at either end or overflow 32 bits.
TEST_F(StressTest, RangesBeyondTheStore) {
  const std::string allCells = Repeat("0, ", kCapacity);
  std::string allStops;
  for (int p = 0; p < kCapacity; ++p) {
    char line[32];
    std::snprintf(line, sizeof line, "%5d: STOP\n", p);
    allStops += line;
  }
  const struct {
    const char* command;
    std::string output;
  } cases[] = {
      {"M0:2147483647", allCells + "\n*** ERROR, RAN OUT OF MEMORY\n"},
      {"M-2147483648:2147483647", "\n*** ERROR, CELL -2147483648 OUTSIDE MEMORY\n"},
      {"M-99999999999:2", "\n*** ERROR, CELL -2147483648 OUTSIDE MEMORY\n"},
      {"M2147483647:2147483647", "\n*** ERROR, RAN OUT OF MEMORY\n"},
      {"M131071:2", "0, \n*** ERROR, RAN OUT OF MEMORY\n"},
      {"U-5:10", "*** ERROR, CELL -5 OUTSIDE MEMORY\n"},
      {"U0:2147483647", allStops + "*** ERROR, RAN OUT OF MEMORY\n"},
      {"U2147483647:2147483647", "*** ERROR, RAN OUT OF MEMORY\n"},
      {"U-2147483648:2147483647", "*** ERROR, CELL -2147483648 OUTSIDE MEMORY\n"},
  };
  for (const auto& c : cases) {
    const Session session = Run(std::string(c.command) + "\n");
    EXPECT_EQ(session.status, 0) << c.command;
    const std::string expected = Transcript({c.output});
    // The long outputs are shown only around their first difference.
    const size_t at =
        std::mismatch(session.out.begin(), session.out.end(), expected.begin(), expected.end())
            .first -
        session.out.begin();
    EXPECT_TRUE(session.out == expected)
        << c.command << ": " << session.out.size() << " bytes instead of " << expected.size()
        << ", first difference at byte " << at << ": got \"" << session.out.substr(at, 60)
        << "\", expected \"" << expected.substr(at, 60) << "\"";
  }
}

// A session of many compiles, failing ones included at every stage, leaves no
// memory behind: in the sanitizer build, LeakSanitizer reports at the exit.
TEST_F(StressTest, ManyCompilesLeakNothing) {
  const struct {
    const char* name;
    const char* source;
    const char* output;
  } sources[] = {
      {"good", "##:OUT << #0\nOUT(c)\n##~.~VELDRIN_STRESS_UNSET\nc: CITE 'x'\n##.\n##<inc\n",
       "Code uses 7 cells\n"},
      {"inc", "ADD c, c\n", "*** ERROR, unable to resolve label c\n"},
      {"expr", "CITE ?(1/0)\n", "*** ERROR, unable to resolve expression 1/0\n"},
      {"parse", "ADD 1,\n", ""},
      {"empty", "", ""},
      {"directive", "##a\n", "*** ERROR, unknown preprocessor directive \"##a\" in line 1."},
      {"macro", "##:NAME\n", "*** ERROR, invalid syntax for macro NAME"},
      {"condition", "##~x\n", "*** ERROR, invalid syntax for conditional compilation statement ~x"},
      {"args", "##:G #1\nG()\nSTOP\n",
       "*** ERROR, not enough arguments for macro #1Code uses 1 cells\n"},
      {"self", "##<self\n", "*** ERROR, includes nested too deeply in line 1."},
      {"endless", "##:R R()\nR()\n", "*** ERROR, too many macro expansions in line 2."},
      {"long", "##:W #0#0\nW(W(W(W(W(W(W(W(W(W(W(W(W(W(abc))))))))))))))\n",
       "*** ERROR, line too long after macro expansion in line 2."},
      {"missing_include", "##<nowhere\n", "*** ERROR, unable to open file nowhere for reading"},
  };
  std::string commands;
  std::string expected(kBanner);
  for (const auto& s : sources)
    Write(s.name, s.source);
  for (int round = 0; round < 20; ++round) {
    for (const auto& s : sources) {
      commands += "C" + std::string(s.name) + "\n";
      expected += std::string(kPrompt) + s.output;
    }
    commands += "Cmissing\nG\n";
    expected += std::string(kPrompt) + "*** ERROR, unable to open file missing for reading";
    expected += std::string(kPrompt) + "\r\n";
  }
  expected += kPrompt;

  const char* inherited = std::getenv("ASAN_OPTIONS");
  const std::string options =
      std::string(inherited != nullptr ? inherited : "") + ":detect_leaks=1:exitcode=23";
  const Session session = Run(commands, options.c_str());
  EXPECT_EQ(session.status, 0) << session.err;
  // The failed compiles write their diagnostics there; nothing else may.
  EXPECT_EQ(session.err.find("Sanitizer"), std::string::npos) << session.err;
  EXPECT_EQ(session.err.find("runtime error"), std::string::npos) << session.err;
  EXPECT_EQ(session.out, expected);
}

}  // namespace

std::string monitorPath;

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // The monitor runs in a scratch directory: keep its path valid there.
  if (argc > 1) monitorPath = std::filesystem::absolute(argv[1]).string();
  return RUN_ALL_TESTS();
}
