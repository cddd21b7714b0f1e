// The monitor against files and surroundings that a careless or hostile user
// can give it: links where the intermediate file goes, files that block,
// inputs that expand without end, compiles that race, failing reads and
// writes, too little memory, closed descriptors and outputs that fail.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "monitor_session.h"

namespace {

namespace fs = std::filesystem;

bool IsRegularFile(const fs::path& path) {
  struct stat status;
  return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// A compile writes its intermediate file as a file of its own, whatever the
// name held: a link to the source, a hard link to it, or a link elsewhere is
// replaced, and what it led to keeps its content.
TEST_F(StressTest, IntermediateNamesThatAreLinksAreReplaced) {
  const std::string source = "ADD 1, 2 ; three cells\n";
  const std::string other = "someone else's file\n";
  const struct {
    const char* what;
    void (*link)(const fs::path& source, const fs::path& intermediate, const fs::path& other);
  } cases[] = {
      {"a symbolic link to the source",
       [](const fs::path& s, const fs::path& i, const fs::path&) { fs::create_symlink(s, i); }},
      {"a hard link to the source",
       [](const fs::path& s, const fs::path& i, const fs::path&) { fs::create_hard_link(s, i); }},
      {"a symbolic link elsewhere",
       [](const fs::path&, const fs::path& i, const fs::path& o) { fs::create_symlink(o, i); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& name : Names(dir_))
      fs::remove(dir_ / name);
    Write("p.asm", source);
    Write("other.txt", other);
    c.link(dir_ / "p.asm", dir_ / "p.asm,opp", dir_ / "other.txt");

    const Session session = Run("Cp.asm\nCp.asm\n");
    EXPECT_EQ(session.out, Transcript({"Code uses 3 cells\n", "Code uses 3 cells\n"}));
    EXPECT_EQ(ReadFile(dir_ / "p.asm"), source);
    EXPECT_EQ(ReadFile(dir_ / "other.txt"), other);
    EXPECT_TRUE(IsRegularFile(dir_ / "p.asm,opp"));
    EXPECT_EQ(ReadFile(dir_ / "p.asm,opp"), "ADD 1, 2 ; three cells\n");
    // Nothing is left beside it.
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"other.txt", "p.asm", "p.asm,opp",
                                                     "session.err", "session.in", "session.out"}));
  }
}

