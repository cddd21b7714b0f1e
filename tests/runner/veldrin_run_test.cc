// Runs the built veldrin-run on small sources, each case in a fresh working
// directory with a private TMPDIR, and compares its exit status, standard
// output and standard error byte for byte.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;

void WriteFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Where a case runs: work/ is the working directory, tmp/ its TMPDIR, io/
// holds the standard streams.
class Scratch {
 public:
  Scratch() {
    fs::create_directories(scratch_.path() / "work");
    fs::create_directories(scratch_.path() / "tmp");
    fs::create_directories(scratch_.path() / "io");
  }

  fs::path work() const { return scratch_.path() / "work"; }
  fs::path tmp() const { return scratch_.path() / "tmp"; }

  // Runs veldrin-run with `arguments` and `input` on standard input. The
  // environment is this process's without X, plus `environment`. With
  // `merged`, both output streams go to one file (reported as `out`); a
  // non-empty `outPath` replaces standard output's file.
  Outcome Run(const std::vector<std::string>& arguments, const std::string& input,
              const std::vector<std::string>& environment, bool merged = false,
              const std::string& outPath = "") const {
    const fs::path in = scratch_.path() / "io/in";
    const fs::path out = outPath.empty() ? scratch_.path() / "io/out" : fs::path(outPath);
    const fs::path err = scratch_.path() / "io/err";
    WriteFile(in, input);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (!entry.starts_with("X=") && !entry.starts_with("TMPDIR=")) env.push_back(entry);
    }
    env.push_back("TMPDIR=" + tmp().string());
    env.insert(env.end(), environment.begin(), environment.end());

    std::vector<std::string> args = {VELDRIN_RUN_PATH};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env)
      envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
      const int inFd = open(in.c_str(), O_RDONLY);
      const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int errFd = merged ? outFd : open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (inFd < 0 || outFd < 0 || errFd < 0 || chdir(work().c_str()) != 0) _exit(125);
      dup2(inFd, 0);
      dup2(outFd, 1);
      dup2(errFd, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(126);
    }
    Outcome outcome;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
      outcome.status = WEXITSTATUS(status);
    }
    if (outPath.empty()) outcome.out = ReadFile(out);
    if (!merged) outcome.err = ReadFile(err);
    return outcome;
  }

  // The files below `dir`, relative to it.
  static std::set<std::string> Listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      names.insert(fs::relative(entry.path(), dir).string());
    return names;
  }

 private:
  ScratchDirectory scratch_{"veldrin-run-test"};
};

// Prints 'A', a NUL, a byte above 127 and a line feed.
const char kBytes[] =
    "<< a\n<< z\n<< hi\n<< nl\nSTOP\n"
    "a: CITE 'A'\nz: CITE 256\nhi: CITE 254\nnl: CITE 10\n";
const char kHello[] = "<< h\n<< i\nSTOP\nh: CITE 'H'\ni: CITE 'i'\n";
// 'A', then a division by zero, then 'B' that is never printed.
const char kDivision[] = "<< a\nDIV zero, a\n<< b\nSTOP\na: CITE 'A'\nb: CITE 'B'\nzero: CITE 0\n";
// Echoes three bytes of its input; the end of the input reads as -1, which
// prints as the byte 0xFF.
const char kEchoThree[] = ">> c\n<< c\n>> c\n<< c\n>> c\n<< c\nSTOP\nc: CITE 0\n";
const Files kEchoFiles = {{"p.asm", kEchoThree}, {"in.txt", "xyz"}};
// Prints "Y" when X is true when compiling.
const char kConditional[] = "##~(~X.~).~\n<< y\n##.\nSTOP\ny: CITE 'Y'\n";

struct RunCase {
  const char* name;
  Files files;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;
  int status;
  std::string out;
  std::string err;
  std::string input = {};  // on standard input
};

void PrintTo(const RunCase& c, std::ostream* os) {
  *os << c.name;
}

class VeldrinRun : public testing::TestWithParam<RunCase> {};

TEST_P(VeldrinRun, ExitsPrintsAndReports) {
  const RunCase& c = GetParam();
  Scratch scratch;
  for (const auto& [name, content] : c.files)
    WriteFile(scratch.work() / name, content);
  const Outcome outcome = scratch.Run(c.arguments, c.input, c.environment);
  EXPECT_EQ(outcome.status, c.status);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
}

