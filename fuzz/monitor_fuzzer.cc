// The whole monitor: a command stream and a source file, both taken from the
// input, through the command loop.
//
// Input: COMMANDS ~~~ SOURCE (the separator is fuzz::kSeparator). The source
// is the file "s", so "Cs" compiles it. Files live in memory only (see
// fuzz_support.h) and are removed after each input.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "machine/cell_machine.h"
#include "shell/line_reader.h"
#include "shell/monitor.h"

namespace {

// What one input may cost. The monitor has no limit of its own on the work of
// a command, and single commands can be slow: a G runs up to 65536
// instructions, each COPY of which may move the whole store (a tiny program
// that copies its COPY instructions ahead of itself turns into seconds of
// work), a traced run prints two lines per instruction, M and U print up to
// 131072 cells, and every C preprocesses and assembles the source again. So
// the commands of an input are counted against these budgets, and a command
// that would exceed one is replaced by an empty line, which the monitor
// ignores.
struct Budget {
  int commands = 64;
  int compiles = 4;
  int clears = 2;                          // Z commands, each of the whole store
  int64_t steps = int64_t{1} << 15;        // instructions executed by G and S
  int64_t copiedCells = int64_t{1} << 21;  // cells moved by COPY instructions
  int64_t shownCells = int64_t{1} << 13;   // cells that M and U print
};

// Cells that the instruction at `ip` moves if it is a COPY that gets as far
// as copying.
int64_t CopyVolume(int32_t ip) {
  if (ip < 0 || int64_t{ip} + 3 >= machine.capacity || machine.cells[ip] != kCopy) return 0;
  const Cell countCell = machine.cells[ip + 3];
  if (!machine.Contains(countCell)) return 0;
  return std::max<Cell>(machine.cells[countCell], 0);
}

// The work that a G would do now, found by running the program silently and
// then putting the machine back as it was. Execution is deterministic (INPUT
// reads nothing), so the real run repeats exactly this work. Counting stops
// as soon as the budget is exceeded.
struct Work {
  int64_t steps = 0;
  int64_t copiedCells = 0;
};

Work MeasureRun(const Budget& budget) {
  static Cell saved[CellMachine::kCapacity];
  std::memcpy(saved, machine.cells, sizeof saved);
  const int32_t savedIp = machine.ip;
  const bool savedDebugMode = machine.debugMode;
  machine.debugMode = false;
  machine.ip = 0;
  Work work;
  fuzz::Silently([&] {
    while (machine.ip < machine.capacity && machine.cells[machine.ip] != 0) {
      ++work.steps;
      work.copiedCells += CopyVolume(machine.ip);
      if (work.steps > budget.steps || work.copiedCells > budget.copiedCells) break;
      if (!machine.Step()) break;
    }
  });
  std::memcpy(machine.cells, saved, sizeof saved);
  machine.ip = savedIp;
  machine.debugMode = savedDebugMode;
  return work;
}

// The number of cells that "M<from>:<size>" or "U<from>:<size>" prints at
// most: both stop at the end of the store.
int64_t ShownCells(const char* argument) {
  const char* colon = std::strchr(argument, ':');
  if (colon == nullptr) return 0;
  const long long size = std::strtoll(colon + 1, nullptr, 10);
  return std::clamp<long long>(size, 0, CellMachine::kCapacity);
}

// Hands the commands of an input to the monitor within the budget.
class BoundedLineReader : public LineReader {
 public:
  explicit BoundedLineReader(LineReader& input) : input_(input) {}

  bool ReadLine(const char* prompt, char* line) override {
    if (budget_.commands-- <= 0) return false;
    if (!input_.ReadLine(prompt, line)) return false;
    if (!Affordable(line)) line[0] = '\0';
    return true;
  }

 private:
  bool Affordable(const char* line) {
    switch (line[0]) {
      case 'C':
      case 'c':
        return budget_.compiles-- > 0;
      case 'G':
      case 'g': {
        const Work work = MeasureRun(budget_);
        if (work.steps > budget_.steps || work.copiedCells > budget_.copiedCells) return false;
        budget_.steps -= work.steps;
        budget_.copiedCells -= work.copiedCells;
        return true;
      }
      case 'S':
      case 's': {
        const int64_t copied = CopyVolume(machine.ip);
        if (budget_.steps < 1 || copied > budget_.copiedCells) return false;
        budget_.steps -= 1;
        budget_.copiedCells -= copied;
        return true;
      }
      case 'Z':
      case 'z':
        return budget_.clears-- > 0;
      case 'M':
      case 'm':
      case 'U':
      case 'u': {
        const int64_t shown = ShownCells(line + 1);
        if (shown > budget_.shownCells) return false;
        budget_.shownCells -= shown;
        return true;
      }
      default:
        return true;
    }
  }

  LineReader& input_;
  Budget budget_;
};

// A reader for an input without commands (fmemopen wants a buffer).
class NoLines : public LineReader {
 public:
  bool ReadLine(const char*, char*) override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::Split(data, size, 2);
  fuzz::ResetFiles();
  fuzz::SetFile("s", parts[1]);
  std::vector<char> commands(parts[0].begin(), parts[0].end());
  FILE* input = commands.empty() ? nullptr : fmemopen(commands.data(), commands.size(), "r");
  if (input != nullptr) {
    StreamLineReader stream(input);
    BoundedLineReader bounded(stream);
    RunMonitor(bounded);
    std::fclose(input);
  } else {
    NoLines none;
    RunMonitor(none);
  }
  // As Clear does, without a sanitizer check for every cell.
  std::memset(machine.cells, 0, sizeof machine.cells);
  machine.ip = 0;
  machine.debugMode = false;
  return 0;
}
