// The language server at work on a 10 000-line program that includes the
// library: the diagnostics of an edit from the change to the published
// result, against veldrin-run --list on the same file (a whole process);
// hover, definition and completion; the server's memory beside the sources.
//
//   build/bench/language_server_bench

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "language_server/language_server.h"

extern char** environ;

namespace {

using json = nlohmann::json;

constexpr int kLines = 10000;

// Lines of plain statements and of library macro uses (a MOVE in most
// blocks, a PUTN in every sixteenth: the program fills about a third of the
// store), each block of ten with labels of its own, after the library's
// includes.
std::string Program() {
  std::string text = "##<lib/output\\.inc.\n##<lib/cells\\.inc.\n";
  int line = 2;
  for (int block = 0; line + 10 <= kLines; ++block) {
    const std::string n = std::to_string(block);
    text += "        ADD one, total\n";
    text += "        SUB v" + n + ", total\n";
    text += block % 16 == 0 ? "        PUTN(total)\n" : "        MOVE(v" + n + ", w" + n + ")\n";
    text += "        MUL one, w" + n + "\n";
    text += "        COPY v" + n + ", w" + n + ", one\n";
    text += "; block " + n + "\n";
    text += "        NORM <, w" + n + ", one\n";
    text += "        CITE 1, 2, 3\n";
    text += "v" + n + ":     CITE " + n + "\n";
    text += "w" + n + ":     CITE 0\n";
    line += 10;
  }
  while (line < kLines - 3) {
    text += "; end\n";
    ++line;
  }
  text += "        STOP\none:    CITE 1\ntotal:  CITE 0\n";
  return text;
}

struct Workspace {
  std::filesystem::path directory;
  std::string path;
  std::string uri;
  std::string text;
};

const Workspace& TheWorkspace() {
  static const Workspace workspace = [] {
    Workspace made;
    made.directory =
        std::filesystem::temp_directory_path() / ("veldrin-lsp-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(made.directory);
    made.path = (made.directory / "big.asm").string();
    made.uri = "file://" + made.path;
    made.text = Program();
    std::ofstream(made.path) << made.text;
    return made;
  }();
  return workspace;
}

std::string Message(const json& message) {
  return message.dump();
}

// A server with the program open and checked; `published` counts the
// diagnostics lists it sent.
struct Session {
  int published = 0;
  // When the diagnostics were last published.
  std::chrono::steady_clock::time_point publishedAt;
  LanguageServer server{[this](const std::string& message) {
    if (message.find("publishDiagnostics") != std::string::npos) {
      ++published;
      publishedAt = std::chrono::steady_clock::now();
    }
  }};

  Session() {
    const Workspace& workspace = TheWorkspace();
    server.Handle(Message({{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "initialize"},
                           {"params",
                            {{"capabilities", json::object()},
                             {"initializationOptions",
                              {{"workingDirectory", workspace.directory.string()},
                               {"includeDirectories", {VELDRIN_SOURCE_DIR}}}}}}}));
    server.Handle(Message({{"jsonrpc", "2.0"},
                           {"method", "textDocument/didOpen"},
                           {"params",
                            {{"textDocument",
                              {{"uri", workspace.uri},
                               {"languageId", "veldrin"},
                               {"version", 1},
                               {"text", workspace.text}}}}}}));
    server.Check([] { return false; });
  }

  void Request(int id, const char* method, int line, int character) {
    server.Handle(Message({{"jsonrpc", "2.0"},
                           {"id", id},
                           {"method", method},
                           {"params",
                            {{"textDocument", {{"uri", TheWorkspace().uri}}},
                             {"position", {{"line", line}, {"character", character}}}}}}));
  }
};

void BM_DiagnosticsAfterChange(benchmark::State& state) {
  Session session;
  int version = 2;
  for (auto _ : state) {
    // One character typed in the middle of the program, then taken back.
    const json range = {{"start", {{"line", kLines / 2}, {"character", 0}}},
                        {"end", {{"line", kLines / 2}, {"character", version % 2 == 0 ? 0 : 1}}}};
    const auto start = std::chrono::steady_clock::now();
    session.server.Handle(Message(
        {{"jsonrpc", "2.0"},
         {"method", "textDocument/didChange"},
         {"params",
          {{"textDocument", {{"uri", TheWorkspace().uri}, {"version", version}}},
           {"contentChanges", {{{"range", range}, {"text", version % 2 == 0 ? " " : ""}}}}}}}));
    ++version;
    // Timed from the change up to the last list published; the check then
    // indexes the names for the requests to come, which the time leaves out.
    session.server.Check([] { return false; });
    state.SetIterationTime(std::chrono::duration<double>(session.publishedAt - start).count());
  }
  state.counters["published"] = session.published;
}
BENCHMARK(BM_DiagnosticsAfterChange)->Unit(benchmark::kMillisecond)->UseManualTime();

// veldrin-run --list on the same file, as a process of its own.
void BM_RunnerList(benchmark::State& state) {
  const Workspace& workspace = TheWorkspace();
  const std::string include = "-I" + std::string(VELDRIN_SOURCE_DIR);
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* arguments[] = {const_cast<char*>(VELDRIN_RUN), const_cast<char*>("--list"),
                         const_cast<char*>(include.c_str()),
                         const_cast<char*>(workspace.path.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawn(&child, VELDRIN_RUN, &actions, nullptr, arguments, environ) != 0) {
      state.SkipWithError("veldrin-run cannot be started");
      break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
  }
}
BENCHMARK(BM_RunnerList)->Unit(benchmark::kMillisecond);

void Requests(benchmark::State& state, const char* method, int line, int character) {
  Session session;
  int id = 10;
  for (auto _ : state)
    session.Request(id++, method, line, character);
}
// On a label use in the middle ("one" in "ADD one, total"), and before a
// word there.
void BM_Hover(benchmark::State& state) {
  Requests(state, "textDocument/hover", kLines / 2 + 2, 13);
}
void BM_Definition(benchmark::State& state) {
  Requests(state, "textDocument/definition", kLines / 2 + 2, 13);
}
void BM_Completion(benchmark::State& state) {
  Requests(state, "textDocument/completion", kLines / 2 + 2, 8);
}
BENCHMARK(BM_Hover)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Definition)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Completion)->Unit(benchmark::kMicrosecond);

// What the server holds once the program is open and checked, against the
// bytes of the sources it read (the program and the library).
void BM_Memory(benchmark::State& state) {
  size_t sources = TheWorkspace().text.size();
  for (const char* name : {"output.inc", "cells.inc"})
    sources += std::filesystem::file_size(std::filesystem::path(VELDRIN_SOURCE_DIR) / "lib" / name);
  double ratio = 0;
  double afterRequest = 0;
  for (auto _ : state) {
    malloc_trim(0);
    const size_t before = mallinfo2().uordblks;
    auto session = std::make_unique<Session>();
    const size_t after = mallinfo2().uordblks;
    ratio = static_cast<double>(after - before) / static_cast<double>(sources);
    // A request about a label or a macro indexes every name of the sources.
    session->Request(2, "textDocument/hover", kLines / 2 + 2, 13);
    afterRequest =
        static_cast<double>(mallinfo2().uordblks - before) / static_cast<double>(sources);
    benchmark::DoNotOptimize(session);
  }
  state.counters["sources_bytes"] = static_cast<double>(sources);
  state.counters["held_per_source_byte"] = ratio;
  state.counters["with_names_per_source_byte"] = afterRequest;
}
BENCHMARK(BM_Memory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code error;
  std::filesystem::remove_all(TheWorkspace().directory, error);
  return 0;
}