const std::string kHint = "Try 'veldrin-run --help' for more information.\n";
// After an execution error, the statements that ran last, the failing one
// the newest.
const std::string kRan = "The last statements that ran, the newest last:\n";
const std::string kBeforeDivision =
    kRan + "  cell 0, p.asm:1: << a\n  cell 2, p.asm:2: DIV zero, a\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, VeldrinRun,
    testing::Values(
        // Standard output holds the program's bytes and nothing else.
        RunCase{"Bytes", {{"p.asm", kBytes}}, {"p.asm"}, {}, 0, std::string("A\0\xFE\n", 4), ""},
        RunCase{"NoOutput", {{"p.asm", "STOP\n"}}, {"p.asm"}, {}, 0, "", ""},
        RunCase{"Trace",
                {{"p.asm", kHello}},
                {"--trace", "p.asm"},
                {},
                0,
                "Hi",
                "  0: Output character from cell 6\n\n  2: Output character from cell 8\n\n"},
        // Execution errors: status 2, the monitor's message on standard error.
        RunCase{"DivisionByZero",
                {{"p.asm", kDivision}},
                {"p.asm"},
                {},
                2,
                "A",
                "*** ERROR, DIVISION BY ZERO AT IP 4\n" + kBeforeDivision},
        // The message that has no line end of its own gets one.
        RunCase{
            "NormCode",
            {{"p.asm", "NORM 9, 5, 5\nSTOP\n"}},
            {"p.asm"},
            {},
            2,
            "",
            "*** ERROR, UNKNOWN NORMCODE 9 AT IP 2\n" + kRan + "  cell 0, p.asm:1: NORM 9, 5, 5\n"},
        RunCase{"UnknownInstruction",
                {{"p.asm", "11 0\n"}},
                {"p.asm"},
                {},
                2,
                "",
                "*** ERROR, UNKNOWN INSTRUCTION 11 AT IP 0\n" + kRan + "  cell 0, p.asm:1: 11 0\n"},
        RunCase{
            "MaxStepsEnough", {{"p.asm", kHello}}, {"--max-steps", "2", "p.asm"}, {}, 0, "Hi", ""},
        RunCase{"MaxStepsReached",
                {{"p.asm", kHello}},
                {"--max-steps=1", "p.asm"},
                {},
                2,
                "H",
                "*** ERROR, STEP LIMIT 1 REACHED AT IP 2\n" + kRan + "  cell 0, p.asm:1: << h\n"},
        // Compile failures: status 1, nothing on standard output.
        RunCase{"MissingFile",
                {},
                {"none.asm"},
                {},
                1,
                "",
                "none.asm: error: cannot open the source file for reading: No such file or "
                "directory\n"},
        RunCase{"Unparsable",
                {{"p.asm", "<< a\nBOGUS !\n"}},
                {"p.asm"},
                {},
                1,
                "",
                "p.asm:2:7: error: cannot parse this statement: '!' is not an operand\n"
                "    2 | BOGUS !\n"
                "      |       ^\n"},
        RunCase{"UnknownLabel",
                {{"p.asm", "<< nowhere\nSTOP\n"}},
                {"p.asm"},
                {},
                1,
                "",
                "p.asm:1:4: error: unable to resolve label 'nowhere': no label has this name\n"
                "    1 | << nowhere\n"
                "      |    ^\n"},
        // --list prints the listing instead of running.
        RunCase{"List",
                {{"p.asm", kHello}},
                {"--list", "p.asm"},
                {},
                0,
                "    0: OUTPUT 72\n    2: OUTPUT 105\n    4: STOP\n    5: CITE 72\n"
                "    7: CITE 105\n",
                ""},
        // --dump comes after the program's bytes, on a line of its own, after
        // a failed run too.
        RunCase{"Dump",
                {{"p.asm", kHello}},
                {"p.asm", "--dump", "5:4"},
                {},
                0,
                "Hi\n1, 72, 1, 105, \n",
                ""},
        RunCase{"DumpAfterLineEnd",
                {{"p.asm", kBytes}},
                {"--dump=0:2", "p.asm"},
                {},
                0,
                std::string("A\0\xFE\n8, 10, \n", 12),
                ""},
        RunCase{"DumpAfterError",
                {{"p.asm", kDivision}},
                {"--dump", "9:1", "p.asm"},
                {},
                2,
                "A\n65, \n",
                "*** ERROR, DIVISION BY ZERO AT IP 4\n" + kBeforeDivision},
        RunCase{"ListAndDump",
                {{"p.asm", kHello}},
                {"--list", "--dump", "0:1", "p.asm"},
                {},
                0,
                "    0: OUTPUT 72\n    2: OUTPUT 105\n    4: STOP\n    5: CITE 72\n"
                "    7: CITE 105\n8, \n",
                ""},
        // The environment and -D and -U, applied in order, over it.
        RunCase{"ConditionFalse", {{"p.asm", kConditional}}, {"p.asm"}, {}, 0, "", ""},
        RunCase{"ConditionFromEnvironment",
                {{"p.asm", kConditional}},
                {"p.asm"},
                {"X=yes"},
                0,
                "Y",
                ""},
        RunCase{"DefineBare", {{"p.asm", kConditional}}, {"-D", "X", "p.asm"}, {}, 0, "Y", ""},
        RunCase{"DefineOverridesEnvironment",
                {{"p.asm", kConditional}},
                {"-DX=0", "p.asm"},
                {"X=1"},
                0,
                "",
                ""},
        RunCase{"UndefineEnvironment",
                {{"p.asm", kConditional}},
                {"-U", "X", "p.asm"},
                {"X=1"},
                0,
                "",
                ""},
        RunCase{
            "LastChangeWins", {{"p.asm", kConditional}}, {"-UX", "-DX=1", "p.asm"}, {}, 0, "Y", ""},
        // Usage.
        RunCase{"UnknownOption",
                {{"p.asm", kHello}},
                {"--bogus", "p.asm"},
                {},
                64,
                "",
                "veldrin-run: unknown option '--bogus'\n" + kHint},
        RunCase{"NoFile", {}, {}, {}, 64, "", "veldrin-run: no FILE given\n" + kHint},
        RunCase{"Version", {}, {"--version"}, {}, 0, "veldrin-run (VELDRIN) 1.1\n", ""},
        // INPUT reads the program's input: standard input, or --input.
        RunCase{"Input", kEchoFiles, {"p.asm"}, {}, 0, "ab\n", "", "ab\n"},
        RunCase{"InputNoFinalLineEnd", kEchoFiles, {"p.asm"}, {}, 0, "ab\xFF", "", "ab"},
        RunCase{"InputEmpty", kEchoFiles, {"p.asm"}, {}, 0, "\xFF\xFF\xFF", ""},
        RunCase{"InputAllByteValues",
                kEchoFiles,
                {"p.asm"},
                {},
                0,
                std::string("\0\x80\xFE", 3),
                "",
                std::string("\0\x80\xFE", 3)},
        RunCase{"InputFile", kEchoFiles, {"--input", "in.txt", "p.asm"}, {}, 0, "xyz", "", "abc"},
        RunCase{"InputDash", kEchoFiles, {"--input=-", "p.asm"}, {}, 0, "abc", "", "abc"},
        // A program read from standard input has an empty input of its own.
        RunCase{
            "InputOfProgramFromStdin", kEchoFiles, {"-"}, {}, 0, "\xFF\xFF\xFF", "", kEchoThree},
        RunCase{"InputFileOfProgramFromStdin",
                kEchoFiles,
                {"--input", "in.txt", "-"},
                {},
                0,
                "xyz",
                "",
                kEchoThree},
        // The line of INPUT is part of the trace, and only of it.
        RunCase{"InputTraced",
                kEchoFiles,
                {"--trace", "--input", "in.txt", "p.asm"},
                {},
                0,
                "xyz",
                "  0: Input character to cell 14\n  2: Output character from cell 14\n\n"
                "  4: Input character to cell 14\n  6: Output character from cell 14\n\n"
                "  8: Input character to cell 14\n 10: Output character from cell 14\n\n"},
        RunCase{"InputCellOutsideTheStore",
                {{"p.asm", ">> 131072\nSTOP\n"}},
                {"-t", "p.asm"},
                {},
                2,
                "",
                "  0: *** ERROR, CELL 131072 OUTSIDE MEMORY AT IP 0\n" + kRan +
                    "  cell 0, p.asm:1: >> 131072\n"},
        RunCase{"InputFileMissing",
                kEchoFiles,
                {"--input", "none.txt", "p.asm"},
                {},
                2,
                "",
                "veldrin-run: cannot open the input file 'none.txt': No such file or "
                "directory\n"},
        RunCase{"InputAndProgramFromStdin",
                kEchoFiles,
                {"--input", "-", "-"},
                {},
                64,
                "",
                "veldrin-run: the program and its input cannot both be standard input\n" + kHint}));

