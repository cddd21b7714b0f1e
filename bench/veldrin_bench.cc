// Throughput of each stage of a compile (preprocessing, the in-memory
// assembly of an intermediate text, resolution) and of the whole compile, on
// plain and macro-heavy sources at two sizes, and resolution over a full
// store.
//
//   build/bench/veldrin_bench [--benchmark_filter=REGEX]
//
// The sizes (the last argument, in MiB) show how the time scales: the 40 MiB
// runs should take about four times as long as the 10 MiB ones.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assembler/assembler.h"
#include "foundation/byte_scan.h"
#include "machine/cell_machine.h"
#include "preprocessor/preprocessor.h"

namespace {

// A program of `labels` labelled CITE statements and about 0.425 times as
// many ADD statements with two references each: at 40000 labels it fills
// 131000 cells of the store.
std::string LabelledProgram(int labels) {
  std::string text;
  for (int i = 0; i < labels; ++i)
    text += "l" + std::to_string(i) + ": CITE " + std::to_string(i) + "\n";
  const int adds = labels * 17 / 40;
  for (int i = 0; i < adds; ++i) {
    text += "ADD l" + std::to_string((i * 7919) % labels) + ", l" +
            std::to_string((i * 104729) % labels) + "\n";
  }
  return text;
}

void BM_AssembleAndResolve(benchmark::State& state) {
  const std::string program = LabelledProgram(static_cast<int>(state.range(0)));
  std::vector<char> buffer(program.size() + kScanPadding);
  int64_t cells = 0;
  for (auto _ : state) {
    std::copy(program.begin(), program.end(), buffer.begin());
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(program.size()), buffer.end(), '\0');
    Assembler assembler;
    if (!assembler.AssembleText(buffer.data(), static_cast<int64_t>(program.size())) ||
        !assembler.Resolve()) {
      state.SkipWithError("compile failed");
      break;
    }
    cells += assembler.cellCount;
  }
  state.counters["cells/s"] =
      benchmark::Counter(static_cast<double>(cells), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AssembleAndResolve)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond);

