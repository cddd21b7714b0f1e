/*
 * Replays a program on the shared machine with its streams redirected and keeps a ring of the
 * statements begun last. Before each step the origin of the cell at ip is turned into a statement,
 * and an observer moves origins along with copied cells, so code that was copied elsewhere still
 * counts. The streams and the trace flag are put back at the end; the cells and ip are not.
 */
#include "debugger/history.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <string>

#include "machine/instruction.h"

namespace {

// Keeps, for every cell, the cell of the compiled program that its content
// came from: a COPY carries the origins of the cells it copies.
class OriginTracker : public StepObserver {
 public:
  explicit OriginTracker(size_t cells) : origins(cells) {
    std::iota(origins.begin(), origins.end(), 0);
  }
  bool BeforeWrite(const StepEffect& written) override {
    // Other writes leave the origin alone: a cell changed by arithmetic still belongs to its old
    // statement.
    if (written.copiedFrom >= 0)
      CopyCellRange(origins.data(), written.copiedFrom, written.written, written.count);
    return true;
  }
  std::vector<int32_t> origins;
};

}  // namespace

std::vector<int32_t> StatementsBeforeFailure(const DebugMap& map, const std::vector<Cell>& initial,
                                             std::string_view input, size_t count,
                                             int64_t maxSteps) {
  std::vector<int32_t> statements;
  if (count == 0 || initial.size() > static_cast<size_t>(machine.capacity)) return statements;
  std::string bytes(input);
  FILE* replayed =
      bytes.empty() ? std::fopen("/dev/null", "rb") : fmemopen(bytes.data(), bytes.size(), "rb");
  FILE* discarded = std::fopen("/dev/null", "wb");
  // Given up before the machine is touched, so there is nothing to put back.
  if (replayed == nullptr || discarded == nullptr) {
    if (replayed != nullptr) std::fclose(replayed);
    if (discarded != nullptr) std::fclose(discarded);
    return statements;
  }
  FILE* const output = machine.output;
  FILE* const messages = machine.messages;
  FILE* const inputBefore = machine.input;
  const bool trace = machine.debugMode;
  machine.output = discarded;
  machine.messages = discarded;
  machine.input = replayed;
  machine.debugMode = false;
  std::copy(initial.begin(), initial.end(), machine.cells);
  std::fill(machine.cells + initial.size(), machine.cells + machine.capacity, 0);
  machine.ip = 0;

  OriginTracker tracker(static_cast<size_t>(machine.capacity));
  // A ring of the statements begun last.
  std::vector<int32_t> ring(count, -1);
  size_t begun = 0;
  for (int64_t steps = 0; maxSteps == CellMachine::kNoStepLimit || steps < maxSteps; ++steps) {
    const int32_t ip = machine.ip;
    if (machine.Contains(ip)) {
      if (machine.cells[ip] == 0) break;
      const int32_t origin = tracker.origins[static_cast<size_t>(ip)];
      const int32_t statement = map.StatementAt(origin);
      // Counts only at a statement's first cell, and once for a statement that directly repeats
      // itself. It is noted before the step runs, so a failing statement is in the ring.
      if (statement >= 0 && map.statements[static_cast<size_t>(statement)].firstCell == origin &&
          (begun == 0 || ring[(begun - 1) % count] != statement)) {
        ring[begun % count] = statement;
        ++begun;
      }
    }
    if (!StepObserved(machine, tracker)) break;
  }
  // With count 3 and begun 5, i runs over 2, 3, 4 and reads slots 2, 0, 1: oldest first.
  for (size_t i = begun > count ? begun - count : 0; i < begun; ++i)
    statements.push_back(ring[i % count]);

  machine.output = output;
  machine.messages = messages;
  machine.input = inputBefore;
  machine.debugMode = trace;
  std::fclose(replayed);
  std::fclose(discarded);
  return statements;
}
