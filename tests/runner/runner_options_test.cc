/*
 * Checks how the command line of veldrin-run is turned into RunnerOptions, without starting the
 * program. Parse hands a made-up argument list to ParseRunnerArguments and captures the error
 * text, and Describe flattens the resulting options into one line. The two parameterized suites
 * build on these: accepted command lines must print nothing and match a Describe line, while
 * refused ones must print exactly one reason followed by the hint. Adding a case means adding a
 * row to the matching table; a new option also needs a piece in Describe, or the accepted cases
 * cannot see it.
 */
#include "runner/runner_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "capture.h"

namespace {

// Parses `arguments` (the program name is added in front); returns what was
// printed on the error stream.
std::string Parse(const std::vector<std::string>& arguments, RunnerOptions* options, bool* result) {
  std::vector<const char*> argv = {"veldrin-run"};
  // The pointers are borrowed from `arguments`, which outlives the call, so no copies are made.
  for (const std::string& argument : arguments)
    argv.push_back(argument.c_str());
  FILE* errors = std::tmpfile();
  EXPECT_NE(errors, nullptr);
  *result = ParseRunnerArguments(static_cast<int>(argv.size()), argv.data(), options, errors);
  // The text has to be fetched before fclose, because a tmpfile is deleted when it is closed.
  std::string printed = ReadBack(errors);
  std::fclose(errors);
  return printed;
}

// Pieces appear in the fixed order below, not in command line order, and options at their default
// are left out. So "prog.asm -t --list" and "--list -t prog.asm" both give "file=prog.asm trace
// list". The file is printed even when empty, which is why "--help" alone gives "file= help".
std::string Describe(const RunnerOptions& o) {
  std::string text = "file=" + o.file;
  for (const std::string& directory : o.includeDirectories)
    text += " I:" + directory;
  if (o.input) text += " input=" + *o.input;
  if (o.testDirectory) text += " test=" + *o.testDirectory;
  // Definitions and removals share one list, so their relative order stays visible. An empty value
  // still counts as a definition: "-DF=" gives " D:F=", while "-UA" has no value and gives " U:A".
  for (const EnvironmentChange& change : o.environment)
    text += change.value ? " D:" + change.name + "=" + *change.value : " U:" + change.name;
  if (o.trace) text += " trace";
  if (o.list) text += " list";
  // A separate flag tells whether a dump was asked for, since 0 is a valid start and a valid size.
  if (o.dump) text += " dump=" + std::to_string(o.dumpFrom) + ":" + std::to_string(o.dumpSize);
  // A limit of 0 is a real limit and prints " max=0"; only kNoStepLimit means that none was given.
  if (o.maxSteps != CellMachine::kNoStepLimit) text += " max=" + std::to_string(o.maxSteps);
  if (o.help) text += " help";
  if (o.version) text += " version";
  // The text format and byte columns leave no piece, so a row that sets sarif and then text
  // expects just "file=p".
  if (o.diagnosticsFormat == DiagnosticsFormat::kSarif) text += " sarif";
  if (o.characterColumns) text += " char";
  return text;
}

struct GoodCase {
  std::vector<std::string> arguments;
  const char* expected;  // Describe() of the options read
};

// GoogleTest finds this overload through the namespace of GoodCase and uses it to show the
// parameter in its messages.
void PrintTo(const GoodCase& c, std::ostream* os) {
  *os << c.expected;
}

class GoodArguments : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodArguments, AreRead) {
  RunnerOptions options;
  bool result = false;
  // This call fills `options` and `result`, so it must come before the checks below.
  EXPECT_EQ(Parse(GetParam().arguments, &options, &result), "");
  EXPECT_TRUE(result);
  EXPECT_EQ(Describe(options), GetParam().expected);
}

// The dump rows mark the upper edge: 131072:0 is accepted because start plus size may equal
// 131072, whereas 131071:2 adds up to 131073 and is among the refused rows.
INSTANTIATE_TEST_SUITE_P(
    Runner, GoodArguments,
    testing::Values(
        GoodCase{{"prog.asm"}, "file=prog.asm"}, GoodCase{{"-"}, "file=-"},
        // Options may follow the file; "--" lets a file name start with '-'.
        GoodCase{{"prog.asm", "-t", "--list"}, "file=prog.asm trace list"},
        GoodCase{{"--", "-t"}, "file=-t"},
        GoodCase{{"--trace", "--", "--list"}, "file=--list trace"},
        // -D and -U in order, the value attached or apart; a bare NAME is "1";
        // everything after the first '=' is the value.
        GoodCase{{"-D", "A=x", "-DB", "-UA", "-U", "C", "-DE=a=b", "-DF=", "p"},
                 "file=p D:A=x D:B=1 U:A U:C D:E=a=b D:F="},
        // A group of short options; -D takes the rest of the group.
        GoodCase{{"-tDX=1", "p"}, "file=p D:X=1 trace"},
        GoodCase{{"--dump", "0:131072", "p"}, "file=p dump=0:131072"},
        GoodCase{{"--dump=131072:0", "p"}, "file=p dump=131072:0"},
        GoodCase{{"--dump", "-0:2", "p"}, "file=p dump=0:2"},
        GoodCase{{"--max-steps", "0", "p"}, "file=p max=0"},
        GoodCase{{"--max-steps=9223372036854775807", "p"}, "file=p max=9223372036854775807"},
        // --help and --version end the reading where they stand.
        GoodCase{{"-I", "a", "-tIb", "--input", "in", "p"}, "file=p I:a I:b input=in trace"},
        GoodCase{{"--input=-", "p"}, "file=p input=-"},
        GoodCase{{"--test", "d", "-Ii", "--max-steps", "9", "-DX"}, "file= I:i test=d D:X=1 max=9"},
        GoodCase{{"--diagnostics-format=sarif", "--diagnostics-column", "char", "p"},
                 "file=p sarif char"},
        GoodCase{{"--diagnostics-format", "sarif", "--diagnostics-format=text",
                  "--diagnostics-column=char", "--diagnostics-column=byte", "p"},
                 "file=p"},
        GoodCase{{"--help"}, "file= help"}, GoodCase{{"-th", "--bogus"}, "file= trace help"},
        GoodCase{{"p", "--version", "q"}, "file=p version"}));