// Resolution alone over a store filled to its last cells: 40000 labels and
// 34000 statements with two references each. Resolve patches the same
// placeholders every time, so it can run again and again.
void BM_ResolveFullStore(benchmark::State& state) {
  const std::string program = LabelledProgram(40000);
  std::vector<char> buffer(program.begin(), program.end());
  buffer.resize(program.size() + kScanPadding, '\0');
  Assembler assembler;
  if (!assembler.AssembleText(buffer.data(), static_cast<int64_t>(program.size()))) {
    state.SkipWithError("assembly failed");
    return;
  }
  int64_t references = 0;
  for (const Symbol* r = assembler.references; r != nullptr; r = r->next)
    ++references;
  for (auto _ : state) {
    if (!assembler.Resolve()) {
      state.SkipWithError("resolution failed");
      break;
    }
  }
  state.counters["cells"] = assembler.cellCount;
  state.counters["references/s"] = benchmark::Counter(
      static_cast<double>(references * state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResolveFullStore)->Unit(benchmark::kMillisecond);

// A private directory holding the generated sources.
class Workspace {
 public:
  Workspace() {
    char pattern[] = "/tmp/veldrin-bench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
  }
  ~Workspace() {
    if (!dir_.empty()) {
      const std::string remove = "rm -rf '" + dir_ + "'";
      if (std::system(remove.c_str()) != 0)
        std::fprintf(stderr, "cannot remove %s\n", dir_.c_str());
    }
  }
  std::string Write(const std::string& name, const std::string& content) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

 private:
  std::string dir_;
};

constexpr int kMacros = 300;
constexpr int kIncludes = 200;

// `bytes` of source: a few hundred macros, defined partly in included
// files, invoked throughout comment text, with a small program among them.
std::string MacroSource(const Workspace& workspace, size_t bytes) {
  std::string text;
  for (int i = 0; i < kMacros / 2; ++i)
    text += "##:M" + std::to_string(i) + " <#1|#0>\n";
  for (int i = 0; i < kIncludes; ++i) {
    std::string included;
    if (i < kMacros / 2) included = "##:N" + std::to_string(i) + " [#0..n]\n";
    included += "; included file " + std::to_string(i) + "\n";
    // An absolute path: a single "/" passes through the include notation.
    const std::string path = workspace.Write("inc" + std::to_string(i), included);
    text += "##<" + path + ".\n";
  }
  int line = 0;
  while (text.size() < bytes) {
    const int m = line % (kMacros / 2);
    text += "; line " + std::to_string(line) + " calls M" + std::to_string(m) + "(a,b) and N" +
            std::to_string(m) + "(x,y,z) in the middle of ordinary comment text\n";
    if (line % 1000 == 0 && line < 30000000) text += "ADD 1, 2\n";
    ++line;
  }
  return text;
}

// `bytes` of ordinary source without a directive or a macro.
std::string PlainSource(size_t bytes) {
  std::string text;
  int line = 0;
  while (text.size() < bytes) {
    text +=
        "; plain line " + std::to_string(line) + " of comment text, some words, no macro at all\n";
    if (line % 1000 == 0) text += "ADD 1, 2\n";
    ++line;
  }
  return text;
}

// Runs `stage` over a generated source of state.range(1) MiB, macro-heavy
// when state.range(0) is 1, and reports the source bytes processed.
template <typename Stage>
void OverSource(benchmark::State& state, Stage stage) {
  Workspace workspace;
  const size_t bytes = static_cast<size_t>(state.range(1)) << 20;
  const std::string source =
      state.range(0) == 1 ? MacroSource(workspace, bytes) : PlainSource(bytes);
  const std::string path = workspace.Write("source.asm", source);
  for (auto _ : state) {
    if (!stage(path)) state.SkipWithError("failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}

// The preprocessor alone: source file to intermediate file.
bool PreprocessOnly(const std::string& path) {
  Preprocessor preprocessor;
  return preprocessor.Preprocess(path.c_str(), (path + ",opp").c_str());
}

// The whole compile: source file to cells, references resolved.
bool WholeCompile(const std::string& path) {
  Assembler assembler;
  return assembler.CompileFile(path.c_str()) && assembler.Resolve();
}

void BM_Preprocess(benchmark::State& state) {
  OverSource(state, PreprocessOnly);
}
void BM_Compile(benchmark::State& state) {
  OverSource(state, WholeCompile);
}

// The in-memory stage of a compile: comment blanking and parsing of an
// intermediate text already loaded (the copy into the buffer is timed too).
void BM_AssembleText(benchmark::State& state) {
  Workspace workspace;
  const size_t bytes = static_cast<size_t>(state.range(1)) << 20;
  const std::string source =
      state.range(0) == 1 ? MacroSource(workspace, bytes) : PlainSource(bytes);
  const std::string path = workspace.Write("source.asm", source);
  if (!PreprocessOnly(path)) {
    state.SkipWithError("preprocessing failed");
    return;
  }
  std::ifstream in(path + ",opp", std::ios::binary);
  const std::string intermediate((std::istreambuf_iterator<char>(in)),
                                 std::istreambuf_iterator<char>());
  std::vector<char> buffer(intermediate.size() + 32, '\0');
  for (auto _ : state) {
    std::copy(intermediate.begin(), intermediate.end(), buffer.begin());
    Assembler assembler;
    if (!assembler.AssembleText(buffer.data(), static_cast<int64_t>(intermediate.size()))) {
      state.SkipWithError("assembly failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * intermediate.size()));
}

// Arguments: macro-heavy (1) or plain (0), then the size in MiB.
void SourceKindsAndSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"macros", "MiB"});
  for (const int64_t macros : {0, 1}) {
    for (const int64_t mebibytes : {10, 40})
      benchmark->Args({macros, mebibytes});
  }
  benchmark->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Preprocess)->Apply(SourceKindsAndSizes);
BENCHMARK(BM_AssembleText)->Apply(SourceKindsAndSizes);
BENCHMARK(BM_Compile)->Apply(SourceKindsAndSizes);

}  // namespace

BENCHMARK_MAIN();
