// Drives the monitor through a pseudo-terminal, as a user at a terminal does,
// so that it reads its commands with its line editor. Each scenario starts a
// monitor of its own in a fresh scratch directory, types keys and waits for
// what must appear:
//   history          a command brought back with the up arrow runs again
//   interrupt_prompt Ctrl-C drops the line being typed; the next command runs
//   interrupt_list   Ctrl-C stops a long listing; the monitor goes on
//   interrupt_run    Ctrl-C stops a traced run; S continues where it stopped
//   complete         Tab completes a directory, then a file, after C
//   end_of_input     Ctrl-D at an empty prompt ends the line (once) and the
//                    monitor
//   partial_line     Ctrl-D after text typed does not end the monitor: then
//                    Ctrl-C drops the line, and the next command still runs
//   debug_interrupt  (veldrin-run --debug) Ctrl-C stops a long continue; the
//                    debugger goes on at its prompt
//   debug_history    (veldrin-run --debug) the up arrow brings a command back
// Every scenario but end_of_input leaves with Q. Each passes when what it
// waits for appears in time and the monitor ends with status 0.
//
// Usage: terminal_session MONITOR SCENARIO EDITOR (MONITOR is veldrin-run for
// the debug_ scenarios)
// EDITOR is the monitor's line editor: libedit, readline or none.
// Exit status: 0 passed, 1 failed, 2 usage, 77 skipped (no pseudo-terminal).

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto kPatience = std::chrono::seconds(20);
constexpr char kPrompt[] = ":) ";
constexpr char kInterrupt[] = "\x03";
constexpr char kEndOfInput[] = "\x04";

// Shows control characters of a transcript readably.
std::string Visible(const std::string& text) {
  std::string shown;
  for (const char c : text) {
    if (c == '\n') {
      shown += "\\n\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\x1b') {
      shown += "\\e";
    } else if (static_cast<unsigned char>(c) < 32) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02x", c);
      shown += code;
    } else {
      shown += c;
    }
  }
  return shown;
}

class Session {
 public:
  explicit Session(bool lineEditor)
      : deadline_(Clock::now() + kPatience), lineEditor_(lineEditor) {}
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session() {
    if (monitor_ > 0) {
      kill(monitor_, SIGKILL);
      waitpid(monitor_, nullptr, 0);
    }
    if (terminal_ >= 0) close(terminal_);
  }

  // The scratch directory; empty when none could be made.
  const fs::path& directory() const { return directory_.path(); }
  bool lineEditor() const { return lineEditor_; }

  // Starts the monitor in the scratch directory on a new pseudo-terminal.
  // Returns false, with errno set, when no pseudo-terminal can be had.
  // Starts `monitorPath` with the arguments `arguments` (none for the
  // monitor; the debugger's for veldrin-run).
  bool Start(const char* monitorPath, const std::vector<std::string>& arguments = {}) {
    // A known terminal type and no personal or system editor settings.
    std::vector<std::string> environment = {"TERM=xterm", "INPUTRC=/dev/null", "EDITRC=/dev/null"};
    for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
      if (const char* value = std::getenv(keep))
        environment.push_back(std::string(keep) + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);

    winsize size = {};
    size.ws_row = 24;
    size.ws_col = 80;
    monitor_ = forkpty(&terminal_, nullptr, nullptr, &size);
    if (monitor_ < 0) return false;
    if (monitor_ == 0) {
      if (chdir(directory_.path().c_str()) != 0) _exit(126);
      std::vector<char*> childArgv = {const_cast<char*>(monitorPath)};
      for (const std::string& argument : arguments)
        childArgv.push_back(const_cast<char*>(argument.c_str()));
      childArgv.push_back(nullptr);
      execve(monitorPath, childArgv.data(), envp.data());
      std::perror("execve");
      _exit(127);
    }
    return true;
  }