// The file `name` of the project's source tree.
std::string ProjectFile(const std::string& name) {
  return ReadFile(fs::path(VELDRIN_SOURCE_ROOT) / name);
}

// Runs `arguments` in a scratch directory that holds the project's lib/ and
// examples/, with `input` on standard input.
Outcome RunWithLibrary(const Files& files, const std::vector<std::string>& arguments,
                       const std::string& input) {
  Scratch scratch;
  for (const char* name : {"lib/control.inc", "lib/input.inc", "lib/output.inc",
                           "examples/echo.asm", "examples/times.asm"})
    WriteFile(scratch.work() / name, ProjectFile(name));
  for (const auto& [name, content] : files)
    WriteFile(scratch.work() / name, content);
  return scratch.Run(arguments, input, {});
}

// Reads three numbers with GETNOK and prints each with its status.
const char kThreeNumbers[] =
    "##<lib/input\\.inc.\n##<lib/output\\.inc.\nx: CITE 0\nok: CITE 0\n"
    "GETNOK(x,ok) PUTN(x) PUTC( ) PUTN(ok) NEWLINE()\n"
    "GETNOK(x,ok) PUTN(x) PUTC( ) PUTN(ok) NEWLINE()\n"
    "GETNOK(x,ok) PUTN(x) PUTC( ) PUTN(ok) NEWLINE()\n"
    "STOP\n";

