// The playground's debugger: a session driven through its C interface, its
// state as JSON, the store map, and the console's machine untouched by all
// of it.

#include "playground/debug_interface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "machine/cell_machine.h"
#include "playground/playground.h"
#include "test_util.h"

namespace {

using json = nlohmann::json;

json State() {
  return json::parse(
      std::string(veldrin_debug_text(), static_cast<size_t>(veldrin_debug_text_size())));
}

std::string Output(const json& state) {
  return std::string(veldrin_debug_output(), state["outputSize"].get<size_t>());
}

class DebugInterfaceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(directory_.path().empty());
    veldrin_start(1);
    veldrin_clear();
  }
  void TearDown() override {
    veldrin_stop();
    veldrin_clear();
  }
  void Write(const std::string& name, const std::string& content) {
    const std::filesystem::path path = directory_.path() / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
  void Type(const std::string& line) {
    veldrin_line(line.data(), static_cast<int32_t>(line.size()));
  }

  ScratchDirectory directory_{"veldrin-debug-interface-"};
  WorkingDirectoryChange change_{directory_.path()};
};

// A program that prints "ab" through a macro of an included file, with a
// counter it adds to.
constexpr const char kMain[] =
    "##<lib/put\\.inc.\n"  // 1
    "PUT(a)\n"             // 2
    "ADD one, n\n"         // 3
    "PUT(b)\n"             // 4
    "STOP\n"               // 5
    "a: CITE 'a'\n"        // 6
    "b: CITE 'b'\n"        // 7
    "one: CITE 1\n"        // 8
    "n: CITE 0\n";         // 9
constexpr const char kPut[] = "##:PUT OUTPUT #0\n";

TEST_F(DebugInterfaceTest, BreakpointRunStepBackAndWatch) {
  Write("main.asm", kMain);
  Write("lib/put.inc", kPut);
  ASSERT_EQ(veldrin_debug_load("main.asm"), 1);
  json state = State();
  ASSERT_TRUE(state["compile"]["succeeded"].get<bool>()) << state.dump();

  EXPECT_EQ(state["step"], 0);
  EXPECT_FALSE(std::filesystem::exists("main.asm,opp")) << "the intermediate file stays in memory";
  // The cell that a reference to n means.
  const int32_t n = state["compile"]["debugMap"]["labels"][3]["cell"].get<int32_t>() + 1;

  // A line breakpoint on the second macro use; continue stops there, after
  // the first use printed its byte.
  ASSERT_GT(veldrin_debug_break_line("main.asm", 4), 0);
  EXPECT_EQ(veldrin_debug_move(kVeldrinContinue, 0), kVeldrinStopBreakpoint);
  state = State();
  EXPECT_EQ(state["step"], 2);
  EXPECT_EQ(Output(state), "a");
  ASSERT_FALSE(state["frames"].empty());
  EXPECT_EQ(state["frames"][0]["path"], "main.asm");
  EXPECT_EQ(state["frames"][0]["line"], 4);
  EXPECT_EQ(state["frames"][1]["kind"], "macro");
  EXPECT_EQ(state["frames"][1]["definition"],
            json({{"name", "PUT"}, {"path", "lib/put.inc"}, {"line", 1}}));
  // The last step, the ADD, wrote n.
  EXPECT_EQ(state["written"], json::array({n, 1}));

  // A breakpoint on a line of the included file, and one on a line without
  // a statement, which takes the next line that has one.
  EXPECT_EQ(veldrin_debug_break_line("lib/put.inc", 1), -1);
  EXPECT_NE(State()["error"], nullptr);
  ASSERT_GT(veldrin_debug_break_line("main.asm", 1), 0);
  state = State();
  EXPECT_EQ(state["breakpoints"].back()["line"], 2);

  // Back one step on the timeline: before the ADD, with "a" printed.
  ASSERT_EQ(veldrin_debug_goto(1), 1);
  state = State();
  EXPECT_EQ(state["step"], 1);
  EXPECT_EQ(state["frames"][0]["line"], 3);
  EXPECT_EQ(Output(state), "a");
  EXPECT_EQ(veldrin_debug_goto(99), 0);
  EXPECT_EQ(State()["step"], 1);

  // A watch on n: continue stops after the ADD changed it.
  const int32_t watch = veldrin_debug_watch(n);
  ASSERT_GT(watch, 0);
  EXPECT_EQ(veldrin_debug_move(kVeldrinContinue, 0), kVeldrinStopWatch);
  state = State();
  EXPECT_EQ(state["stop"]["before"], 0);
  EXPECT_EQ(state["stop"]["after"], 1);
  EXPECT_EQ(state["breakpoints"].back()["value"], 1);
  EXPECT_EQ(veldrin_debug_delete(watch), 1);

  // To the end, back to the breakpoint, and to the start.
  EXPECT_EQ(veldrin_debug_move(kVeldrinContinue, 0), kVeldrinStopExited);
  state = State();
  EXPECT_TRUE(state["ended"].get<bool>());
  EXPECT_EQ(Output(state), "ab");
  EXPECT_EQ(veldrin_debug_move(kVeldrinReverseContinue, 0), kVeldrinStopBreakpoint);
  EXPECT_EQ(State()["step"], 2);
  EXPECT_EQ(veldrin_debug_move(kVeldrinReverseStepInstruction, 0), kVeldrinStopStep);
  EXPECT_EQ(veldrin_debug_move(kVeldrinRestart, 0), kVeldrinStopEntry);
  EXPECT_EQ(State()["step"], 0);
}