struct BadCase {
  std::vector<std::string> arguments;
  const char* reason;  // the first line printed, after "veldrin-run: "
};

void PrintTo(const BadCase& c, std::ostream* os) {
  *os << c.reason;
}

class BadArguments : public testing::TestWithParam<BadCase> {};

// The whole error text is compared, so a second complaint or a missing hint fails the case as
// well.
TEST_P(BadArguments, AreRefusedWithAHint) {
  RunnerOptions options;
  bool result = true;
  const std::string printed = Parse(GetParam().arguments, &options, &result);
  EXPECT_FALSE(result);
  EXPECT_EQ(printed, std::string("veldrin-run: ") + GetParam().reason +
                         "\nTry 'veldrin-run --help' for more information.\n");
}

// Where a row holds several problems, the first one met is reported: "--bogus --help" complains
// about "--bogus", as reading never gets to the help option. For --dump, a start of -1 is a
// readable number outside the cells, but 9999999999999999999 exceeds a signed 64-bit integer and
// is reported as not being a number.
INSTANTIATE_TEST_SUITE_P(
    Runner, BadArguments,
    testing::Values(
        BadCase{{}, "no FILE given"}, BadCase{{"-t"}, "no FILE given"},
        BadCase{{"a", "b"}, "more than one FILE: 'a' and 'b'"},
        BadCase{{""}, "FILE is an empty name"}, BadCase{{"-t", "--", ""}, "FILE is an empty name"},
        BadCase{{"--bogus", "--help"}, "unknown option '--bogus'"},
        BadCase{{"--tr", "p"}, "unknown option '--tr'"},
        BadCase{{"-x", "p"}, "unknown option '-x'"}, BadCase{{"-tq", "p"}, "unknown option '-q'"},
        BadCase{{"--trace=1", "p"}, "option '--trace' takes no value"},
        BadCase{{"p", "-D"}, "option '-D' needs a NAME"},
        BadCase{{"-D", "=1", "p"}, "-D needs a NAME before '='"},
        BadCase{{"-U", "A=1", "p"}, "-U needs a NAME without '='"},
        BadCase{{"p", "--dump"}, "option '--dump' needs a value"},
        BadCase{{"--diagnostics-format=json", "p"},
                "--diagnostics-format needs 'text' or 'sarif', not 'json'"},
        BadCase{{"--diagnostics-column", "utf8", "p"},
                "--diagnostics-column needs 'byte' or 'char', not 'utf8'"},
        BadCase{{"p", "--diagnostics-column"}, "option '--diagnostics-column' needs a value"},
        BadCase{{"--dump", "5", "p"}, "--dump needs FROM:SIZE, two decimal numbers, not '5'"},
        BadCase{{"--dump", "1:x", "p"}, "--dump needs FROM:SIZE, two decimal numbers, not '1:x'"},
        BadCase{{"--dump", "+1:2", "p"}, "--dump needs FROM:SIZE, two decimal numbers, not '+1:2'"},
        BadCase{{"--dump", " 1:2", "p"}, "--dump needs FROM:SIZE, two decimal numbers, not ' 1:2'"},
        BadCase{{"--dump", "-1:2", "p"}, "--dump -1:2 reaches outside the cells 0 to 131071"},
        BadCase{{"--dump", "131071:2", "p"},
                "--dump 131071:2 reaches outside the cells 0 to 131071"},
        BadCase{{"--dump", "9999999999999999999:1", "p"},
                "--dump needs FROM:SIZE, two decimal numbers, not '9999999999999999999:1'"},
        BadCase{{"--max-steps", "-1", "p"}, "--max-steps needs a number of 0 or more, not '-1'"},
        BadCase{{"--max-steps=", "p"}, "--max-steps needs a number of 0 or more, not ''"},
        BadCase{{"--max-steps", "10k", "p"}, "--max-steps needs a number of 0 or more, not '10k'"},
        BadCase{{"p", "-I"}, "option '-I' needs a DIR"},
        BadCase{{"-I", "", "p"}, "-I needs a non-empty path"},
        BadCase{{"p", "--input"}, "option '--input' needs a value"},
        BadCase{{"--input=", "p"}, "--input needs a non-empty path"},
        BadCase{{"--input", "-", "-"}, "the program and its input cannot both be standard input"},
        BadCase{{"--test"}, "option '--test' needs a value"},
        BadCase{{"--test", "d", "p"}, "--test takes no FILE: 'p'"},
        BadCase{{"--test", "d", "-t"}, "--trace cannot go with --test"},
        BadCase{{"--input", "i", "--test", "d"}, "--input cannot go with --test"},
        BadCase{{"--list", "--test=d"}, "--list cannot go with --test"}));

}  // namespace