TEST(VeldrinRunLibrary, GetnReadsSignedNumbers) {
  struct Case {
    const char* input;
    const char* out;
  };
  const Case cases[] = {
      {"42 -17 x", "42 1\n-17 1\n0 -1\n"},
      // The extremes; the end of the input ends a number as a blank does.
      {"-2147483648\n2147483647", "-2147483648 1\n2147483647 1\n0 0\n"},
      {"", "0 0\n0 0\n0 0\n"},
      // Tabs, carriage returns and line ends are blanks; leading zeros count.
      {"\t\r\n 007\r\n-0", "7 1\n0 1\n0 0\n"},
      // A sign without digits is no number; the blank after it was read.
      {"- 5", "0 -1\n5 1\n0 0\n"},
      // Beyond the range the value wraps around.
      {"2147483648 -2147483649", "-2147483648 1\n2147483647 1\n0 0\n"},
      // One GETN reads at most 16 characters: blanks and digits beyond
      // them are left for the next.
      {"               7 8", "7 1\n8 1\n0 0\n"},
      {"                   7", "0 -1\n7 1\n0 0\n"},
      {"12345678901234567", "1015724736 1\n7 1\n0 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const Outcome outcome = RunWithLibrary({{"n.asm", kThreeNumbers}}, {"n.asm"}, c.input);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
  }
}

// GETC through a pointer and directly; then the end of the input, as -1.
TEST(VeldrinRunLibrary, GetcReadsBytes) {
  const char program[] =
      "##<lib/input\\.inc.\n##<lib/output\\.inc.\nc: CITE 0\np: CITE c\n"
      "GETC(^p) PUTN(c) NEWLINE() GETC(c) PUTN(c) NEWLINE() GETC(c) PUTN(c)\nSTOP\n";
  const Outcome outcome = RunWithLibrary({{"c.asm", program}}, {"c.asm"}, "A\xFF");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out, "65\n255\n-1");
}

TEST(VeldrinRunExamples, ReadTheirInput) {
  struct Case {
    std::vector<std::string> arguments;
    Files files;
    std::string input;
    std::string out;
  };
  const std::string multiples = "7\n14\n21\n28\n35\n42\n49\n56\n63\n70\n";
  const Case cases[] = {
      {{"examples/echo.asm"}, {}, "hello", "HELLO"},
      {{"examples/echo.asm"}, {}, "Hi, {you} @ `z`!\n", "HI, {YOU} @ `Z`!\n"},
      {{"examples/echo.asm"}, {}, "", ""},
      {{"--input", "in.txt", "examples/echo.asm"}, {{"in.txt", "abc\nxyz"}}, "no", "ABC\nXYZ"},
      {{"examples/times.asm"}, {}, "7\n", multiples},
      {{"--input", "in.txt", "examples/times.asm"}, {{"in.txt", "  7"}}, "", multiples},
      {{"examples/times.asm"}, {}, "", "0\n0\n0\n0\n0\n0\n0\n0\n0\n0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front() + " " + c.input);
    const Outcome outcome = RunWithLibrary(c.files, c.arguments, c.input);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, c.out);
  }
}

