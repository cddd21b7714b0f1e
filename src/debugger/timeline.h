#ifndef VELDRIN_DEBUGGER_TIMELINE_H_
#define VELDRIN_DEBUGGER_TIMELINE_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "machine/cell_machine.h"
#include "machine/instruction.h"

// A run of the machine that can be moved to any step it has reached, forward
// and backward, exactly: the state at step N is the state a fresh run has
// after N instructions. Recording is always on and costs little. The run is
// cut into intervals of so many steps; the first time a step writes into a
// block of cells during an interval, the block's content at the interval's
// start is kept (copy on write), so an interval costs what it writes, not
// the store. Going back restores the blocks of each interval from the
// present one down to the target's, then executes forward from that
// interval's start with the output silenced. The instruction pointer and
// the cells written by each step, and the output with the step that wrote
// each byte, are logged. When there are too many intervals, neighbours are
// merged, so the record stays within a fixed budget however long the run.
//
class Timeline {
 public:
  // Intervals kept at most, and the steps of an interval at the start of a
  // run.
  static constexpr size_t kMaxIntervals = 48;
  static constexpr int64_t kFirstInterval = 1024;
  // Cells of a block that is kept whole: 2^kBlockShift.
  static constexpr int32_t kBlockShift = 8;
  static constexpr int32_t kBlockCells = 1 << kBlockShift;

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
  // run, forgetting the previous one. `origins` gives the origin of each
  // cell of the store (-1 for none); it may be shorter than the store. With
  // `keepInput`, the run is the same program's again: its INPUTs get the
  // bytes that the earlier run read before the machine's input is read on.
  // Returns false when memory for the record cannot be had.
  bool Start(const std::vector<int32_t>& origins, bool keepInput = false);

  // Executes the instruction at `ip`. Behind the furthest step reached it
  // repeats what was recorded; at it, it records. Output is kept, not
  // printed; the step's error message goes to failure().
  Outcome Forward();

  // Moves to `target` (0 to furthest()). The trace is off while the timeline
  // executes. Returns false, moving nowhere, for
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
  const std::string& AllOutput() const;

  // The statement that the content of `cell` came from, at the present step;
  // -1 for none or outside the store.
  int32_t OriginOf(int32_t cell) const;

  // `ip` before step `s` was executed (0 <= s < furthest()); the statement
  // of that cell then; the cells that step `s` wrote.
  int32_t IpBefore(int64_t s) const { return records_[static_cast<size_t>(s)].ip; }
  int32_t OriginBefore(int64_t s) const { return records_[static_cast<size_t>(s)].origin; }
  void WrittenBy(int64_t s, int32_t* first, int32_t* count) const;

  // Bytes the record holds now (the kept blocks and the step log).
  size_t RecordBytes() const;

 private:
  // A block of cells and their origins as they were at an interval's start.
  struct Block {
    int32_t index = 0;
    std::vector<Cell> cells;
    std::vector<int32_t> origins;
  };
  struct Interval {
    int64_t step = 0;
    int32_t ip = 0;
    // Bytes of the input read before the interval.
    size_t inputUsed = 0;
    std::vector<Block> blocks;
  };
  struct StepRecord {
    int32_t ip = 0;
    int32_t origin = -1;
    int32_t written = 0;
    int32_t count = 0;
  };

  // Before a step writes, keeps the blocks it writes into for the interval
  // (when recording), and tells what it wrote.
  struct Observer : StepObserver {
    Timeline* timeline = nullptr;
    bool record = false;
    bool outOfMemory = false;
    bool BeforeWrite(const StepEffect& written) override;
  };

  // Executes one instruction, recording it when `record` is set.
  Outcome Execute(bool record);
  // Keeps the blocks that `count` cells from `first` on touch, as they are
  // now, for the last interval, unless it kept them already.
  bool KeepBlocks(int32_t first, int32_t count);
  // Starts an interval at the present step, merging the oldest neighbours
  // when there are too many. Returns false when memory runs out.
  bool StartInterval();
  // Takes the machine back to the start of interval `index`, from wherever
  // it stands at or after that start.
  void RestoreInterval(size_t index);
  // New bytes in `stream` since `*used`; rewinds the stream when it has
  // grown large.
  // Moves the bytes that OUTPUT left in the sink's buffer into `output_`.
  void SyncOutput() const;

  Observer observer_;
  std::vector<Interval> intervals_;
  int64_t interval_ = kFirstInterval;
  // The interval (its index) in which each block was last kept.
  std::vector<int32_t> keptIn_;
  std::vector<StepRecord> records_;
  std::vector<int32_t> origins_;
  // The bytes of OUTPUT so far.
  mutable std::string output_;
  // The step that wrote each byte of the output.
  std::vector<int64_t> outputSteps_;
  int64_t step_ = 0;
  Outcome end_ = Outcome::kStepped;
  std::string failure_;
  // Where the machine prints while the timeline runs it: the bytes of
  // OUTPUT are appended to `output_` (through the stream's buffer, flushed
  // when they are asked for), its messages (an error) to `message_`; on
  // replay the bytes are dropped.
  FILE* sink_ = nullptr;
  FILE* messages_ = nullptr;
  FILE* discard_ = nullptr;
  FILE* empty_ = nullptr;
  std::string message_;
  // What each INPUT of the run read (a byte, or -1 at the end of the input),
  // and how many of them the present step has read: the machine's input is
  // read once, and replays take the bytes from here.
  std::vector<Cell> inputLog_;
  size_t inputUsed_ = 0;
};

#endif  // VELDRIN_DEBUGGER_TIMELINE_H_
