#include "playground/playground.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/ascii.h"
#include "machine/cell_machine.h"
#include "playground/compile_result_json.h"
#include "playground/machine_owner.h"
#include "playground/output_capture.h"
#include "shell/line_reader.h"
#include "shell/monitor.h"

namespace {

// One text for each VeldrinText.
constexpr int kTexts = kVeldrinResult + 1;

// The page's one monitor session: where its output is collected and whether
// a run is under way.
struct Session {
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (programOutput != nullptr) std::fclose(programOutput);
  }

  OutputCapture standardOutput{1};
  OutputCapture standardError{2};
  std::string texts[kTexts];
  // The machine's program output: each byte goes to standard output, in its
  // place among the trace and the messages, and to the program text.
  FILE* programOutput = nullptr;
  bool running = false;
};

ssize_t WriteProgramOutput(void* cookie, const char* bytes, size_t size) {
  static_cast<std::string*>(cookie)->append(bytes, size);
  return static_cast<ssize_t>(std::fwrite(bytes, 1, size, stdout));
}

Session::Session() {
  cookie_io_functions_t functions = {nullptr, WriteProgramOutput, nullptr, nullptr};
  programOutput = fopencookie(&texts[kVeldrinProgram], "w", functions);
  // Unbuffered, so that each byte reaches standard output in order.
  if (programOutput != nullptr) std::setvbuf(programOutput, nullptr, _IONBF, 0);
}

Session& TheSession() {
  static Session session;
  return session;
}

// Collects standard output into one text and standard error into the
// diagnostics for as long as it lives.
class Collect {
 public:
  explicit Collect(VeldrinText into) : session_(TheSession()), into_(into) {
    UseMachine(MachineUser::kConsole);
    session_.standardOutput.Begin();
    session_.standardError.Begin();
    if (session_.programOutput != nullptr) machine.output = session_.programOutput;
  }
  Collect(const Collect&) = delete;
  Collect& operator=(const Collect&) = delete;
  ~Collect() {
    session_.standardOutput.End(&session_.texts[into_]);
    session_.standardError.End(&session_.texts[kVeldrinDiagnostics]);
  }

 private:
  Session& session_;
  VeldrinText into_;
};

int32_t Prompt() {
  std::fputs(kMonitorPrompt, stdout);
  return kVeldrinPrompt;
}

}  // namespace

extern "C" {

int32_t veldrin_start(int32_t fresh) {
  Collect collect(kVeldrinConsole);
  TheSession().running = false;
  if (fresh) machine.Clear();
  StartMonitor();
  return Prompt();
}

int32_t veldrin_line(const char* line, int32_t size) {
  Collect collect(kVeldrinConsole);
  if (TheSession().running || size < 0) return kVeldrinRunning;

  // The line is read back through the monitor's own line reader, so that
  // long lines, carriage returns and zero bytes are taken exactly as from a
  // terminal or a pipe.
  std::string input(line, static_cast<size_t>(size));
  input += '\n';
  FILE* stream = fmemopen(input.data(), input.size(), "r");
  if (stream == nullptr) return Prompt();
  StreamLineReader reader(stream);
  char command[kCommandLineSize];
  const bool read = reader.ReadLine("", command);
  std::fclose(stream);
  if (!read) return Prompt();

  // G is the one command that may not end: the run is carried out in slices
  // by veldrin_resume. The monitor's G starts at cell 0 just the same.
  if (AsciiUpper(command[0]) == 'G') {
    machine.ip = 0;
    TheSession().running = true;
    return kVeldrinRunning;
  }
  // C is the monitor's compile command, with the result kept for the page.
  if (AsciiUpper(command[0]) == 'C') {
    const CompileResult result = CompileCommand(command + 1, /*debugMap=*/true);
    try {
      WriteCompileResultJson(result, &TheSession().texts[kVeldrinResult]);
    } catch (const std::bad_alloc&) {
      // The console has said what the compile did; the page goes without
      // the details.
      TheSession().texts[kVeldrinResult].clear();
    }
    return Prompt();
  }
  if (!ExecuteCommand(command)) return kVeldrinQuit;
  return Prompt();
}

int32_t veldrin_resume(int32_t steps) {
  Collect collect(kVeldrinConsole);
  if (!TheSession().running) return kVeldrinPrompt;
  // The monitor's run, a bounded number of steps at a time, ended as its G
  // ends it.
  switch (machine.RunFor(steps)) {
    case CellMachine::RunState::kGoingOn:
      return kVeldrinRunning;
    case CellMachine::RunState::kAtRest:
      std::fputs("\r\n", machine.messages);
      break;
    case CellMachine::RunState::kFailed:
      break;
  }
  TheSession().running = false;
  return Prompt();
}

int32_t veldrin_stop(void) {
  Collect collect(kVeldrinConsole);
  if (TheSession().running) {
    TheSession().running = false;
    machine.ReportInterrupt("Run", "IP", machine.ip);
    Prompt();
  }
  return machine.ip;
}

int32_t veldrin_list(int32_t from, int32_t size) {
  Collect collect(kVeldrinView);
  return machine.List(from, size) ? 1 : 0;
}

int32_t veldrin_setenv(const char* name, const char* value) {
  if (value == nullptr) return unsetenv(name);
  return setenv(name, value, 1);
}

const int32_t* veldrin_cells(void) {
  UseMachine(MachineUser::kConsole);
  return machine.cells;
}

int32_t veldrin_capacity(void) {
  UseMachine(MachineUser::kConsole);
  return machine.capacity;
}

int32_t veldrin_ip(void) {
  UseMachine(MachineUser::kConsole);
  return machine.ip;
}

int32_t veldrin_trace(void) {
  UseMachine(MachineUser::kConsole);
  return machine.debugMode ? 1 : 0;
}

const char* veldrin_text(int32_t which) {
  if (which < 0 || which >= kTexts) return "";
  return TheSession().texts[which].data();
}

int32_t veldrin_text_size(int32_t which) {
  if (which < 0 || which >= kTexts) return 0;
  return static_cast<int32_t>(TheSession().texts[which].size());
}

void veldrin_clear(void) {
  for (std::string& text : TheSession().texts)
    text.clear();
}

}  // extern "C"