// An include is looked for in the working directory, then in each -I
// directory, then in those of VELDRIN_INCLUDE_PATH, then in the installed
// library's; a file that is there but cannot be read ends the search.
TEST(VeldrinRunIncludes, SearchList) {
  struct Case {
    const char* name;
    Files files;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    int status;
    std::string out;
    std::string err;  // up to the last note when it ends with "'"
  };
  const char program[] = "<< a\nSTOP\n##<x\\.inc.\n";
  const std::string missing = "p.asm:3:1: error: cannot open the included file 'x.inc' for reading";
  const Case cases[] = {
      {"WorkingDirectoryFirst",
       {{"x.inc", "a: CITE 'W'\n"}, {"a/x.inc", "a: CITE 'A'\n"}},
       {"-I", "a", "p.asm"},
       {},
       0,
       "W",
       ""},
      {"DirectoriesInOrder",
       {{"a/x.inc", "a: CITE 'A'\n"}, {"b/x.inc", "a: CITE 'B'\n"}},
       {"-Inone", "-I", "b/", "-I", "a", "p.asm"},
       {},
       0,
       "B",
       ""},
      {"VariableAfterOptions",
       {{"a/x.inc", "a: CITE 'A'\n"}, {"b/x.inc", "a: CITE 'B'\n"}},
       {"-I", "b", "p.asm"},
       {"VELDRIN_INCLUDE_PATH=a"},
       0,
       "B",
       ""},
      {"VariableDirectories",
       {{"b/x.inc", "a: CITE 'B'\n"}},
       {"p.asm"},
       {"VELDRIN_INCLUDE_PATH=::none:b"},
       0,
       "B",
       ""},
      {"EveryPlaceNamed",
       {{"b/y.inc", ""}},
       {"-I", "a", "p.asm"},
       {"VELDRIN_INCLUDE_PATH=b"},
       1,
       "",
       missing + ": No such file or directory\n    3 | ##<x\\.inc.\n      | ^\n"
                 "note: tried 'x.inc': No such file or directory\n"
                 "note: tried 'a/x.inc': No such file or directory\n"
                 "note: tried 'b/x.inc': No such file or directory\n"
                 "note: tried '"},
      {"UnreadableEndsTheSearch",
       {{"x.inc/z", ""}, {"a/x.inc", "a: CITE 'A'\n"}},
       {"-I", "a", "p.asm"},
       {},
       1,
       "",
       missing + ": not a regular file\n    3 | ##<x\\.inc.\n      | ^\n"
                 "note: tried 'x.inc': not a regular file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    WriteFile(scratch.work() / "p.asm", program);
    for (const auto& [name, content] : c.files)
      WriteFile(scratch.work() / name, content);
    const Outcome outcome = scratch.Run(c.arguments, "", c.environment);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    // The installed library's directory depends on the build: its note is
    // checked up to the path.
    if (c.err.ends_with('\'')) {
      EXPECT_EQ(outcome.err.substr(0, c.err.size()), c.err);
      EXPECT_TRUE(outcome.err.ends_with("/x.inc': No such file or directory\n")) << outcome.err;
    } else {
      EXPECT_EQ(outcome.err, c.err);
    }
  }
}

// --test: every NAME.asm of the directory against NAME.in, NAME.out and
// NAME.status, the failures in the order of the names, then the count.
TEST(VeldrinRunTestMode, ChecksEveryProgram) {
  Scratch scratch;
  const Files files = {
      {"t/echo.asm", kEchoThree},
      {"t/echo.in", "abc"},
      {"t/echo.out", "abc"},
      {"t/hello.asm", kHello},
      {"t/hello.out", "Ho\n"},
      {"t/broken.asm", "<< nowhere\n"},
      {"t/broken.out", ""},
      {"t/broken.status", "1\n"},
      {"t/divide.asm", kDivision},
      {"t/divide.out", "A"},
      {"t/empty.asm", kEchoThree},
      {"t/empty.out", "\xFF\xFF\xFF"},
      {"t/nothing.asm", "STOP\n"},
      {"t/bad.asm", "STOP\n"},
      {"t/bad.out", ""},
      {"t/bad.status", "two"},
      {"t/notes.txt", "not a program"},
  };
  for (const auto& [name, content] : files)
    WriteFile(scratch.work() / name, content);
  const Outcome outcome = scratch.Run({"--test", "t"}, "not for the programs", {});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "FAIL bad: bad.status holds no exit status\n"
            "FAIL divide: exit status 2, expected 0\n"
            "*** ERROR, DIVISION BY ZERO AT IP 4\n"
            "The last statements that ran, the newest last:\n"
            "  cell 0, t/divide.asm:1: << a\n"
            "  cell 2, t/divide.asm:2: DIV zero, a\n"
            "FAIL hello: the output differs from t/hello.out\n"
            "--- t/hello.out\n"
            "+++ output of t/hello.asm\n"
            "@@ -1 +1 @@\n"
            "-Ho\n"
            "+Hi\n"
            "\\ No newline at end of file\n"
            "FAIL nothing: no t/nothing.out to compare the output with\n"
            "3 passed, 4 failed\n");
  EXPECT_EQ(outcome.err, "");

  // All passing; a program that does not end within the step bound fails.
  Scratch bounded;
  WriteFile(bounded.work() / "t/echo.asm", kEchoThree);
  WriteFile(bounded.work() / "t/echo.out", "\xFF\xFF\xFF");
  EXPECT_EQ(bounded.Run({"--test", "t"}, "", {}).out, "1 passed, 0 failed\n");
  // -D reaches the compiles of the programs.
  WriteFile(bounded.work() / "d/y.asm", kConditional);
  WriteFile(bounded.work() / "d/y.out", "Y");
  EXPECT_EQ(bounded.Run({"-DX", "--test", "d"}, "", {}).out, "1 passed, 0 failed\n");
  const Outcome limited = bounded.Run({"--max-steps", "3", "--test", "t/"}, "", {});
  EXPECT_EQ(limited.status, 1);
  EXPECT_EQ(limited.out,
            "FAIL echo: did not end within 3 steps; the output differs from t/echo.out\n"
            "*** ERROR, STEP LIMIT 3 REACHED AT IP 6\n"
            "The last statements that ran, the newest last:\n"
            "  cell 0, t/echo.asm:1: >> c\n"
            "  cell 2, t/echo.asm:2: << c\n"
            "  cell 4, t/echo.asm:3: >> c\n"
            "--- t/echo.out\n"
            "+++ output of t/echo.asm\n"
            "@@ -1 +1 @@\n"
            "-\xFF\xFF\xFF\n"
            "\\ No newline at end of file\n"
            "+\xFF\n"
            "\\ No newline at end of file\n"
            "0 passed, 1 failed\n");

  const Outcome none = bounded.Run({"--test", "none"}, "", {});
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "veldrin-run: cannot read the directory 'none': No such file or directory\n");
}

