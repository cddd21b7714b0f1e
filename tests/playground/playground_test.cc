// The playground's interface: its console is the monitor's, a run in slices
// prints what G prints, and a stop leaves the machine between two
// instructions.

#include "playground/playground.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "capture.h"
#include "machine/cell_machine.h"
#include "shell/monitor.h"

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

}  // namespace
