#include "runner/runner.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assembler/compile.h"
#include "assembler/include_search.h"
#include "debugger/history.h"
#include "debugger/source_lines.h"
#include "foundation/file_overlay.h"
#include "machine/cell_machine.h"
#include "runner/debug_console.h"
#include "runner/program_tests.h"
#include "runner/recorded_input.h"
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

// Compiles `path` into the machine, with its debug map when asked, and
// returns the result. The compile's diagnostics go to standard error in the
// format the options ask for, naming the file `shownAs` when it is given; the
// monitor's console messages are not printed.
CompileResult CompileProgram(const char* path, const char* shownAs, const RunnerOptions& options,
                             bool debugMap) {
  const bool sarif = options.diagnosticsFormat == DiagnosticsFormat::kSarif;
  CompileRequest request;
  request.path = path;
  request.includeDirectories = IncludeSearchList(options.includeDirectories);
  request.output.messages = nullptr;
  request.output.diagnostics = sarif ? nullptr : stderr;
  request.output.colour = !sarif && ColourWanted(stderr);
  request.output.characterColumns = options.characterColumns;
  request.debugMap = debugMap;
  if (shownAs != nullptr) {
    request.output.renamedPath = path;
    request.output.renamedAs = shownAs;
  }
  CompileResult result = Compile(request);
  if (sarif) {
    const std::string log = SarifLog(result.diagnostics, VELDRIN_VERSION, WorkingDirectory());
    std::fwrite(log.data(), 1, log.size(), stderr);
    std::fflush(stderr);
  }
  return result;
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

// The debug map of the program file of `options`, compiled again in memory
// without a word (its cells are the ones the run started from); null when
// that compile fails.
std::unique_ptr<DebugMap> DebugMapOf(const RunnerOptions& options) {
  FileOverlay overlay;
  overlay.writesInMemory = true;
  CompileRequest request;
  request.path = options.file.c_str();
  request.includeDirectories = IncludeSearchList(options.includeDirectories);
  request.overlay = &overlay;
  request.output.messages = nullptr;
  request.output.diagnostics = nullptr;
  request.debugMap = true;
  CompileResult result = Compile(request);
  return result.succeeded ? std::move(result.debugMap) : nullptr;
}

// How many of the statements that ran last an execution error shows.
constexpr size_t kStatementsBeforeFailure = 10;

using PathShown = std::function<std::string(const std::string&)>;

// A statement's source line, trimmed.
std::string SourceText(SourceLines& sources, const DebugMap& map,
                       const DebugMap::Statement& statement) {
  const std::string& line =
      statement.file >= 0 && static_cast<size_t>(statement.file) < map.files.size()
          ? sources.Line(map.files[static_cast<size_t>(statement.file)].path, statement.line)
          : std::string();
  const size_t first = line.find_first_not_of(" \t");
  const size_t last = line.find_last_not_of(" \t");
  return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

// "FILE:LINE" of a statement, as the diagnostics name the file.
std::string PlaceOf(const DebugMap& map, const DebugMap::Statement& statement,
                    const PathShown& shown) {
  const std::string path =
      statement.file >= 0 && static_cast<size_t>(statement.file) < map.files.size()
          ? shown(map.files[static_cast<size_t>(statement.file)].path)
          : std::string("?");
  return path + ":" + std::to_string(statement.line);
}

// The macro use as written in the source that made a statement, and the
// statement as assembled; empty for a statement written as it stands.
std::string InMacro(const DebugMap& map, const DebugMap::Statement& statement) {
  int32_t outermost = statement.expansion;
  if (outermost < 0) return {};
  while (map.expansions[static_cast<size_t>(outermost)].parent >= 0)
    outermost = map.expansions[static_cast<size_t>(outermost)].parent;
  return "in " + map.expansions[static_cast<size_t>(outermost)].text + ": " + statement.text;
}

// The statements that ran last before an execution error, the newest last.
void PrintStatements(const DebugMap& map, const std::vector<int32_t>& statements, FILE* out,
                     const PathShown& shown, SourceLines& sources) {
  if (statements.empty()) return;
  std::fputs("The last statements that ran, the newest last:\n", out);
  for (const int32_t index : statements) {
    const DebugMap::Statement& statement = map.statements[static_cast<size_t>(index)];
    const std::string text = SourceText(sources, map, statement);
    std::fprintf(out, "  cell %d, %s%s%s\n", statement.firstCell,
                 PlaceOf(map, statement, shown).c_str(), text.empty() ? "" : ": ", text.c_str());
    const std::string macro = InMacro(map, statement);
    if (!macro.empty()) std::fprintf(out, "      %s\n", macro.c_str());
  }
  std::fflush(out);
}

// The listing with each statement's source line above its cells: a line
// "; FILE:LINE: TEXT" where the source line changes, and "; in MACRO: TEXT"
// above the statements that a macro use made.
void ListWithSource(const DebugMap& map, int32_t cellCount, FILE* out, const PathShown& shown,
                    SourceLines& sources) {
  int32_t listed = 0;
  int32_t file = -1;
  int32_t line = 0;
  for (const DebugMap::Statement& statement : map.statements) {
    if (statement.cellCount <= 0 || statement.firstCell < listed) continue;
    if (statement.firstCell > listed) machine.List(listed, statement.firstCell - listed);
    if (statement.file != file || statement.line != line) {
      file = statement.file;
      line = statement.line;
      std::fprintf(out, "; %s: %s\n", PlaceOf(map, statement, shown).c_str(),
                   SourceText(sources, map, statement).c_str());
    }
    const std::string macro = InMacro(map, statement);
    if (!macro.empty()) std::fprintf(out, ";   %s\n", macro.c_str());
    machine.List(statement.firstCell, statement.cellCount);
    listed = statement.firstCell + statement.cellCount;
  }
  if (listed < cellCount) machine.List(listed, cellCount - listed);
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
  // A listing with its source lines wants the debug map. A run of a file
  // compiles without it, and again with it, in memory, only after an
  // execution error, for the statements that ran last; a program read from
  // standard input, whose copy is gone after the compile, keeps it.
  const bool debugMap = options.list ? options.source : fromStdin;
  const CompileResult result =
      fromStdin ? CompileProgram(stdinSource.path().c_str(), StdinSource::kName, options, debugMap)
                : CompileProgram(options.file.c_str(), nullptr, options, debugMap);
  // The copy of standard input is not needed past the compile; its lines are
  // kept for showing statements.
  const std::string scratchPath = stdinSource.path();
  SourceLines sources;
  if (fromStdin && result.debugMap != nullptr) sources.Lines(scratchPath);
  stdinSource.Remove();
  if (!result.succeeded) return kExitCompileFailed;
  const int32_t cellCount = result.cellCount;
  // Where the map names the scratch copy of standard input, the program is
  // shown as the diagnostics show it.
  const auto shown = [&](const std::string& path) {
    return fromStdin && path.starts_with(scratchPath)
               ? StdinSource::kName + path.substr(scratchPath.size())
               : path;
  };
  // The store as compiled, and the bytes that INPUT reads, so that the run
  // can be made again after an execution error.
  // In a process of its own the cells past the program hold 0.
  std::vector<Cell> initial;
  if (!options.list) initial.assign(machine.cells, machine.cells + cellCount);
  RecordedInput recorded(input.get());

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
  machine.input = recorded.file() != nullptr ? recorded.file() : input.get();
  machine.flushBeforeInput = isatty(fileno(input.get())) != 0;

  int status = kExitSuccess;
  if (options.list) {
    machine.messages = output.file();
    if (options.source && result.debugMap != nullptr) {
      ListWithSource(*result.debugMap, cellCount, output.file(), shown, sources);
    } else {
      machine.List(0, cellCount);
    }
  } else if (!machine.RunToRest()) {
    status = kExitRunFailed;
    const std::unique_ptr<DebugMap> again =
        result.debugMap != nullptr ? nullptr : DebugMapOf(options);
    const DebugMap* map = result.debugMap != nullptr ? result.debugMap.get() : again.get();
    if (map != nullptr) {
      messages.EndLine();
      const std::vector<int32_t> statements = StatementsBeforeFailure(
          *map, initial, recorded.bytes(), kStatementsBeforeFailure, machine.stepLimit);
      PrintStatements(*map, statements, messages.file(), shown, sources);
    }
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
