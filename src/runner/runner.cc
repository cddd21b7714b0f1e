#include "runner/runner.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "assembler/compile.h"
#include "assembler/include_search.h"
#include "machine/cell_machine.h"
#include "runner/debug_console.h"
#include "runner/program_tests.h"
#include "runner/sarif_log.h"
#include "runner/stdin_source.h"
#include "runner/tracked_stream.h"
#include "shell/terminal_line_reader.h"

namespace {

// Returns false after the message when a change cannot be made: a program
// compiled without it would take the wrong conditional sections.
bool ApplyEnvironment(const RunnerOptions& options) {
  for (const EnvironmentChange& change : options.environment) {
    const int result = change.value ? setenv(change.name.c_str(), change.value->c_str(), 1)
                                    : unsetenv(change.name.c_str());
    if (result != 0) {
      std::fprintf(stderr, "veldrin-run: cannot %s the environment variable %s: %s\n",
                   change.value ? "set" : "remove", change.name.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

// The working directory, which relative paths in a SARIF log start from;
// empty when it cannot be had.
std::string WorkingDirectory() {
  std::string directory(256, '\0');
  while (getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE) return {};
    directory.resize(directory.size() * 2);
  }
  directory.resize(std::strlen(directory.c_str()));
  return directory;
}

// Compiles `path` into the machine; returns the number of cells, or -1 when
// the compile failed. The compile's diagnostics go to standard error in the
// format the options ask for, naming the file `shownAs` when it is given; the
// monitor's console messages are not printed.
int32_t CompileProgram(const char* path, const char* shownAs, const RunnerOptions& options) {
  const bool sarif = options.diagnosticsFormat == DiagnosticsFormat::kSarif;
  CompileRequest request;
  request.path = path;
  request.includeDirectories = IncludeSearchList(options.includeDirectories);
  request.output.messages = nullptr;
  request.output.diagnostics = sarif ? nullptr : stderr;
  request.output.colour = !sarif && ColourWanted(stderr);
  request.output.characterColumns = options.characterColumns;
  if (shownAs != nullptr) {
    request.output.renamedPath = path;
    request.output.renamedAs = shownAs;
  }
  const CompileResult result = Compile(request);
  if (sarif) {
    const std::string log = SarifLog(result.diagnostics, VELDRIN_VERSION, WorkingDirectory());
    std::fwrite(log.data(), 1, log.size(), stderr);
    std::fflush(stderr);
  }
  return result.succeeded ? result.cellCount : -1;
}

// Closes the input stream unless it is standard input.
struct InputCloser {
  void operator()(FILE* file) const {
    if (file != stdin) std::fclose(file);
  }
};

// The program's input: the --input file, else standard input, else (for a
// program read from standard input) an empty input. Null after the message
// when the file cannot be opened.
std::unique_ptr<FILE, InputCloser> OpenInput(const RunnerOptions& options, bool fromStdin) {
  const bool standardInput = options.input ? *options.input == "-" : !fromStdin;
  if (standardInput) return std::unique_ptr<FILE, InputCloser>(stdin);
  const char* path = options.input ? options.input->c_str() : "/dev/null";
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "veldrin-run: cannot open the input file '%s': %s\n", path,
                 std::strerror(errno));
  }
  return std::unique_ptr<FILE, InputCloser>(file);
}

// The terminal debugger on `options.file`: at a terminal with line editing,
// else reading plain command lines from standard input. The program's input
// is the --input file, else empty: standard input carries the commands.
int Debug(const RunnerOptions& options) {
  if (options.file == "-" || (options.input && *options.input == "-")) {
    std::fputs(
        "veldrin-run: --debug reads its commands from standard input: the program and its "
        "input must be files\n",
        stderr);
    return kExitUsage;
  }
  const std::unique_ptr<FILE, InputCloser> input = OpenInput(options, true);
  if (input == nullptr) return kExitRunFailed;
  CompileRequest request;
  request.path = options.file.c_str();
  request.includeDirectories = IncludeSearchList(options.includeDirectories);
  request.output.messages = nullptr;
  request.output.diagnostics = stderr;
  request.output.colour = ColourWanted(stderr);
  request.output.characterColumns = options.characterColumns;
  std::unique_ptr<LineReader> reader = NewTerminalLineReader();
  StreamLineReader plain(stdin);
  machine.input = input.get();
  const int status = RunDebugConsole(request, reader != nullptr ? *reader : plain, stdout);
  machine.input = nullptr;
  return status;
}

}  // namespace

int RunFromShell(const RunnerOptions& options) {
  if (!ApplyEnvironment(options)) return kExitCompileFailed;
  if (options.testDirectory) return RunProgramTests(options);
  if (options.debug) return Debug(options);

  const bool fromStdin = options.file == "-";
  const std::unique_ptr<FILE, InputCloser> input = OpenInput(options, fromStdin);
  if (input == nullptr) return kExitRunFailed;

  StdinSource stdinSource;
  if (fromStdin && !stdinSource.Create(stdin, stderr)) return kExitCompileFailed;
  const int32_t cellCount =
      fromStdin ? CompileProgram(stdinSource.path().c_str(), StdinSource::kName, options)
                : CompileProgram(options.file.c_str(), nullptr, options);
  // The copy of standard input is not needed past the compile.
  stdinSource.Remove();
  if (cellCount < 0) return kExitCompileFailed;

  // The machine writes into two tracked streams on the standard descriptors:
  // the program's bytes are buffered, messages are passed on at once, after
  // the bytes written before them.
  std::fflush(stdout);
  std::fflush(stderr);
  TrackedStream output(STDOUT_FILENO, nullptr, true);
  TrackedStream messages(STDERR_FILENO, output.file(), false);
  if (output.file() == nullptr || messages.file() == nullptr) {
    std::fprintf(stderr, "veldrin-run: cannot set up the output streams: %s\n",
                 std::strerror(output.error() != 0 ? output.error() : messages.error()));
    return kExitRunFailed;
  }
  machine.output = output.file();
  machine.messages = messages.file();
  machine.debugMode = options.trace;
  machine.stepLimit = options.maxSteps;
  machine.input = input.get();
  machine.flushBeforeInput = isatty(fileno(input.get())) != 0;

  int status = kExitSuccess;
  if (options.list) {
    machine.messages = output.file();
    machine.List(0, cellCount);
  } else if (!machine.RunToRest()) {
    status = kExitRunFailed;
  }
  messages.EndLine();
  if (options.dump) {
    // The dump starts on a line of its own.
    output.EndLine();
    machine.messages = output.file();
    machine.Dump(options.dumpFrom, options.dumpSize);
  }
  machine.output = stdout;
  machine.messages = stdout;
  machine.input = nullptr;
  machine.flushBeforeInput = false;
  messages.Close();
  if (!output.Close()) {
    std::fprintf(stderr, "veldrin-run: error writing standard output: %s\n",
                 std::strerror(output.error()));
    status = kExitOutputFailed;
  }
  return status;
}
