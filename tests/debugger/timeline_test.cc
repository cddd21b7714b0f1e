// The timeline against fresh runs: after any sequence of steps forward and
// moves back, the store, `ip` and the output so far are those of a fresh run
// of the same program to the same step.

#include "debugger/timeline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "assembler/compile.h"
#include "machine/cell_machine.h"
#include "machine/instruction.h"

#ifndef VELDRIN_SOURCE_DIR
#error "the tests need VELDRIN_SOURCE_DIR"
#endif

namespace {

namespace fs = std::filesystem;

struct State {
  std::vector<Cell> cells;
  int32_t ip = 0;
  std::string output;
};

State Current(std::string_view output) {
  return State{std::vector<Cell>(machine.cells, machine.cells + machine.capacity), machine.ip,
               std::string(output)};
}

// Runs the store `initial` from cell 0 for `steps` instructions (fewer when
// it comes to rest or fails), with the machine's output collected, and
// leaves the machine as the run left it.
State FreshRun(const std::vector<Cell>& initial, int64_t steps) {
  std::memcpy(machine.cells, initial.data(), initial.size() * sizeof(Cell));
  machine.ip = 0;
  char* text = nullptr;
  size_t size = 0;
  FILE* output = open_memstream(&text, &size);
  FILE* discarded = std::fopen("/dev/null", "w");
  machine.output = output;
  machine.messages = discarded;
  for (int64_t i = 0; i < steps; ++i) {
    if (machine.Contains(machine.ip) && machine.cells[machine.ip] == 0) break;
    if (!machine.Step()) break;
  }
  std::fclose(output);
  std::fclose(discarded);
  machine.output = stdout;
  machine.messages = stdout;
  State state = Current(std::string(text, size));
  std::free(text);
  return state;
}

class TimelineTest : public testing::Test {
 protected:
  void SetUp() override {
    machine.Clear();
    machine.debugMode = false;
  }
  void TearDown() override { machine.Clear(); }

  // Drives `timeline` through random moves over a run of the store as it
  // stands, checking each position against a fresh run.
  void CheckRandomMoves(uint32_t seed, int moves) {
    const std::vector<Cell> initial(machine.cells, machine.cells + machine.capacity);
    Timeline timeline;
    ASSERT_TRUE(timeline.Start({}));
    std::mt19937 random(seed);
    for (int move = 0; move < moves; ++move) {
      if (random() % 3 != 0 || timeline.furthest() == 0) {
        const int forward = static_cast<int>(random() % 40) + 1;
        for (int i = 0; i < forward && timeline.Forward() == Timeline::Outcome::kStepped; ++i) {
        }
      } else {
        ASSERT_TRUE(timeline.GoTo(static_cast<int64_t>(random() % (timeline.furthest() + 1))));
      }
      const int64_t step = timeline.step();
      const State reached = Current(timeline.Output());
      const State fresh = FreshRun(initial, step);
      ASSERT_EQ(reached.ip, fresh.ip) << "seed " << seed << " step " << step;
      ASSERT_EQ(reached.output, fresh.output) << "seed " << seed << " step " << step;
      ASSERT_TRUE(reached.cells == fresh.cells) << "seed " << seed << " step " << step;
      // The fresh run moved the machine; the timeline takes it back.
      std::memcpy(machine.cells, reached.cells.data(), reached.cells.size() * sizeof(Cell));
      machine.ip = reached.ip;
    }
  }
};

// Random programs of every instruction with small operands, indirect ones
// among them, so that they copy code ahead of themselves, rewrite it and
// fail in every way an instruction can.
TEST_F(TimelineTest, RandomProgramsMatchFreshRuns) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    machine.Clear();
    std::mt19937 random(seed);
    const int32_t size = 200;
    for (int32_t cell = 0; cell < size;) {
      const Cell opcode = static_cast<Cell>(random() % 11);
      if (opcode == kStop && cell < size / 2) continue;
      machine.cells[cell++] = opcode;
      for (int32_t k = 1; k < InstructionLength(opcode) && cell < size; ++k) {
        const Cell operand = static_cast<Cell>(random() % 260);
        machine.cells[cell++] = random() % 5 == 0 ? -operand : operand;
      }
    }
    CheckRandomMoves(seed, 60);
  }
}

// A straight run of 48000 instructions over most of the store: the store
// copies are thinned out as the run grows, the record stays within its
// budget, and moves still land exactly.
TEST_F(TimelineTest, LongRunsKeepTheirBudget) {
  int32_t cell = 0;
  while (cell + 4 < 120000) {
    machine.cells[cell++] = kAdd;
    machine.cells[cell++] = 130000;
    machine.cells[cell++] = 130001;
    machine.cells[cell++] = kOutput;
    machine.cells[cell++] = 130001;
  }
  machine.cells[130000] = 1;
  machine.cells[130001] = 64;
  const std::vector<Cell> initial(machine.cells, machine.cells + machine.capacity);
  Timeline timeline;
  ASSERT_TRUE(timeline.Start({}));
  while (timeline.Forward() == Timeline::Outcome::kStepped) {
  }
  EXPECT_EQ(timeline.end(), Timeline::Outcome::kAtRest);
  EXPECT_EQ(timeline.furthest(), 48000);
  EXPECT_LE(timeline.RecordBytes(), size_t{64} << 20);
  for (const int64_t target : {int64_t{47999}, int64_t{1}, int64_t{31000}, int64_t{0}}) {
    ASSERT_TRUE(timeline.GoTo(target));
    const State reached = Current(timeline.Output());
    const State fresh = FreshRun(initial, target);
    EXPECT_EQ(reached.ip, fresh.ip) << target;
    EXPECT_EQ(reached.output, fresh.output) << target;
    EXPECT_TRUE(reached.cells == fresh.cells) << target;
    std::memcpy(machine.cells, reached.cells.data(), reached.cells.size() * sizeof(Cell));
    machine.ip = reached.ip;
  }
}

