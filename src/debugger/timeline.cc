#include "debugger/timeline.h"

#include <stdio_ext.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "machine/instruction.h"

namespace {

// The machine's streams point at the timeline's sink for one step, and back
// at whatever the front end had afterwards.
class StreamsRedirected {
 public:
  StreamsRedirected(FILE* output, FILE* messages)
      : output_(machine.output), messages_(machine.messages) {
    machine.output = output;
    machine.messages = messages;
  }
  ~StreamsRedirected() {
    machine.output = output_;
    machine.messages = messages_;
  }
  StreamsRedirected(const StreamsRedirected&) = delete;
  StreamsRedirected& operator=(const StreamsRedirected&) = delete;

 private:
  FILE* output_;
  FILE* messages_;
};

}  // namespace

namespace {

// A stream whose bytes are appended to a string (its cookie).
FILE* StringStream(std::string* text) {
  cookie_io_functions_t functions{};
  functions.write = [](void* cookie, const char* bytes, size_t size) -> ssize_t {
    try {
      if (cookie != nullptr) static_cast<std::string*>(cookie)->append(bytes, size);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    return static_cast<ssize_t>(size);
  };
  FILE* stream = fopencookie(text, "w", functions);
  // Bytes gather in the stream's own buffer: a byte costs a store, and the
  // string grows a block at a time.
  if (stream == nullptr) return nullptr;
  std::setvbuf(stream, nullptr, _IOFBF, size_t{1} << 16);
  // Only the thread that runs the timeline writes to it.
  __fsetlocking(stream, FSETLOCKING_BYCALLER);
  return stream;
}

}  // namespace

Timeline::Timeline() {
  observer_.timeline = this;
  sink_ = StringStream(&output_);
  messages_ = StringStream(&message_);
  // Accepts every byte and keeps none.
  discard_ = StringStream(nullptr);
  // An input that is always at its end.
  cookie_io_functions_t nothing{};
  nothing.read = [](void*, char*, size_t) -> ssize_t { return 0; };
  empty_ = fopencookie(nullptr, "r", nothing);
}

Timeline::~Timeline() {
  for (FILE* stream : {sink_, messages_, discard_, empty_}) {
    if (stream != nullptr) std::fclose(stream);
  }
}

bool Timeline::Start(const std::vector<int32_t>& origins, bool keepInput) {
  if (sink_ == nullptr || messages_ == nullptr || discard_ == nullptr || empty_ == nullptr)
    return false;
  SyncOutput();
  message_.clear();
  try {
    intervals_.clear();
    records_.clear();
    records_.reserve(size_t{1} << 16);
    output_.clear();
    if (!keepInput) inputLog_.clear();
    outputSteps_.clear();
    origins_.assign(static_cast<size_t>(machine.capacity), -1);
    std::copy_n(origins.begin(), std::min(origins.size(), origins_.size()), origins_.begin());
    keptIn_.assign(static_cast<size_t>((machine.capacity + kBlockCells - 1) / kBlockCells), -1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  interval_ = kFirstInterval;
  machine.ip = 0;
  step_ = 0;
  inputUsed_ = 0;
  end_ = Outcome::kStepped;
  failure_.clear();
  return StartInterval();
}

Timeline::Outcome Timeline::Forward() {
  if (step_ < furthest()) return Execute(false);
  if (end_ != Outcome::kStepped) return end_;
  return Execute(true);
}

Timeline::Outcome Timeline::Execute(bool record) {
  const int32_t ip = machine.ip;
  if (machine.Contains(ip) && machine.cells[ip] == 0) {
    if (record) end_ = Outcome::kAtRest;
    return Outcome::kAtRest;
  }
  const Cell opcode = machine.Contains(ip) ? machine.cells[ip] : kStop;
  const int32_t origin = OriginOf(ip);
  observer_.record = record;
  observer_.outOfMemory = false;
  observer_.effect = StepEffect{};
  // On replay every write is let through unlooked at.
  observer_.marks = record ? keptIn_.data() : nullptr;
  observer_.mark = static_cast<int32_t>(intervals_.size() - 1);
  observer_.blockShift = kBlockShift;
  Observer& observer = observer_;
  // The timeline runs without the trace: what a step prints is its own.
  machine.debugMode = false;
  bool executed;
  // INPUT reads the machine's input only past what the log holds: on replay,
  // and in a run started again, the byte read before is stored instead.
  FILE* const input = machine.input;
  const bool reads = opcode == kInput && input != nullptr;
  const bool logged = reads && inputUsed_ < inputLog_.size();
  if (logged) machine.input = empty_;
  {
    // The bytes of OUTPUT, one a step, stay in the sink's buffer until they
    // are asked for; on replay they were kept already and are dropped.
    StreamsRedirected redirected(record ? sink_ : discard_, messages_);
    executed = StepObserved(machine, observer);
  }
  machine.input = input;
  const StepEffect& effect = observer.effect;
  // Only INPUT and a failure print messages; every other step is not looked
  // at.
  if (opcode == kInput || !executed) {
    std::fflush(messages_);
    if (executed) message_.clear();
  }
  if (observer.outOfMemory) {
    end_ = Outcome::kFailed;
    failure_ = "*** ERROR, out of memory\n";
    return Outcome::kFailed;
  }
  if (!executed) {
    // A failed instruction changes no cell, but it may have moved `ip`.
    machine.ip = ip;
    if (record) {
      end_ = Outcome::kFailed;
      try {
        failure_.assign(message_);
      } catch (const std::bad_alloc&) {
        failure_.clear();
      }
    }
    return Outcome::kFailed;
  }
  if (effect.copiedFrom >= 0 && effect.count > 0)
    CopyCellRange(origins_.data(), effect.copiedFrom, effect.written, effect.count);
  if (reads && effect.count == 1) {
    if (logged) {
      machine.cells[effect.written] = inputLog_[inputUsed_];
    } else {
      try {
        inputLog_.push_back(machine.cells[effect.written]);
      } catch (const std::bad_alloc&) {
        end_ = Outcome::kFailed;
        failure_ = "*** ERROR, out of memory\n";
        return Outcome::kFailed;
      }
    }
    ++inputUsed_;
  }
  if (record) {
    try {
      records_.push_back(StepRecord{ip, origin, effect.written, effect.count});
      if (opcode == kOutput) outputSteps_.push_back(step_);
    } catch (const std::bad_alloc&) {
      // The step stays executed but unrecorded: the run ends here.
      end_ = Outcome::kFailed;
      failure_ = "*** ERROR, out of memory\n";
      return Outcome::kFailed;
    }
  }
  ++step_;
  if (record && step_ - intervals_.back().step >= interval_ && !StartInterval()) {
    end_ = Outcome::kFailed;
    failure_ = "*** ERROR, out of memory\n";
  }
  return Outcome::kStepped;
}

bool Timeline::Observer::BeforeWrite(const StepEffect& written) {
  if (!record) return true;
  if (!timeline->KeepBlocks(written.written, written.count)) {
    outOfMemory = true;
    return false;
  }
  return true;
}

bool Timeline::KeepBlocks(int32_t first, int32_t count) {
  const auto current = static_cast<int32_t>(intervals_.size() - 1);
  const int64_t last = (int64_t{first} + count - 1) >> kBlockShift;
  for (int64_t index = first >> kBlockShift; index <= last; ++index) {
    int32_t& kept = keptIn_[static_cast<size_t>(index)];
    if (kept == current) continue;
    const size_t from = static_cast<size_t>(index) * kBlockCells;
    const size_t size =
        std::min(static_cast<size_t>(kBlockCells), static_cast<size_t>(machine.capacity) - from);
    try {
      Block block;
      block.index = static_cast<int32_t>(index);
      block.cells.assign(machine.cells + from, machine.cells + from + size);
      block.origins.assign(origins_.begin() + static_cast<std::ptrdiff_t>(from),
                           origins_.begin() + static_cast<std::ptrdiff_t>(from + size));
      intervals_.back().blocks.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
      return false;
    }
    kept = current;
  }
  return true;
}

bool Timeline::StartInterval() {
  if (intervals_.size() == kMaxIntervals) {
    // Neighbours merge: a merged interval keeps every block of the first
    // and the blocks of the second that the first did not keep, as they
    // were at the first one's start.
    std::vector<Interval> merged;
    std::vector<bool> have(keptIn_.size());
    try {
      merged.reserve(intervals_.size() / 2);
      for (size_t i = 0; i < intervals_.size(); i += 2) {
        Interval interval = std::move(intervals_[i]);
        if (i + 1 < intervals_.size()) {
          std::fill(have.begin(), have.end(), false);
          for (const Block& block : interval.blocks)
            have[static_cast<size_t>(block.index)] = true;
          for (Block& block : intervals_[i + 1].blocks) {
            if (!have[static_cast<size_t>(block.index)])
              interval.blocks.push_back(std::move(block));
          }
        }
        merged.push_back(std::move(interval));
      }
    } catch (const std::bad_alloc&) {
      return false;
    }
    intervals_ = std::move(merged);
    for (int32_t& kept : keptIn_)
      kept = kept < 0 ? -1 : kept / 2;
    interval_ *= 2;
  }
  try {
    intervals_.push_back(Interval{step_, machine.ip, inputUsed_, {}});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void Timeline::RestoreInterval(size_t index) {
  const auto after = std::upper_bound(
      intervals_.begin(), intervals_.end(), step_,
      [](int64_t value, const Interval& interval) { return value < interval.step; });
  for (auto k = static_cast<size_t>(after - intervals_.begin()); k-- > index;) {
    for (const Block& block : intervals_[k].blocks) {
      const size_t from = static_cast<size_t>(block.index) * kBlockCells;
      std::copy(block.cells.begin(), block.cells.end(), machine.cells + from);
      std::copy(block.origins.begin(), block.origins.end(),
                origins_.begin() + static_cast<std::ptrdiff_t>(from));
    }
  }
  machine.ip = intervals_[index].ip;
  step_ = intervals_[index].step;
  inputUsed_ = intervals_[index].inputUsed;
}

bool Timeline::GoTo(int64_t target) {
  if (target < 0 || target > furthest() || intervals_.empty()) return false;
  if (target < step_) {
    // The last interval that starts at or before the target.
    const auto after = std::upper_bound(
        intervals_.begin(), intervals_.end(), target,
        [](int64_t value, const Interval& interval) { return value < interval.step; });
    RestoreInterval(static_cast<size_t>(after - intervals_.begin()) - 1);
  }
  while (step_ < target) {
    if (Execute(false) != Outcome::kStepped) return false;
  }
  return true;
}

void Timeline::SyncOutput() const {
  std::fflush(sink_);
}

const std::string& Timeline::AllOutput() const {
  SyncOutput();
  return output_;
}

std::string_view Timeline::Output() const {
  SyncOutput();
  const auto end = std::lower_bound(outputSteps_.begin(), outputSteps_.end(), step_);
  return std::string_view(output_).substr(0, static_cast<size_t>(end - outputSteps_.begin()));
}

int32_t Timeline::OriginOf(int32_t cell) const {
  if (cell < 0 || static_cast<size_t>(cell) >= origins_.size()) return -1;
  return origins_[static_cast<size_t>(cell)];
}

void Timeline::WrittenBy(int64_t s, int32_t* first, int32_t* count) const {
  const StepRecord& entry = records_[static_cast<size_t>(s)];
  *first = entry.written;
  *count = entry.count;
}

size_t Timeline::RecordBytes() const {
  size_t bytes = records_.capacity() * sizeof(StepRecord) + output_.capacity() +
                 outputSteps_.capacity() * sizeof(int64_t) + origins_.capacity() * sizeof(int32_t);
  for (const Interval& interval : intervals_) {
    for (const Block& block : interval.blocks)
      bytes += block.cells.capacity() * sizeof(Cell) + block.origins.capacity() * sizeof(int32_t);
  }
  return bytes;
}