  bool Type(const std::string& keys) {
    return write(terminal_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

  // Waits until the monitor reads single keys. A line editor may show its
  // prompt before it takes the terminal out of line mode, and a Ctrl-D typed
  // in line mode is then lost. Without an editor the terminal stays in line
  // mode, where Ctrl-D ends the input. False when time runs out.
  bool WaitForKeyReading() {
    while (lineEditor_) {
      termios mode = {};
      if (tcgetattr(terminal_, &mode) != 0) return false;
      if ((mode.c_lflag & ICANON) == 0) return true;
      if (Clock::now() >= deadline_) return false;
      usleep(1000);
    }
    return true;
  }

  // Reads until `text` appears after what earlier waits have passed over,
  // then passes over it too. False when the output ends or time runs out.
  bool WaitFor(const std::string& text) {
    for (;;) {
      const size_t at = output_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (!ReadSome()) return false;
    }
  }

  // Reads up to the next line end and returns the text before it, without a
  // carriage return; passes over both. Empty when no line end comes.
  std::string WaitForLineEnd() {
    const size_t from = seen_;
    if (!WaitFor("\n")) return "";
    std::string text = output_.substr(from, seen_ - 1 - from);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
  }

  // Reads until the monitor closes the terminal, then waits for it to end.
  // Returns its wait status, or -1 when it does not end in time.
  int Finish() {
    while (ReadSome()) {
    }
    for (;;) {
      int status = 0;
      const pid_t done = waitpid(monitor_, &status, WNOHANG);
      if (done == monitor_) {
        monitor_ = -1;
        return status;
      }
      if (done < 0 || Clock::now() >= deadline_) return -1;
      usleep(10000);
    }
  }

  // Everything not yet passed over by a wait.
  std::string Unseen() const { return output_.substr(seen_); }
  const std::string& output() const { return output_; }

 private:
  // Appends what the monitor writes next; false at the end of its output or
  // of the time.
  bool ReadSome() {
    for (;;) {
      if (ended_) return false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) return false;
      pollfd ready = {terminal_, POLLIN, 0};
      const int polled = poll(&ready, 1, static_cast<int>(left));
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return false;
      char buffer[4096];
      const ssize_t got = read(terminal_, buffer, sizeof buffer);
      if (got > 0) {
        output_.append(buffer, static_cast<size_t>(got));
        return true;
      }
      if (got < 0 && errno == EINTR) continue;
      ended_ = true;  // EIO once the monitor has closed its side
    }
  }

  Clock::time_point deadline_;
  bool lineEditor_;
  ScratchDirectory directory_{"veldrin-terminal"};
  int terminal_ = -1;
  pid_t monitor_ = -1;
  std::string output_;  // everything the monitor wrote to the terminal
  size_t seen_ = 0;     // how much of it the waits have passed over
  bool ended_ = false;  // the terminal reported the end of the output
};

// The checks of one scenario: each returns an empty string when it passed,
// else what went wrong.
using Check = std::string (*)(Session&);

// Types Q, then expects a clean end.
std::string Quit(Session& session) {
  if (!session.Type("Q\r")) return "cannot type Q";
  const int status = session.Finish();
  if (status != 0) return "the monitor ended with wait status " + std::to_string(status);
  return "";
}

std::string History(Session& session) {
  if (!session.Type("M0:2\r") || !session.WaitFor("0, 0, ") || !session.WaitFor(kPrompt))
    return "the typed command printed no dump";
  if (!session.Type("\x1b[A\r") || !session.WaitFor("0, 0, ") || !session.WaitFor(kPrompt))
    return "the command brought back with the up arrow printed no dump";
  return Quit(session);
}

std::string InterruptPrompt(Session& session) {
  if (!session.Type("M0:2") || !session.WaitFor("M0:2")) return "the typed text was not echoed";
  if (!session.Type(kInterrupt) || !session.WaitFor(kPrompt))
    return "Ctrl-C at the prompt showed no fresh prompt";
  if (!session.Type("D\r") || !session.WaitFor("Debug mode on") || !session.WaitFor(kPrompt))
    return "the command after Ctrl-C did not run";
  if (session.output().find("0, 0, ") != std::string::npos)
    return "the line dropped by Ctrl-C was carried out";
  return Quit(session);
}

// The cleared store lists as one STOP per cell: 131072 lines, far more than
// the terminal holds while nobody reads it, so the listing is still going
// when Ctrl-C comes.
std::string InterruptList(Session& session) {
  if (!session.Type("U0:131072\r") || !session.WaitFor("    1: STOP"))
    return "the listing did not start";
  if (!session.Type(kInterrupt) || !session.WaitFor("Listing interrupted at cell ") ||
      !session.WaitFor(kPrompt)) {
    return "Ctrl-C did not stop the listing";
  }
  if (session.output().find("131071: STOP") != std::string::npos)
    return "the listing ran to its end";
  if (!session.Type("M0:2\r") || !session.WaitFor("0, 0, ") || !session.WaitFor(kPrompt))
    return "the monitor did not go on after the listing";
  return Quit(session);
}

// A traced run of 40000 CITE instructions prints far more than the terminal
// holds while nobody reads it. After Ctrl-C, S must execute the instruction
// at the IP where the run stopped.
std::string InterruptRun(Session& session) {
  {
    std::ofstream source(session.directory() / "long.asm");
    for (int i = 0; i < 40000; ++i)
      source << "CITE 7\n";
  }
  if (!session.Type("Clong.asm\r") || !session.WaitFor("Code uses 80000 cells") ||
      !session.WaitFor(kPrompt)) {
    return "the program did not compile";
  }
  if (!session.Type("D\r") || !session.WaitFor(kPrompt)) return "D showed no prompt";
  if (!session.Type("G\r") || !session.WaitFor("  2: cite 7")) return "the run did not start";
  if (!session.Type(kInterrupt) || !session.WaitFor("Run interrupted at IP "))
    return "Ctrl-C did not stop the run";
  const std::string stopped = session.WaitForLineEnd();
  if (stopped.empty() || stopped.find_first_not_of("0123456789") != std::string::npos)
    return "no IP after the message";
  if (std::stoi(stopped) >= 80000) return "the run ended before Ctrl-C";
  if (!session.WaitFor(kPrompt)) return "no prompt after the interrupted run";
  if (!session.Type("S\r") || !session.WaitFor(stopped + ": cite 7") || !session.WaitFor(kPrompt))
    return "S did not continue at IP " + stopped;
  return Quit(session);
}

std::string Complete(Session& session) {
  fs::create_directory(session.directory() / "programs");
  {
    std::ofstream source(session.directory() / "programs" / "greeting.asm");
    source << "CITE 1\n";
  }
  std::ofstream(session.directory() / "programs" / "other.asm") << "CITE 2\n";
  // "Cpro" completes to the directory, "g" then to the one file it holds
  // that begins so.
  if (!session.Type("Cpro\t") || !session.WaitFor("grams/"))
    return "Tab did not complete the directory";
  if (!session.Type("g\t\r") || !session.WaitFor("Code uses 2 cells") || !session.WaitFor(kPrompt))
    return "Tab did not complete the file name";
  return Quit(session);
}

std::string EndOfInput(Session& session) {
  if (!session.WaitForKeyReading()) return "the line editor did not start reading keys";
  if (!session.Type(kEndOfInput)) return "cannot type Ctrl-D";
  const int status = session.Finish();
  if (status != 0) return "the monitor ended with wait status " + std::to_string(status);
  const std::string after = session.Unseen();
  if (std::count(after.begin(), after.end(), '\n') != 1)
    return "not one line end after the prompt answered by Ctrl-D";
  return "";
}

// Without a line editor a Ctrl-D after some text hands that text over
// without a line end, and a second one hands it over as the last line; the
// reader must still wait for Ctrl-C meanwhile, and read on afterwards. With
// an editor Ctrl-D there deletes nothing, and the line ends with Enter.
std::string PartialLine(Session& session) {
  if (!session.Type("M0:2") || !session.WaitFor("M0:2")) return "the typed text was not echoed";
  if (!session.Type(kEndOfInput) || !session.Type(kInterrupt) || !session.WaitFor(kPrompt))
    return "Ctrl-C after Ctrl-D in a line showed no fresh prompt";
  if (!session.Type("D\r") || !session.WaitFor("Debug mode on") || !session.WaitFor(kPrompt))
    return "the command after Ctrl-C did not run";
  if (session.output().find("0, 0, ") != std::string::npos)
    return "the line dropped by Ctrl-C was carried out";

  if (!session.Type("M0:2") || !session.WaitFor("M0:2")) return "the typed text was not echoed";
  if (!session.Type(std::string(kEndOfInput) + kEndOfInput) ||
      (session.lineEditor() && !session.Type("\r")) || !session.WaitFor("0, 0, ") ||
      !session.WaitFor(kPrompt)) {
    return "the line typed around two Ctrl-Ds did not run";
  }
  if (!session.Type("D\r") || !session.WaitFor("Debug mode off") || !session.WaitFor(kPrompt))
    return "the command after two Ctrl-Ds in a line did not run";
  return Quit(session);
}

// The debugger of veldrin-run at its own prompt, on `loop.asm`: a COPY that
// repeats itself through the whole store, each of its 32767 copies moving
// 131066 cells (the count is in cell 1, before them), which takes a good
// part of a second.
constexpr char kDebugPrompt[] = "(veldrin) ";
constexpr char kLongProgram[] = "CITE 131066\nCOPY 2, 6, 1\n";

// Types q, then expects a clean end.
std::string QuitDebugger(Session& session) {
  if (!session.Type("q\r")) return "cannot type q";
  const int status = session.Finish();
  if (status != 0) return "the debugger ended with wait status " + std::to_string(status);
  return "";
}

// Ctrl-C stops a long continue at the next instruction; the debugger goes
// on at its prompt from there.
std::string DebugInterrupt(Session& session) {
  if (!session.Type("c\r") || !session.WaitFor("c")) return "c was not echoed";
  // Long enough for the command to be under way, well before the run's end
  // (about a second of copying).
  usleep(50000);
  if (!session.Type(kInterrupt) || !session.WaitFor("Stopped.") || !session.WaitFor(kDebugPrompt))
    return "Ctrl-C did not stop the run";
  if (!session.Type("info ip\r") || !session.WaitFor(" recorded") || !session.WaitFor(kDebugPrompt))
    return "the debugger did not go on after Ctrl-C";
  if (session.output().find("The program ended") != std::string::npos)
    return "the program ran to its end";
  return QuitDebugger(session);
}

// A command brought back with the up arrow runs again.
std::string DebugHistory(Session& session) {
  if (!session.Type("stepi\r") || !session.WaitFor("step 1,") || !session.WaitFor(kDebugPrompt))
    return "stepi did not step";
  if (!session.Type("\x1b[A\r") || !session.WaitFor("step 2,") || !session.WaitFor(kDebugPrompt))
    return "the command brought back with the up arrow did not step again";
  return QuitDebugger(session);
}

struct Scenario {
  const char* name;
  Check check;
  // Runs veldrin-run's debugger on kLongProgram instead of the monitor.
  bool debugger = false;
};

constexpr Scenario kScenarios[] = {
    {"history", History},
    {"interrupt_prompt", InterruptPrompt},
    {"interrupt_list", InterruptList},
    {"interrupt_run", InterruptRun},
    {"complete", Complete},
    {"end_of_input", EndOfInput},
    {"partial_line", PartialLine},
    {"debug_interrupt", DebugInterrupt, true},
    {"debug_history", DebugHistory, true},
};

}  // namespace

int main(int argc, char** argv) {
  const Scenario* scenario = nullptr;
  if (argc == 4) {
    for (const Scenario& candidate : kScenarios) {
      if (std::strcmp(candidate.name, argv[2]) == 0) scenario = &candidate;
    }
  }
  if (scenario == nullptr) {
    std::cerr << "usage: terminal_session MONITOR SCENARIO EDITOR\n";
    return 2;
  }

  Session session(std::strcmp(argv[3], "none") != 0);
  if (session.directory().empty()) {
    std::perror("mkdtemp");
    return 1;
  }
  if (scenario->debugger) std::ofstream(session.directory() / "loop.asm") << kLongProgram;
  const bool started =
      scenario->debugger ? session.Start(argv[1], {"--debug", "loop.asm"}) : session.Start(argv[1]);
  if (!started) {
    std::perror("forkpty");
    return 77;
  }
  std::string failure;
  if (!session.WaitFor(scenario->debugger ? kDebugPrompt : kPrompt)) {
    failure = "no prompt after start-up";
  } else {
    failure = scenario->check(session);
  }
  if (failure.empty()) return 0;
  std::cerr << scenario->name << ": " << failure << "\n--- terminal output\n"
            << Visible(session.output()) << "\n---\n";
  return 1;
}