// Copies of most of the store at every step: the blocks kept for each
// interval are bounded by the store, and merging bounds the intervals.
TEST_F(TimelineTest, LargeCopiesStayWithinTheBudget) {
  // 8000 COPYs of 60000 cells, 40000.. over 70000.. and back, from a code
  // area that the copies do not touch.
  int32_t cell = 0;
  for (int32_t i = 0; i < 8000; ++i) {
    machine.cells[cell++] = kCopy;
    machine.cells[cell++] = i % 2 == 0 ? 40000 : 70000;
    machine.cells[cell++] = i % 2 == 0 ? 70000 : 40000;
    machine.cells[cell++] = 131071;
  }
  machine.cells[131071] = 60000;
  for (int32_t i = 40000; i < 100000; ++i)
    machine.cells[i] = i;
  Timeline timeline;
  ASSERT_TRUE(timeline.Start({}));
  while (timeline.Forward() == Timeline::Outcome::kStepped) {
  }
  EXPECT_EQ(timeline.furthest(), 8000);
  EXPECT_LE(timeline.RecordBytes(), size_t{64} << 20);
  ASSERT_TRUE(timeline.GoTo(1));
  EXPECT_EQ(machine.cells[70000], 40000);
  // The copy overlaps upward: the first 30000 cells repeat.
  EXPECT_EQ(machine.cells[99999], 69999);
  EXPECT_EQ(machine.cells[100000], 40000);
}

// INPUT reads the machine's input once, as the run first gets there; moves
// back and forth give the same bytes again.
TEST_F(TimelineTest, InputIsReadOnceAndReplayed) {
  int32_t cell = 0;
  for (int32_t i = 0; i < 5; ++i) {
    machine.cells[cell++] = kInput;
    machine.cells[cell++] = 100;
    machine.cells[cell++] = kOutput;
    machine.cells[cell++] = 100;
  }
  char text[] = "abc";
  FILE* input = fmemopen(text, 3, "r");
  machine.input = input;
  Timeline timeline;
  ASSERT_TRUE(timeline.Start({}));
  while (timeline.Forward() == Timeline::Outcome::kStepped) {
  }
  // The last two INPUTs met the end of the input: -1, written as byte 255.
  EXPECT_EQ(timeline.AllOutput(), "abc\xFF\xFF");
  EXPECT_EQ(std::ftell(input), 3);
  ASSERT_TRUE(timeline.GoTo(3));
  EXPECT_EQ(machine.cells[100], 'b');
  EXPECT_EQ(timeline.Output(), "a");
  ASSERT_TRUE(timeline.GoTo(9));
  EXPECT_EQ(machine.cells[100], -1);
  ASSERT_TRUE(timeline.GoTo(1));
  EXPECT_EQ(machine.cells[100], 'a');
  // A run of the same program started again reads the same bytes again,
  // without reading the input further.
  ASSERT_TRUE(timeline.Start({}, true));
  while (timeline.Forward() == Timeline::Outcome::kStepped) {
  }
  EXPECT_EQ(timeline.AllOutput(), "abc\xFF\xFF");
  EXPECT_EQ(std::ftell(input), 3);
  machine.input = nullptr;
  std::fclose(input);
}

// Origins follow the cells that COPY moves, overlapping copies included.
TEST_F(TimelineTest, CopiedCellsKeepTheirOrigin) {
  // COPY 10,20,30 with cell 30 holding 3: cells 20..22 take cells 10..12.
  machine.cells[0] = kCopy;
  machine.cells[1] = 10;
  machine.cells[2] = 20;
  machine.cells[3] = 30;
  machine.cells[30] = 3;
  std::vector<int32_t> origins(40, -1);
  for (int32_t i = 10; i < 13; ++i)
    origins[static_cast<size_t>(i)] = i;
  Timeline timeline;
  ASSERT_TRUE(timeline.Start(origins));
  EXPECT_EQ(timeline.OriginOf(21), -1);
  ASSERT_EQ(timeline.Forward(), Timeline::Outcome::kStepped);
  EXPECT_EQ(timeline.OriginOf(20), 10);
  EXPECT_EQ(timeline.OriginOf(22), 12);
  ASSERT_TRUE(timeline.GoTo(0));
  EXPECT_EQ(timeline.OriginOf(21), -1);
}

// The examples, compiled from the repository, against fresh runs.
TEST_F(TimelineTest, ExamplesMatchFreshRuns) {
  const fs::path previous = fs::current_path();
  fs::current_path(VELDRIN_SOURCE_DIR);
  uint32_t seed = 100;
  for (const auto& entry : fs::directory_iterator("examples")) {
    if (entry.path().extension() != ".asm") continue;
    SCOPED_TRACE(entry.path().string());
    machine.Clear();
    CompileRequest request;
    const std::string path = entry.path().string();
    request.path = path.c_str();
    request.output.messages = nullptr;
    request.output.diagnostics = nullptr;
    FileOverlay overlay;
    overlay.writesInMemory = true;
    request.overlay = &overlay;
    if (!Compile(request).succeeded) continue;
    CheckRandomMoves(seed++, 40);
  }
  fs::current_path(previous);
}

}  // namespace
