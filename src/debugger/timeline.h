#ifndef VELDRIN_DEBUGGER_TIMELINE_H_
#define VELDRIN_DEBUGGER_TIMELINE_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "machine/cell_machine.h"

// A run of the machine that can be moved to any step it has reached, forward
// and backward, exactly: the state at step N is the state a fresh run has
// after N instructions. Recording is always on and costs little: a copy of
// the store every so many steps (fewer, further apart, as the run grows, so
// that the record stays within a fixed budget), the instruction pointer and
// the cells written by each step, and the output with the step that wrote
// each byte. Going back restores the nearest copy and executes forward from
// there with the output silenced.
//
// The timeline drives the one `machine`: between calls nothing else may
// change it. It also keeps, for every cell, the statement its content came
// from (its origin): a COPY carries the origins of the cells it copies, so
// code that a program copies ahead of itself stays attributed.
class Timeline {
 public:
  // Store copies kept at most; each holds the cells and their origins.
  static constexpr size_t kMaxCheckpoints = 32;
  // Steps between two store copies at the start of a run.
  static constexpr int64_t kFirstInterval = 1024;

  // How a step forward ended.
  enum class Outcome {
    kStepped,  // one instruction executed
    kAtRest,   // `ip` rests on a cell holding 0: nothing executed
    kFailed,   // the instruction failed (failure() says why), or `ip` left the store
  };

  Timeline();
  ~Timeline();
  Timeline(const Timeline&) = delete;
  Timeline& operator=(const Timeline&) = delete;

  // Takes the machine as it stands, with `ip` set to 0, as step 0 of a new
  // run, forgetting the previous one. `origins` gives the statement of each
  // cell of the store (-1 for none); it may be shorter than the store.
  // Returns false when memory for the record cannot be had.
  bool Start(const std::vector<int32_t>& origins);

  // Executes the instruction at `ip`. Behind the furthest step reached it
  // repeats what was recorded; at it, it records. Output is kept, not
  // printed; the step's error message goes to failure().
  Outcome Forward();

  // Moves to `target` (0 to furthest()). Returns false, moving nowhere, for
  // a step outside that range or when memory runs out.
  bool GoTo(int64_t target);

  // Instructions executed from the start to the present state.
  int64_t step() const { return step_; }
  // The furthest step recorded, and how the run ended there: kStepped while
  // it can go on.
  int64_t furthest() const { return static_cast<int64_t>(records_.size()); }
  Outcome end() const { return end_; }
  // The message of the failure that ended the run (when end() is kFailed).
  const std::string& failure() const { return failure_; }

  // The bytes the program wrote up to the present step.
  std::string_view Output() const;
  // All bytes written up to the furthest step.
  const std::string& AllOutput() const { return output_; }

  // The statement that the content of `cell` came from, at the present step;
  // -1 for none or outside the store.
  int32_t OriginOf(int32_t cell) const;

  // `ip` before step `s` was executed (0 <= s < furthest()); the statement
  // of that cell then; the cells that step `s` wrote.
  int32_t IpBefore(int64_t s) const { return records_[static_cast<size_t>(s)].ip; }
  int32_t OriginBefore(int64_t s) const { return records_[static_cast<size_t>(s)].origin; }
  void WrittenBy(int64_t s, int32_t* first, int32_t* count) const;

  // Bytes the record holds now (the store copies and the step log).
  size_t RecordBytes() const;

 private:
  struct Checkpoint {
    int64_t step = 0;
    int32_t ip = 0;
    std::vector<Cell> cells;
    std::vector<int32_t> origins;
  };
  struct StepRecord {
    int32_t ip = 0;
    int32_t origin = -1;
    int32_t written = 0;
    int32_t count = 0;
  };

  // Executes one instruction, recording it when `record` is set.
  Outcome Execute(bool record);
  // Copies the store at the present step, thinning the copies out when
  // there are too many. Returns false when memory runs out.
  bool TakeCheckpoint();

  std::vector<Checkpoint> checkpoints_;
  int64_t interval_ = kFirstInterval;
  std::vector<StepRecord> records_;
  std::vector<int32_t> origins_;
  std::string output_;
  // The step that wrote each byte of `output_`.
  std::vector<int64_t> outputSteps_;
  int64_t step_ = 0;
  Outcome end_ = Outcome::kStepped;
  std::string failure_;
  // Where the machine prints while the timeline runs it: its output is
  // collected and its messages (an error) caught, and both are dropped on
  // replay.
  FILE* sink_ = nullptr;
  char* sinkText_ = nullptr;
  size_t sinkSize_ = 0;
  FILE* messages_ = nullptr;
  char* messagesText_ = nullptr;
  size_t messagesSize_ = 0;
};

#endif  // VELDRIN_DEBUGGER_TIMELINE_H_
