// Drives the monitor through a pseudo-terminal, as a user at a terminal does,
// so that it reads its commands with line editing: a command is typed, brought
// back from the history with the up arrow and entered again, then the monitor
// is left with Q. The test passes when the command ran twice and the monitor
// ended with status 0.
//
// Usage: terminal_session MONITOR
// Exit status: 0 passed, 1 failed, 77 skipped (no pseudo-terminal available).

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPatience = std::chrono::seconds(10);
constexpr char kPrompt[] = ":) ";
constexpr char kDump[] = "0, 0, ";  // what M0:2 prints right after start-up

struct Session {
  int terminal = -1;
  pid_t monitor = -1;
  std::string output;  // everything the monitor wrote to the terminal
  bool ended = false;  // the terminal reported the end of the output
};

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

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Reads what the monitor writes until `done` holds for the output or the
// deadline passes. Returns whether `done` came true.
template <typename Done>
bool ReadUntil(Session& session, Clock::time_point deadline, Done done) {
  while (!done(session.output)) {
    if (session.ended) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready = {session.terminal, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(left));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(session.terminal, buffer, sizeof buffer);
    if (got > 0) {
      session.output.append(buffer, static_cast<size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      session.ended = true;  // EIO once the monitor has closed its side
    }
  }
  return true;
}

// True when the output holds `dumps` dumps and a prompt after the last one.
bool DumpedAndPrompted(const std::string& output, size_t dumps) {
  if (Count(output, kDump) < dumps) return false;
  return output.find(kPrompt, output.rfind(kDump)) != std::string::npos;
}

bool Type(const Session& session, const std::string& keys) {
  return write(session.terminal, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

int Fail(Session& session, const std::string& what) {
  std::cerr << what << "\n--- terminal output\n" << Visible(session.output) << "\n---\n";
  if (session.monitor > 0) {
    kill(session.monitor, SIGKILL);
    waitpid(session.monitor, nullptr, 0);
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: terminal_session MONITOR\n";
    return 2;
  }
  // The monitor's environment: a known terminal type, and no HOME, so that
  // no personal line-editing settings are read.
  std::vector<std::string> environment = {"TERM=xterm"};
  for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep))
      environment.push_back(std::string(keep) + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  Session session;
  winsize size = {};
  size.ws_row = 24;
  size.ws_col = 80;
  session.monitor = forkpty(&session.terminal, nullptr, nullptr, &size);
  if (session.monitor < 0) {
    std::perror("forkpty");
    return 77;
  }
  if (session.monitor == 0) {
    char* childArgv[] = {argv[1], nullptr};
    execve(argv[1], childArgv, envp.data());
    std::perror("execve");
    _exit(127);
  }

  const Clock::time_point deadline = Clock::now() + kPatience;
  if (!ReadUntil(session, deadline, [](const std::string& output) {
        return output.find(kPrompt) != std::string::npos;
      })) {
    return Fail(session, "no prompt after start-up");
  }
  if (!Type(session, "M0:2\r") || !ReadUntil(session, deadline, [](const std::string& output) {
        return DumpedAndPrompted(output, 1);
      })) {
    return Fail(session, "the typed command printed no dump");
  }
  // The up arrow brings the command back from the history; Enter runs it.
  if (!Type(session, "\x1b[A\r") || !ReadUntil(session, deadline, [](const std::string& output) {
        return DumpedAndPrompted(output, 2);
      })) {
    return Fail(session, "the command brought back with the up arrow printed no dump");
  }
  if (!Type(session, "Q\r")) return Fail(session, "cannot type Q");
  ReadUntil(session, deadline, [](const std::string&) { return false; });

  int status = 0;
  for (;;) {
    const pid_t done = waitpid(session.monitor, &status, WNOHANG);
    if (done == session.monitor) break;
    if (done < 0 || Clock::now() >= deadline) return Fail(session, "the monitor did not end at Q");
    usleep(10000);
  }
  session.monitor = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return Fail(session, "the monitor ended with wait status " + std::to_string(status));
  }
  if (Count(session.output, kDump) != 2) return Fail(session, "expected exactly two dumps");
  return 0;
}