TEST(VeldrinRunHelp, GoesToStandardOutput) {
  Scratch scratch;
  const Outcome outcome = scratch.Run({"-h"}, "", {});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_TRUE(outcome.out.starts_with("Usage: veldrin-run [OPTIONS] FILE\n")) << outcome.out;
  EXPECT_NE(outcome.out.find("INPUT reads one byte"), std::string::npos);
  EXPECT_EQ(outcome.err, "");
}

// The intermediate file of a FILE is written beside it.
TEST(VeldrinRunFiles, IntermediateBesideTheSource) {
  Scratch scratch;
  WriteFile(scratch.work() / "dir/p.asm", kHello);
  const Outcome outcome = scratch.Run({"dir/p.asm"}, "", {});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(Scratch::Listing(scratch.work()),
            (std::set<std::string>{"dir", "dir/p.asm", "dir/p.asm,opp"}));
}

// "-" reads the program from standard input, finds includes from the working
// directory and leaves no file behind, whatever the outcome.
TEST(VeldrinRunFiles, StandardInput) {
  struct Case {
    const char* input;
    int status;
    const char* out;
    const char* err;  // diagnostics name the program "<stdin>"
  };
  const Case cases[] = {
      {"##<lib\\.inc.\n<< h\nSTOP\n", 0, "H", ""},
      {"##<lib\\.inc.\n<< nowhere\nSTOP\n", 1, "",
       "<stdin>:2:4: error: unable to resolve label 'nowhere': no label has this name\n"
       "    2 | << nowhere\n"
       "      |    ^\n"},
      {"##<bad\\.inc.\nSTOP\n", 1, "",
       "In file included from <stdin>:1:\n"
       "bad.inc:1:1: error: cannot parse this statement: '!' cannot begin a statement\n"
       "    1 | !\n"
       "      | ^\n"},
      {"DIV 5, 5\nSTOP\n", 2, "",
       "*** ERROR, DIVISION BY ZERO AT IP 2\n"
       "The last statements that ran, the newest last:\n"
       "  cell 0, <stdin>:1: DIV 5, 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Scratch scratch;
    WriteFile(scratch.work() / "lib.inc", "h: CITE 'H'\n");
    WriteFile(scratch.work() / "bad.inc", "!\n");
    const Outcome outcome = scratch.Run({"-"}, c.input, {});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(Scratch::Listing(scratch.work()), (std::set<std::string>{"bad.inc", "lib.inc"}));
    EXPECT_EQ(Scratch::Listing(scratch.tmp()), std::set<std::string>{});
  }
}

// A signal while the program is still being read from standard input (typed
// at a terminal, say) ends the process by that signal and leaves no
// directory. SIGTERM stands for Ctrl-C's SIGINT, which a test may have been
// started with ignored.
TEST(VeldrinRunFiles, InterruptedWhileReadingStandardInput) {
  Scratch scratch;
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const std::string tmpdir = "TMPDIR=" + scratch.tmp().string();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[0], 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
    putenv(const_cast<char*>(tmpdir.c_str()));
    signal(SIGTERM, SIG_DFL);
    execl(VELDRIN_RUN_PATH, VELDRIN_RUN_PATH, "-", static_cast<char*>(nullptr));
    _exit(126);
  }
  close(pipeFds[0]);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(write(pipeFds[1], "<< h\n", 5), 5);
  bool created = false;
  for (int wait = 0; wait < 500 && !created; ++wait) {
    created = !Scratch::Listing(scratch.tmp()).empty();
    if (!created) usleep(10000);
  }
  EXPECT_TRUE(created);
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  close(pipeFds[1]);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_EQ(Scratch::Listing(scratch.tmp()), std::set<std::string>{});
}

