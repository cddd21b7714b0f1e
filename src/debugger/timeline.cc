#include "debugger/timeline.h"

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

Timeline::Timeline() {
  sink_ = open_memstream(&sinkText_, &sinkSize_);
  messages_ = open_memstream(&messagesText_, &messagesSize_);
}

Timeline::~Timeline() {
  if (sink_ != nullptr) std::fclose(sink_);
  if (messages_ != nullptr) std::fclose(messages_);
  std::free(sinkText_);
  std::free(messagesText_);
}

bool Timeline::Start(const std::vector<int32_t>& origins) {
  if (sink_ == nullptr || messages_ == nullptr) return false;
  try {
    checkpoints_.clear();
    records_.clear();
    output_.clear();
    outputSteps_.clear();
    origins_.assign(static_cast<size_t>(machine.capacity), -1);
    std::copy_n(origins.begin(), std::min(origins.size(), origins_.size()), origins_.begin());
  } catch (const std::bad_alloc&) {
    return false;
  }
  interval_ = kFirstInterval;
  machine.ip = 0;
  step_ = 0;
  end_ = Outcome::kStepped;
  failure_.clear();
  return TakeCheckpoint();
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
  const StepEffect effect = NextStepEffect(machine);
  StepRecord entry{ip, OriginOf(ip), effect.written, effect.count};
  std::rewind(sink_);
  std::rewind(messages_);
  const bool trace = machine.debugMode;
  machine.debugMode = false;
  bool executed;
  {
    StreamsRedirected redirected(sink_, messages_);
    executed = machine.Step();
  }
  machine.debugMode = trace;
  std::fflush(sink_);
  std::fflush(messages_);
  // What the step printed: the byte of an OUTPUT, and the message of a
  // failure.
  const std::string_view printed(sinkText_, std::min(sinkSize_, static_cast<size_t>(ftell(sink_))));
  const std::string_view message(messagesText_,
                                 std::min(messagesSize_, static_cast<size_t>(ftell(messages_))));
  if (!executed) {
    // A failed instruction changes no cell, but it may have moved `ip`.
    machine.ip = ip;
    if (record) {
      end_ = Outcome::kFailed;
      try {
        failure_.assign(message);
      } catch (const std::bad_alloc&) {
        failure_.clear();
      }
    }
    return Outcome::kFailed;
  }
  if (effect.copiedFrom >= 0 && effect.count > 0)
    CopyCellRange(origins_.data(), effect.copiedFrom, effect.written, effect.count);
  if (record) {
    try {
      records_.push_back(entry);
      for (const char byte : printed) {
        output_.push_back(byte);
        outputSteps_.push_back(step_);
      }
    } catch (const std::bad_alloc&) {
      // The step stays executed but unrecorded: the run ends here.
      end_ = Outcome::kFailed;
      failure_ = "*** ERROR, out of memory\n";
      return Outcome::kFailed;
    }
  }
  ++step_;
  if (record && step_ % interval_ == 0 && !TakeCheckpoint()) {
    end_ = Outcome::kFailed;
    failure_ = "*** ERROR, out of memory\n";
  }
  return Outcome::kStepped;
}

bool Timeline::TakeCheckpoint() {
  if (checkpoints_.size() == kMaxCheckpoints) {
    // Every other copy goes, and copies are taken half as often from now on.
    interval_ *= 2;
    std::erase_if(checkpoints_, [this](const Checkpoint& checkpoint) {
      return checkpoint.step % interval_ != 0;
    });
    if (step_ % interval_ != 0) return true;
  }
  try {
    Checkpoint checkpoint;
    checkpoint.step = step_;
    checkpoint.ip = machine.ip;
    checkpoint.cells.assign(machine.cells, machine.cells + machine.capacity);
    checkpoint.origins = origins_;
    checkpoints_.push_back(std::move(checkpoint));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool Timeline::GoTo(int64_t target) {
  if (target < 0 || target > furthest() || checkpoints_.empty()) return false;
  if (target == step_) return true;
  if (target < step_ || target - step_ > interval_) {
    // The last copy at or before the target.
    const auto after = std::upper_bound(
        checkpoints_.begin(), checkpoints_.end(), target,
        [](int64_t value, const Checkpoint& checkpoint) { return value < checkpoint.step; });
    const Checkpoint& from = *(after - 1);
    if (from.step > step_ || target < step_) {
      std::memcpy(machine.cells, from.cells.data(), from.cells.size() * sizeof(Cell));
      std::copy(from.origins.begin(), from.origins.end(), origins_.begin());
      machine.ip = from.ip;
      step_ = from.step;
    }
  }
  while (step_ < target) {
    if (Execute(false) != Outcome::kStepped) return false;
  }
  return true;
}

std::string_view Timeline::Output() const {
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
  for (const Checkpoint& checkpoint : checkpoints_)
    bytes += checkpoint.cells.capacity() * sizeof(Cell) +
             checkpoint.origins.capacity() * sizeof(int32_t);
  return bytes;
}
