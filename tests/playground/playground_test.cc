// The playground's interface: its console is the monitor's, a run in slices
// prints what G prints, a stop leaves the machine between two instructions,
// and a compile hands its result to the page as JSON.

#include "playground/playground.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "capture.h"
#include "machine/cell_machine.h"
#include "playground/compile_result_json.h"
#include "shell/monitor.h"
#include "test_util.h"

namespace {

std::string Take(VeldrinText which) {
  std::string text(veldrin_text(which), static_cast<size_t>(veldrin_text_size(which)));
  return text;
}

std::string TakeConsole() {
  std::string text = Take(kVeldrinConsole);
  veldrin_clear();
  return text;
}

int32_t Type(const std::string& line) {
  return veldrin_line(line.data(), static_cast<int32_t>(line.size()));
}

// Runs the run under way to its end, `steps` instructions per slice.
void Finish(int32_t steps) {
  for (int guard = 0; veldrin_resume(steps) == kVeldrinRunning; ++guard)
    ASSERT_LT(guard, 1 << 20);
}

void Load(std::initializer_list<Cell> program) {
  machine.Clear();
  Cell* at = machine.cells;
  for (Cell cell : program)
    *at++ = cell;
}

class PlaygroundTest : public testing::Test {
 protected:
  void SetUp() override {
    machine.Clear();
    veldrin_start(1);
    veldrin_clear();
  }
  void TearDown() override {
    veldrin_stop();
    machine.debugMode = false;
  }
};

TEST_F(PlaygroundTest, StartPrintsTheBannerAndThePrompt) {
  machine.debugMode = true;
  machine.ip = 7;
  EXPECT_EQ(veldrin_start(0), kVeldrinPrompt);
  EXPECT_EQ(TakeConsole(), "Welcome to VELDRIN, Version 1.1\nType ? for help\n:) ");
  EXPECT_FALSE(machine.debugMode);
  EXPECT_EQ(machine.ip, 0);
}

// A run in slices of any size prints byte for byte what the monitor's G
// prints, trace on or off, whether the run ends at rest or with an error.
TEST_F(PlaygroundTest, RunInSlicesPrintsWhatGoPrints) {
  struct Case {
    const char* name;
    std::vector<Cell> program;
    bool trace;
  };
  const std::vector<Case> cases = {
      {"output and rest", {kOutput, 5, kStop, kCite, 'h'}, false},
      {"output traced", {kOutput, 7, kAdd, 7, 7, kStop, kCite, 'A'}, true},
      {"division by zero", {kDiv, 5, 6, kCite, 0, kStop}, true},
      {"unknown opcode", {kCite, 1, 42}, false},
      {"unknown norm code", {kNorm, 9, 5, 5, kStop}, true},
  };
  for (const Case& c : cases) {
    for (int32_t steps : {1, 2, 1000}) {
      SCOPED_TRACE(std::string(c.name) + ", slices of " + std::to_string(steps));
      machine.Clear();
      std::copy(c.program.begin(), c.program.end(), machine.cells);
      machine.debugMode = c.trace;
      const std::string expected = CaptureOutput([] { ExecuteCommand("G"); }) + kMonitorPrompt;
      const std::vector<Cell> after(machine.cells, machine.cells + 16);
      const int32_t ipAfter = machine.ip;

      machine.Clear();
      std::copy(c.program.begin(), c.program.end(), machine.cells);
      machine.debugMode = c.trace;
      veldrin_clear();
      EXPECT_EQ(Type("g"), kVeldrinRunning);
      Finish(steps);
      EXPECT_EQ(TakeConsole(), expected);
      EXPECT_EQ(std::vector<Cell>(machine.cells, machine.cells + 16), after);
      EXPECT_EQ(machine.ip, ipAfter);
    }
  }
}

// A store full of CITE 1 runs into its end: the one message the monitor
// prints there, after 65536 instructions.
TEST_F(PlaygroundTest, RunInSlicesReportsTheStoresEnd) {
  for (Cell& cell : machine.cells)
    cell = kCite;
  const std::string expected = CaptureOutput([] { ExecuteCommand("G"); }) + kMonitorPrompt;
  ASSERT_EQ(expected, "*** ERROR, RAN OUT OF MEMORY\n:) ");
  Type("G");
  Finish(4096);
  EXPECT_EQ(TakeConsole(), expected);
}

TEST_F(PlaygroundTest, StopEndsTheRunBetweenTwoInstructions) {
  for (Cell& cell : machine.cells)
    cell = kCite;
  machine.debugMode = true;
  ASSERT_EQ(Type("G"), kVeldrinRunning);
  ASSERT_EQ(veldrin_resume(3), kVeldrinRunning);
  EXPECT_EQ(TakeConsole(), "  0: cite 1\n  2: cite 1\n  4: cite 1\n");
  EXPECT_EQ(veldrin_stop(), 6);
  EXPECT_EQ(Take(kVeldrinDiagnostics), "\nRun interrupted at IP 6\n");
  EXPECT_EQ(TakeConsole(), ":) ");
  // The run is over: resuming does nothing, and S goes on where it stopped.
  EXPECT_EQ(veldrin_resume(10), kVeldrinPrompt);
  EXPECT_EQ(Type("S"), kVeldrinPrompt);
  EXPECT_EQ(TakeConsole(), "  6: cite 1\n:) ");
}

TEST_F(PlaygroundTest, LineWhileRunningIsRefused) {
  Load({kCite, 0, kCite, 0, kStop});
  ASSERT_EQ(Type("G"), kVeldrinRunning);
  EXPECT_EQ(Type("D"), kVeldrinRunning);
  EXPECT_FALSE(machine.debugMode);
  Finish(10);
  EXPECT_EQ(TakeConsole(), "\r\n:) ");
}

// Lines are read as the terminal monitor reads them.
TEST_F(PlaygroundTest, LinesAreReadAsTheMonitorReadsThem) {
  Load({8, 4, 0, 0, 7});
  struct Case {
    std::string line;
    int32_t state;
    std::string output;
  };
  const std::string longZeros(300, '0');
  const std::vector<Case> cases = {
      {"", kVeldrinPrompt, ":) "},
      {"M0:2\r", kVeldrinPrompt, "8, 4, \n:) "},
      {std::string("M0\0:3", 5), kVeldrinPrompt, ":) "},
      {std::string("M0:2\0"
                   "1",
                   6),
       kVeldrinPrompt, "8, 4, \n:) "},
      // The first 255 characters form the command: the size is cut short.
      {"M0:" + longZeros + "5", kVeldrinPrompt, "\n:) "},
      {"M0:" + std::string(251, '0') + "3", kVeldrinPrompt, "8, 4, 0, \n:) "},
      {"M0:3\nD", kVeldrinPrompt, "8, 4, 0, \n:) "},
      {"quit", kVeldrinQuit, ""},
      {"x", kVeldrinQuit, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Type(c.line), c.state);
    EXPECT_EQ(TakeConsole(), c.output);
  }
  EXPECT_FALSE(machine.debugMode);
}

TEST_F(PlaygroundTest, ListingGoesToTheViewAndNotToTheConsole) {
  Load({kAdd, 5, 6, kStop});
  EXPECT_EQ(veldrin_list(0, 4), 1);
  EXPECT_EQ(Take(kVeldrinView), "    0: ADD 5,6\n    3: STOP\n");
  EXPECT_EQ(TakeConsole(), "");
}

// The program's own bytes are collected apart, and reach the console too, in
// their place in the trace.
TEST_F(PlaygroundTest, ProgramOutputIsCollectedApart) {
  Load({kOutput, 5, kOutput, 5, kCite, 'o', kStop});
  machine.debugMode = true;
  Type("G");
  Finish(1);
  EXPECT_EQ(Take(kVeldrinProgram), "oo");
  EXPECT_EQ(TakeConsole(),
            "  0: Output character from cell 5\no\n  2: Output character from cell 5\no\n"
            "  4: cite 111\n\r\n:) ");
  EXPECT_EQ(Take(kVeldrinProgram), "");
}

// A compile typed at the page's console prints what the monitor's compile
// command prints, on both streams, and leaves the same store and
// intermediate file; its result is kept as JSON.
TEST_F(PlaygroundTest, CompileIsTheMonitorsCompileCommand) {
  char pattern[] = "/tmp/veldrin-playground-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::ofstream(dir / "good.asm", std::ios::binary) << "<< c\nSTOP ; \xC8\rSTOP\nc: CITE 'A'\n";
  std::ofstream(dir / "main.asm", std::ios::binary)
      << "; two files\n##<" << pattern << "/part\\.inc.\n";
  std::ofstream(dir / "part.inc", std::ios::binary) << "STOP\nCITE 7 ADD\n";
  const std::string good = (dir / "good.asm").string();
  const std::string main = (dir / "main.asm").string();
  const std::string part = (dir / "part.inc").string();

  // The pieces that the result holds, in this order (a rule's name is left
  // out: it says nothing of the page's part).
  struct Case {
    std::string path;
    std::vector<std::string> result;
  };
  const std::vector<Case> cases = {
      {good, {R"({"succeeded":true,"cells":5,"diagnostics":[],"debugMap":{"files":[")" + good}},
      {main,
       {R"({"succeeded":false,"cells":0,"diagnostics":[{"severity":"error","rule":)",
        R"("location":{"path":")" + part + R"(","line":2,"column":11,"characterColumn":11},)",
        R"("message":"cannot parse this statement: the text ends where an operand is due",)",
        R"("related":[{"relation":"includedFrom","location":{"path":")" + main +
            R"(","line":2,"column":0,"characterColumn":0},)"
            R"("message":"in the file included from here"}]}],"debugMap":)"}},
      {(dir / "missing.asm").string(),
       {R"({"succeeded":false,"cells":0,"diagnostics":[{"severity":"error",)",
        R"("location":{"path":")" + dir.string() + R"(/missing.asm","line":0,)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    machine.Clear();
    testing::internal::CaptureStderr();
    const std::string output = CaptureOutput([&] { ExecuteCommand(("C" + c.path).c_str()); });
    const std::string errors = testing::internal::GetCapturedStderr();
    const std::vector<Cell> store(machine.cells, machine.cells + 16);
    const std::string intermediate = ReadFile(c.path + ",opp");

    machine.Clear();
    std::filesystem::remove(c.path + ",opp");
    veldrin_clear();
    EXPECT_EQ(Type("C" + c.path), kVeldrinPrompt);
    EXPECT_EQ(Take(kVeldrinDiagnostics), errors);
    const std::string result = Take(kVeldrinResult);
    size_t at = 0;
    for (const std::string& piece : c.result) {
      at = result.find(piece, at);
      ASSERT_NE(at, std::string::npos) << piece << "\nnot found in\n" << result;
    }
    EXPECT_EQ(TakeConsole(), output + kMonitorPrompt);
    EXPECT_EQ(std::vector<Cell>(machine.cells, machine.cells + 16), store);
    EXPECT_EQ(ReadFile(c.path + ",opp"), intermediate);
  }
  // Other commands leave the result text alone.
  Type("D");
  EXPECT_EQ(Take(kVeldrinResult), "");
  Type("D");
  std::filesystem::remove_all(dir);
}

// The JSON of a result with every kind of field: text that needs escaping
// or is not UTF-8, a related location without a place, and a debug map.
TEST(CompileResultJsonTest, WritesEveryField) {
  CompileResult result;
  result.succeeded = true;
  result.cellCount = 4;
  result.diagnostics.push_back({Severity::kWarning,
                                "unused",
                                {"a \"b\".asm", 3, 5, 4},
                                "say \\ \x01\n\xC8\xC3\xA9 \xE2\x82",
                                {{Relation::kNote, {}, "hint"}}});
  result.debugMap = std::make_unique<DebugMap>();
  result.debugMap->files.push_back({"main.asm"});
  result.debugMap->statements.push_back({0, 2, 0, 1, 1, -1, 0, "CITE 1"});
  result.debugMap->statements.push_back({2, 2, 0, 2, 3, -1, 8, "CITE 2"});
  result.debugMap->labels.push_back({"loop", 2, 0, 2, 1, 1});
  std::string json = "old";
  WriteCompileResultJson(result, &json);
  EXPECT_EQ(json,
            R"({"succeeded":true,"cells":4,"diagnostics":[{"severity":"warning","rule":"unused",)"
            R"("location":{"path":"a \"b\".asm","line":3,"column":5,"characterColumn":4},)"
            R"("message":"say \\ \u0001\n)"
            "\xEF\xBF\xBD\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD"
            R"(",)"
            R"("related":[{"relation":"note","location":null,"message":"hint"}]}],)"
            R"("debugMap":{"files":["main.asm"],"statements":[[0,2,0,1,1],[2,2,0,2,3]],)"
            R"("labels":[{"name":"loop","cell":2,"file":0,"line":2,"column":1}]}})");

  result.debugMap.reset();
  result.succeeded = false;
  result.diagnostics.clear();
  WriteCompileResultJson(result, &json);
  EXPECT_EQ(json, R"({"succeeded":false,"cells":0,"diagnostics":[],"debugMap":null})");
}

}  // namespace