// The debugger at its prompt, its commands read from standard input: a
// breakpoint in an included file, a watch on a label's cell, moves both
// ways, the frames of a macro use and of an include, an expression, cells,
// and the end of the run with the exit status that a run gives.
TEST(VeldrinRunDebugger, ScriptedSession) {
  Scratch scratch;
  WriteFile(scratch.work() / "dbg.asm",
            "##:TWICE ADD #0, #1 ADD #0, #1\nx: CITE 2\ny: CITE 0\nTWICE(x, y)\n"
            "##<inc3\\.asm.\nDIV zero, y\nzero: CITE 0\n");
  WriteFile(scratch.work() / "inc3.asm", "OUTPUT y\n");
  const Outcome outcome = scratch.Run({"--debug", "dbg.asm"},
                                      "break inc3.asm:1\nwatch y\nrun\nc\nwhere\n"
                                      "reverse-continue\nrs\nwhere\np y * 10 + [1]\nx/2 2\n"
                                      "info ip\nc\nc\nc\nc\nq\n",
                                      {});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(outcome.out,
            "dbg.asm: 17 cells. 'help' lists the commands.\n"
            "(veldrin) Breakpoint 1 at inc3.asm:1\n"
            "(veldrin) Watchpoint 2: cell 3 (now 0)\n"
            "(veldrin) Starting the program from cell 0.\n"
            "Watchpoint 2, y: 0 -> 2\n"
            "changed by ADD x,  y at dbg.asm:4\n"
            "step 3, ip 7, dbg.asm:4\n"
            "    4 | TWICE(x, y)\n"
            "      | in TWICE: ADD x,  y\n"
            "(veldrin) Watchpoint 2, y: 2 -> 4\n"
            "changed by ADD x,  y at dbg.asm:4\n"
            "step 4, ip 10, inc3.asm:1\n"
            "    1 | OUTPUT y\n"
            "(veldrin) #0 inc3.asm:1  statement OUTPUT y\n"
            "#1 dbg.asm:5  the include line\n"
            "(veldrin) Watchpoint 2, y: 0 -> 2\n"
            "changed by ADD x,  y at dbg.asm:4\n"
            "step 3, ip 7, dbg.asm:4\n"
            "    4 | TWICE(x, y)\n"
            "      | in TWICE: ADD x,  y\n"
            "(veldrin) step 2, ip 4, dbg.asm:4\n"
            "    4 | TWICE(x, y)\n"
            "      | in TWICE: ADD x,  y\n"
            "(veldrin) #0 dbg.asm:4  statement ADD x,  y\n"
            "#1 dbg.asm:4  in the use TWICE(x, y)\n"
            "(veldrin) y * 10 + [1] = 2\n"
            "(veldrin)       2: 1 0\n"
            "(veldrin) ip 4, step 2 of 4 recorded\n"
            "(veldrin) Watchpoint 2, y: 0 -> 2\n"
            "changed by ADD x,  y at dbg.asm:4\n"
            "step 3, ip 7, dbg.asm:4\n"
            "    4 | TWICE(x, y)\n"
            "      | in TWICE: ADD x,  y\n"
            "(veldrin) Watchpoint 2, y: 2 -> 4\n"
            "changed by ADD x,  y at dbg.asm:4\n"
            "step 4, ip 10, inc3.asm:1\n"
            "    1 | OUTPUT y\n"
            // The byte that OUTPUT wrote (4), as it wrote it, and once only.
            "(veldrin) \x04"
            "\n"
            "*** ERROR, DIVISION BY ZERO AT IP 14\n"
            "The program failed after 5 steps: exit status 2.\n"
            "step 5, ip 12, dbg.asm:6\n"
            "    6 | DIV zero, y\n"
            // Going on from the failure fails again, there.
            "(veldrin) *** ERROR, DIVISION BY ZERO AT IP 14\n"
            "The program failed after 5 steps: exit status 2.\n"
            "step 5, ip 12, dbg.asm:6\n"
            "    6 | DIV zero, y\n"
            "(veldrin) ");
  // Standard input carries the commands: a program's input is a file.
  EXPECT_EQ(scratch.Run({"--debug", "--input", "-", "dbg.asm"}, "", {}).status, 64);
}