// FIFOs and devices fail at once with the messages for files that cannot be
// opened, as a source, as an include and as the intermediate name, instead of
// waiting for a writer that never comes.
TEST_F(StressTest, BlockingFilesFailInsteadOfHanging) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir_ / "x.asm,opp").c_str(), 0600), 0);
  Write("inc.asm", "STOP\n##<fifo.\n");
  Write("x.asm", "STOP\n");
  fs::create_symlink("/dev/kmsg", dir_ / "log");

  const auto start = std::chrono::steady_clock::now();
  const Session session =
      Finish(Start("Cfifo\nCinc.asm\nCx.asm\nClog\n", "session", nullptr, nullptr, /*seconds=*/30));
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(session.status, 0) << "ended by signal " << session.signal;
  EXPECT_EQ(session.out, Transcript({"*** ERROR, unable to open file fifo for reading",
                                     "*** ERROR, unable to open file fifo for reading",
                                     "*** ERROR, unable to open file x.asm,opp for writing",
                                     "*** ERROR, unable to open file log for reading"}));
  EXPECT_LT(took.count(), 20.0);
  // The FIFO at the intermediate name is left as it was.
  struct stat status;
  ASSERT_EQ(lstat((dir_ / "x.asm,opp").c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// 41 files that each include the next one twice would make 2^40 visits; the
// compile stops at its bound on files opened, within seconds.
TEST_F(StressTest, IncludeTreeThatDoublesEndsWithinSeconds) {
  for (int level = 0; level < 40; ++level) {
    const std::string next = "##<f" + std::to_string(level + 1) + "\n";
    Write("f" + std::to_string(level), next + next);
  }
  Write("f40", "CITE 1\n");
  const auto start = std::chrono::steady_clock::now();
  const Session session = Run("Cf0\n");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(session.out, Transcript({"*** ERROR, too many files included in line 1."}));
  EXPECT_NE(session.err.find("more than 100000 files are opened in one compile"), std::string::npos)
      << session.err;
  EXPECT_LT(took.count(), 60.0);
  EXPECT_LT(fs::file_size(dir_ / "f0,opp"), 10u << 20);
}

// Two monitors compiling one source at the same time each read back the file
// that they wrote: neither reports a count of cells that is not the program's.
TEST_F(StressTest, RacingCompilesReportWholePrograms) {
  Write("p.asm", Repeat("CITE 7\n", 50000));
  const std::string commands = Repeat("Cp.asm\n", 20);
  const pid_t first = Start(commands, "first");
  const pid_t second = Start(commands, "second");
  const Session one = Finish(first, "first");
  const Session two = Finish(second, "second");
  std::string expected(kBanner);
  for (int i = 0; i < 20; ++i)
    expected += std::string(kPrompt) + "Code uses 100000 cells\n";
  expected += kPrompt;
  EXPECT_EQ(one.out, expected);
  EXPECT_EQ(two.out, expected);
  EXPECT_EQ(fs::file_size(dir_ / "p.asm,opp"), 350000u);
}

// The ordinal, among the calls of `call` that strace logged in `log`, of the
// `nth` call on the descriptor that the first openat of `name` returned (of
// a name that begins with it, with `prefix`); 0 when there is none.
int CallOrdinal(const std::string& log, const std::string& call, const std::string& name,
                bool prefix, int nth) {
  std::istringstream lines(log);
  std::string line;
  int ordinal = 0;
  long descriptor = -1;
  while (std::getline(lines, line)) {
    if (descriptor < 0 && line.rfind("openat(", 0) == 0) {
      const size_t open = line.find('"');
      const size_t close = line.find('"', open + 1);
      const size_t result = line.rfind(" = ");
      if (open == std::string::npos || close == std::string::npos || result == std::string::npos)
        continue;
      const std::string opened = line.substr(open + 1, close - open - 1);
      if (prefix ? opened.rfind(name, 0) == 0 : opened == name)
        descriptor = std::strtol(line.c_str() + result + 3, nullptr, 10);
    } else if (line.rfind(call + "(", 0) == 0) {
      ++ordinal;
      if (descriptor >= 0 &&
          std::strtol(line.c_str() + call.size() + 1, nullptr, 10) == descriptor && --nth == 0) {
        return ordinal;
      }
    }
  }
  return 0;
}

// A read that fails part way through a source, or while the compile reads its
// intermediate file back, fails the compile instead of passing for a short
// program. strace injects the errors, where it is installed and may trace.
TEST_F(StressTest, ReadErrorsFailTheCompile) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace is not installed or may not trace here";
  }
  // 5 MB, read in several blocks.
  Write("big.asm", Repeat("CITE 1 ; " + std::string(90, 'c') + "\n", 50000));
  const struct {
    const char* call;
    const char* file;
    bool prefix;
    int nth;
    std::string printed;
  } cases[] = {
      {"read", "big.asm", false, 3, "*** ERROR, unable to read file big.asm"},
      {"pread64", ".big.asm,opp.", true, 1, "ERROR, unable to read file big.asm,opp\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    // A first run finds which call to fail, a second one fails it.
    const std::string log = (dir_ / "trace.log").string();
    wrapper_ = {"strace", "-qq", "-o", log, "-e", "trace=openat,read,pread64"};
    Session session = Run("Cbig.asm\n");
    ASSERT_EQ(session.out, Transcript({"Code uses 100000 cells\n"}));
    const int ordinal = CallOrdinal(ReadFile(log), c.call, c.file, c.prefix, c.nth);
    ASSERT_GT(ordinal, 0) << ReadFile(log).substr(0, 2000);
    wrapper_ = {
        "strace", "-qq",
        "-o",     "/dev/null",
        "-e",     "trace=" + std::string(c.call),
        "-e",     "inject=" + std::string(c.call) + ":error=EIO:when=" + std::to_string(ordinal)};
    session = Run("Cbig.asm\n");
    wrapper_.clear();
    EXPECT_EQ(session.out, Transcript({c.printed}));
  }
}

// A line whose body refers 1500 times to argument 2500 of a 3500-argument
// invocation costs microseconds, not seconds.
TEST_F(StressTest, ArgumentReferencesCostTheSameForAnyNumberOfArguments) {
  const std::string invocation = "M(" + std::string(3499, ',') + ")\n";
  Write("p.asm", "##:M " + Repeat("#2500", 1500) + "\n" + Repeat(invocation, 100) + "STOP\n");
  const auto start = std::chrono::steady_clock::now();
  const Session session = Run("Cp.asm\n");
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(session.out, Transcript({"Code uses 1 cells\n"}));
  EXPECT_LT(took.count(), 1.0);
}

// 100000 lines each define a macro with a 5000-character name, 500 MB of
// macro text from a 700 KB source: the compile stops at the budget of
// 256 MiB and its memory stays near it.
TEST_F(StressTest, MacroTextStaysWithinItsBudget) {
  std::string source = "##:D ##,##:" + std::string(5000, 'n') + "#0 x\n";
  for (int i = 0; i < 100000; ++i)
    source += "D(" + std::to_string(i) + ")\n";
  Write("p.asm", source);
  const Session session = Run("Cp.asm\n");
  const std::string stopped =
      std::string(kBanner) + std::string(kPrompt) + "*** ERROR, too much macro text in line ";
  ASSERT_EQ(session.out.rfind(stopped, 0), 0u) << session.out.substr(0, 300);
  const std::string rest = session.out.substr(stopped.size());
  ASSERT_EQ(rest.substr(rest.find('.')), ".:) ") << rest;
  // 256 MiB hold the names of about 53000 macros.
  EXPECT_NEAR(std::stod(rest), 53000.0, 1000.0);
  std::printf("peak memory of the macro budget: %ld KiB\n", session.maxRssKb);
  EXPECT_LT(session.maxRssKb, 600L << 10);
}

// Under any limit on the address space the monitor either compiles or says
// "out of memory"; it never aborts.
TEST_F(StressTest, TooLittleMemoryNeverAborts) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
  // 100000 invocations that each define a macro: the index grows with them.
  std::string source = "##:D ##,##:m#0 #0\n";
  for (int i = 0; i < 99000; ++i)
    source += "D(" + std::to_string(i) + ")\n";
  source += "STOP\n";
  Write("p.asm", source);
  int compiled = 0;
  int outOfMemory = 0;
  for (rlim_t megabytes = 8; megabytes <= 160; megabytes += 8) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    const rlim_t bytes = megabytes << 20;
    const Session session = Run("Cp.asm\nCp.asm\n", nullptr, [bytes] {
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(session.signal, 0) << session.err;
    // Too little to start at all is no abort either.
    if (session.out.empty()) continue;
    EXPECT_EQ(session.status, 0) << session.err;
    if (session.out.find("Code uses 1 cells\n") != std::string::npos) ++compiled;
    if (session.out.find("*** ERROR, out of memory") != std::string::npos) ++outOfMemory;
    // One failure, one message.
    EXPECT_EQ(session.out.find("out of memory*** ERROR, out of memory"), std::string::npos);
  }
  // The sweep reaches both sides.
  EXPECT_GT(compiled, 0);
  EXPECT_GT(outOfMemory, 0);
}

// The replaced intermediate file is removed on a thread of its own while the
// compile goes on; that thread takes next to no memory, so under a limit on
// the address space a compile that replaces its file succeeds wherever one
// that creates it does, given a little room.
TEST_F(StressTest, ReplacingTheIntermediateFileNeedsNoMoreMemoryThanCreatingIt) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' shadow memory needs the whole address space";
  Write("p.asm", Repeat("; a comment line of plain text\n", 200000) + "STOP\n");
  const auto compiles = [this](rlim_t bytes, bool replacing) {
    fs::remove(dir_ / "p.asm,opp");
    if (replacing) Write("p.asm,opp", "an older intermediate file\n");
    const Session session = Run("Cp.asm\n", nullptr, [bytes] {
      const rlimit limit{bytes, bytes};
      setrlimit(RLIMIT_AS, &limit);
    });
    return session.out.find("Code uses 1 cells\n") != std::string::npos;
  };
  // The least address space in which the file is created, to 64 KiB.
  rlim_t low = rlim_t{1} << 20;
  rlim_t high = rlim_t{512} << 20;
  ASSERT_TRUE(compiles(high, false));
  while (high - low > (rlim_t{64} << 10)) {
    const rlim_t middle = low + (high - low) / 2;
    (compiles(middle, false) ? high : low) = middle;
  }
  for (rlim_t extra = 1; extra <= 16; ++extra)
    EXPECT_TRUE(compiles(high + (extra << 20), true)) << extra << " MiB more than " << high;
}

