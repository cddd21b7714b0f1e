// The debugger's recording against a plain run: a run over a full store,
// executed by the machine alone and on a timeline, and moves back over the
// whole recorded run (to the start, and one step back from the end).
//
//   build/bench/veldrin_bench --benchmark_filter=Timeline

#include <benchmark/benchmark.h>

#include <cstdio>

#include "debugger/timeline.h"
#include "machine/cell_machine.h"

namespace {

// Fills the store with ADD a, b and OUTPUT b pairs (cells 131070 and 131071
// hold a and b) and a COPY of 1000 data cells every 64 pairs, up to cell
// 120000, where the run comes to rest: about 48000 instructions.
void LoadFullStore() {
  machine.Clear();
  int32_t cell = 0;
  int32_t instructions = 0;
  const auto put = [&cell](Cell value) { machine.cells[cell++] = value; };
  while (instructions < 65536 && cell + 5 < 120000) {
    if (instructions % 128 == 127) {
      put(kCopy);
      put(121000);
      put(123000);
      put(131069);
    } else if (instructions % 2 == 0) {
      put(kAdd);
      put(131070);
      put(131071);
    } else {
      put(kOutput);
      put(131071);
    }
    ++instructions;
  }
  machine.cells[131069] = 1000;
  machine.cells[131070] = 3;
  machine.cells[131071] = 64;
}

void BM_TimelineRunUnrecorded(benchmark::State& state) {
  FILE* sink = std::fopen("/dev/null", "w");
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    LoadFullStore();
    machine.output = sink;
    machine.ip = 0;
    state.ResumeTiming();
    steps = 0;
    while (machine.cells[machine.ip] != 0 && machine.Step())
      ++steps;
  }
  machine.output = stdout;
  std::fclose(sink);
  state.counters["steps"] = static_cast<double>(steps);
}

void BM_TimelineRunRecorded(benchmark::State& state) {
  int64_t steps = 0;
  size_t bytes = 0;
  // One timeline for every run, as a debugger keeps it across restarts.
  Timeline timeline;
  for (auto _ : state) {
    state.PauseTiming();
    LoadFullStore();
    state.ResumeTiming();
    timeline.Start({});
    while (timeline.Forward() == Timeline::Outcome::kStepped) {
    }
    steps = timeline.step();
    bytes = timeline.RecordBytes();
  }
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["record_MiB"] = static_cast<double>(bytes) / (1 << 20);
}

// Every move back from the end of the recorded run to a step spread over it.
void BM_TimelineMoveBack(benchmark::State& state) {
  LoadFullStore();
  Timeline timeline;
  timeline.Start({});
  while (timeline.Forward() == Timeline::Outcome::kStepped) {
  }
  const int64_t end = timeline.step();
  int64_t target = 0;
  for (auto _ : state) {
    timeline.GoTo(end);
    timeline.GoTo(target);
    target = (target + 7919) % end;
  }
}

// From the end of the recorded run back to its start, as a reverse-continue
// with nothing to stop at makes it, and one step back from the end.
void BM_TimelineBackToTheStart(benchmark::State& state) {
  LoadFullStore();
  Timeline timeline;
  timeline.Start({});
  while (timeline.Forward() == Timeline::Outcome::kStepped) {
  }
  const int64_t end = timeline.step();
  for (auto _ : state) {
    state.PauseTiming();
    timeline.GoTo(end);
    state.ResumeTiming();
    timeline.GoTo(state.range(0) == 0 ? 0 : end - 1);
  }
}

BENCHMARK(BM_TimelineBackToTheStart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineRunUnrecorded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineRunRecorded)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimelineMoveBack)->Unit(benchmark::kMillisecond);

}  // namespace