// Where both streams reach one file, a message comes after the bytes that the
// program wrote before it.
TEST(VeldrinRunStreams, MessagesFollowEarlierBytes) {
  Scratch scratch;
  WriteFile(scratch.work() / "p.asm", kDivision);
  const Outcome outcome = scratch.Run({"p.asm"}, "", {}, true);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "A*** ERROR, DIVISION BY ZERO AT IP 4\n" + kBeforeDivision);

  const Outcome traced = scratch.Run({"-t", "p.asm"}, "", {}, true);
  EXPECT_EQ(traced.out,
            "  0: Output character from cell 9\nA\n  2: Divide cell 9 by cell 13\n"
            "*** ERROR, DIVISION BY ZERO AT IP 4\n" +
                kBeforeDivision);
}

// A full disk on standard output is an error, not a success.
TEST(VeldrinRunStreams, WriteErrorFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  Scratch scratch;
  WriteFile(scratch.work() / "p.asm", kHello);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"p.asm"}, {"--list", "p.asm"}, {"--help"}}) {
    const Outcome outcome = scratch.Run(arguments, "", {}, false, "/dev/full");
    EXPECT_EQ(outcome.status, 74) << arguments[0];
    EXPECT_EQ(outcome.err, "veldrin-run: error writing standard output: No space left on device\n");
  }
}

// Whichever allocation fails, veldrin-run ends with a status and says why on
// standard error (a failure is never silent, never an abort), and leaves no
// scratch directory behind.
TEST(VeldrinRunMemory, AnyFailingAllocationEndsWithAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer replaces the allocator itself";
#endif
  Scratch scratch;
  WriteFile(scratch.work() / "p.asm", kConditional);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-D", "X", "p.asm"}, {"-D", "X", "-"}}) {
    int succeeded = 0;
    for (int failing = 1; failing <= 200; ++failing) {
      SCOPED_TRACE(arguments[2] + ", allocation " + std::to_string(failing));
      const Outcome outcome =
          scratch.Run(arguments, kConditional,
                      {"LD_PRELOAD=" FAILING_ALLOCATION_PATH,
                       "VELDRIN_FAILING_ALLOCATION=" + std::to_string(failing)});
      ASSERT_GE(outcome.status, 0) << "ended by a signal: " << outcome.err;
      if (outcome.status == 0) {
        EXPECT_EQ(outcome.out, "Y");
        ++succeeded;
      } else {
        EXPECT_NE(outcome.err, "");
      }
      EXPECT_EQ(Scratch::Listing(scratch.tmp()), std::set<std::string>{});
      fs::remove_all(scratch.tmp());
      fs::create_directories(scratch.tmp());
    }
    // Past the last allocation the run succeeds.
    EXPECT_GT(succeeded, 0);
  }
}

}  // namespace