// Whichever single allocation fails, the compile that meets it fails with
// "out of memory" (the loaded text's buffer: on standard error) or goes on, the
// monitor never aborts, and the next compile in the session, with nothing
// failing, makes the whole program: no failure leaves a macro index, a label
// index or a chain out of step with what it indexes.
TEST_F(StressTest, AnyFailingAllocationOfACompileIsRecovered) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer replaces the allocator itself";
  std::string source = "##<inc\\.asm.\n##~A.~B\n##.\n";
  for (int i = 0; i < 12; ++i)
    source += "##:M" + std::to_string(i) + " CITE #0\n##:X" + std::to_string(i) + " ADD #0,#1\n";
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    source +=
        "l" + n + ": M" + n + "(" + n + ") X" + n + "(l" + n + ", ?(l" + n + "+1)) I(l" + n + ")\n";
  }
  Write("p.asm", source);
  Write("inc.asm", "##:I CITE #0\n##:A x\n");
  const std::string compiled = "Code uses 84 cells\n";
  int failed = 0;
  for (int failing = 1; failing <= 400; ++failing) {
    SCOPED_TRACE("allocation " + std::to_string(failing));
    const Session session = Run("Cp.asm\nCp.asm\n", nullptr, [failing] {
      setenv("LD_PRELOAD", FAILING_ALLOCATION_PATH, 1);
      setenv("VELDRIN_FAILING_ALLOCATION", std::to_string(failing).c_str(), 1);
    });
    ASSERT_EQ(session.signal, 0) << session.err;
    EXPECT_EQ(session.status, 0) << session.err;
    const size_t first = session.out.find(compiled);
    ASSERT_NE(first, std::string::npos) << session.out;
    if (session.out.find(compiled, first + 1) == std::string::npos) {
      ++failed;
      EXPECT_NE((session.out + session.err).find("out of memory"), std::string::npos)
          << session.out << session.err;
    }
  }
  // The allocations of the first compile were reached.
  EXPECT_GT(failed, 0);
}