TEST_F(DebugInterfaceTest, FailedCompileLoadsNothing) {
  Write("bad.asm", "ADD x\n");
  EXPECT_EQ(veldrin_debug_load("bad.asm"), 0);
  const json state = State();
  EXPECT_FALSE(state["loaded"].get<bool>());
  EXPECT_FALSE(state["compile"]["diagnostics"].empty());
  EXPECT_EQ(veldrin_debug_move(kVeldrinContinue, 0), kVeldrinStopNoProgram);
  EXPECT_EQ(veldrin_debug_break_cell(0), -1);
}

// The console's machine is the console's: a debugging session between two
// console commands leaves its store, ip and trace as they were, and the
// debugger's run stays where it was across console commands.
TEST_F(DebugInterfaceTest, ConsoleAndDebuggerHaveMachinesOfTheirOwn) {
  Write("main.asm", kMain);
  Write("lib/put.inc", kPut);
  Write("other.asm", "CITE 7\nCITE 8\n");
  Type("Cother.asm");
  Type("D");
  Type("S");
  const std::vector<Cell> console(veldrin_cells(), veldrin_cells() + 4);
  const int32_t ip = veldrin_ip();
  veldrin_clear();

  ASSERT_EQ(veldrin_debug_load("main.asm"), 1);
  ASSERT_EQ(veldrin_debug_move(kVeldrinStepInstruction, 0), kVeldrinStopStep);
  EXPECT_EQ(std::vector<Cell>(veldrin_cells(), veldrin_cells() + 4), console);
  EXPECT_EQ(veldrin_ip(), ip);
  EXPECT_EQ(veldrin_trace(), 1);
  Type("S");
  EXPECT_EQ(std::string(veldrin_text(kVeldrinConsole), veldrin_text_size(kVeldrinConsole)),
            "  2: cite 8\n:) ");

  veldrin_debug_state();
  EXPECT_EQ(State()["step"], 1);
  EXPECT_EQ(veldrin_debug_move(kVeldrinContinue, 0), kVeldrinStopExited);
  EXPECT_EQ(Output(State()), "ab");
  EXPECT_EQ(veldrin_ip(), ip + 2);
}

TEST_F(DebugInterfaceTest, StoreMapShowsCodeDataAndWrites) {
  // The COPY copies itself past the program: cells written by the run.
  Write("copy.asm",
        "COPY 0, 7, k\n"  // cells 0-3
        "STOP\n"          // cell 4
        "k: CITE 4\n");   // cells 5-6
  ASSERT_EQ(veldrin_debug_load("copy.asm"), 1);
  const uint8_t* map = veldrin_debug_store_map();
  EXPECT_EQ(map[0], kVeldrinCellCode | kVeldrinCellIp);
  EXPECT_EQ(map[5], kVeldrinCellData);
  EXPECT_EQ(map[7], 0);
  ASSERT_EQ(veldrin_debug_move(kVeldrinStepInstruction, 0), kVeldrinStopStep);
  map = veldrin_debug_store_map();
  // The copy of the COPY statement holds code, written by the last step.
  for (int cell = 7; cell < 11; ++cell)
    EXPECT_EQ(map[cell], kVeldrinCellCode | kVeldrinCellWritten | kVeldrinCellChanged) << cell;
  EXPECT_EQ(map[4], kVeldrinCellCode | kVeldrinCellIp);
  EXPECT_EQ(map[11], 0);
  // Back at the start nothing is written yet.
  ASSERT_EQ(veldrin_debug_goto(0), 1);
  EXPECT_EQ(veldrin_debug_store_map()[7], 0);
}

}  // namespace