// With one of its standard descriptors closed, the monitor still writes
// nothing but the preprocessed source into the intermediate file.
TEST_F(StressTest, ClosedStandardDescriptorsAreNotReused) {
  // The missing argument makes a console message and a diagnostic.
  const std::string source = "##:M #1\nM()\nSTOP\n";
  for (int closed = 0; closed <= 2; ++closed) {
    SCOPED_TRACE("descriptor " + std::to_string(closed));
    Write("p.asm", source);
    fs::remove(dir_ / "p.asm,opp");
    const Session session = Run("Cp.asm\n", nullptr, [closed] { close(closed); });
    EXPECT_EQ(session.status, 0);
    EXPECT_EQ(ReadFile(dir_ / "p.asm"), source);
    if (closed == 0) {
      // No commands at all: the end of the input.
      EXPECT_EQ(session.out, Transcript({}));
      EXPECT_FALSE(fs::exists(dir_ / "p.asm,opp"));
    } else {
      EXPECT_EQ(ReadFile(dir_ / "p.asm,opp"), "\n\nSTOP\n");
    }
    if (closed == 2) {
      EXPECT_EQ(session.out,
                Transcript({"*** ERROR, not enough arguments for macro #1Code uses 1 cells\n"}));
    }
  }
}

// Output that cannot be written makes the exit status 1, with one line on
// standard error; an ignored SIGPIPE is told the same way, and the default
// one still ends the monitor.
TEST_F(StressTest, OutputErrorsFailTheExitStatus) {
  const std::string commands = "M0:131072\n";
  // One line on standard error, and nothing else.
  auto oneLine = [](const std::string& err) {
    return err.rfind("veldrin: error writing standard output", 0) == 0 &&
           err.find('\n') == err.size() - 1;
  };

  Session full = Run(commands, nullptr, [] {
    const int device = open("/dev/full", O_WRONLY);
    dup2(device, 1);
  });
  EXPECT_EQ(full.status, 1);
  EXPECT_TRUE(oneLine(full.err)) << full.err;

  auto pipeWithoutReader = [] {
    int ends[2];
    if (pipe(ends) != 0) _exit(126);
    close(ends[0]);
    dup2(ends[1], 1);
  };
  Session ignored = Run(commands, nullptr, [&] {
    signal(SIGPIPE, SIG_IGN);
    pipeWithoutReader();
  });
  EXPECT_EQ(ignored.status, 1);
  EXPECT_TRUE(oneLine(ignored.err)) << ignored.err;

  Session killed = Run(commands, nullptr, [&] {
    signal(SIGPIPE, SIG_DFL);
    pipeWithoutReader();
  });
  EXPECT_EQ(killed.signal, SIGPIPE);
}

// A full file system: an intermediate file that does not fit fails its
// compile and keeps the lines written so far under its name, and standard
// output on it makes the exit status 1. Needs root and mount.
TEST_F(StressTest, FullDiskFailsWritesHonestly) {
  const fs::path disk = dir_ / "disk";
  fs::create_directory(disk);
  if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "no tmpfs can be mounted here";
  }
  // Two thirds of the disk for the source: too little is left for its copy.
  Write("disk/p.asm", Repeat("CITE 1\n", 24000));
  const Session session = Run("Cdisk/p.asm\nM0:131072\n", nullptr, [&] {
    const int file = open((disk / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, 1);
  });
  const std::string out = ReadFile(disk / "out");
  const bool named = IsRegularFile(disk / "p.asm,opp");
  const size_t written = named ? fs::file_size(disk / "p.asm,opp") : 0;
  const std::vector<std::string> names = Names(disk);
  umount(disk.c_str());
  EXPECT_EQ(session.status, 1);
  EXPECT_NE(session.err.find("cannot write the intermediate file: No space left on device"),
            std::string::npos)
      << session.err;
  EXPECT_NE(session.err.find("veldrin: error writing standard output"), std::string::npos)
      << session.err;
  // The banner and the first prompt went out before the disk was full.
  EXPECT_EQ(out.rfind(std::string(kBanner) + std::string(kPrompt), 0), 0u) << out.substr(0, 200);
  EXPECT_TRUE(named);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 24000u * 7);
  EXPECT_EQ(names, (std::vector<std::string>{"out", "p.asm", "p.asm,opp"}));
}

}  // namespace
