// Reading commands at a terminal: line editing, history and completion
// through the readline-compatible interface of libedit or of GNU readline,
// or the terminal's own line editing when neither is built in; Ctrl-C and
// Ctrl-D either way.

#include "shell/terminal_line_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "machine/cell_machine.h"

namespace {

// Ctrl-C. During a command the machine stops a run or a listing at its next
// instruction; at the prompt the reader drops the line being typed.
extern "C" void RequestInterrupt(int) {
  machine.interruptRequested = 1;
}

// Makes Ctrl-C call RequestInterrupt while it lives, and puts the previous
// handling back after. Calls that Ctrl-C interrupts go on, so that output to
// the terminal is never cut short; the wait for input is WaitForInput's.
class InterruptHandler {
 public:
  InterruptHandler() {
    struct sigaction interrupt = {};
    interrupt.sa_handler = RequestInterrupt;
    sigemptyset(&interrupt.sa_mask);
    interrupt.sa_flags = SA_RESTART;
    sigaction(SIGINT, &interrupt, &previous_);
  }
  InterruptHandler(const InterruptHandler&) = delete;
  InterruptHandler& operator=(const InterruptHandler&) = delete;
  ~InterruptHandler() { sigaction(SIGINT, &previous_, nullptr); }

 private:
  struct sigaction previous_ = {};
};

// Waits until `fd` has input (or its end, or an error, for the read to
// report). Returns false instead once Ctrl-C has been pressed. Ctrl-C stays
// blocked from the check of the flag until ppoll waits, so that one pressed
// in between still ends the wait.
bool WaitForInput(int fd) {
  sigset_t interrupt;
  sigset_t previous;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigprocmask(SIG_BLOCK, &interrupt, &previous);
  bool ready = false;
  while (!machine.interruptRequested) {
    pollfd input = {fd, POLLIN, 0};
    if (ppoll(&input, 1, nullptr, &previous) > 0 || errno != EINTR) {
      ready = true;
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return ready;
}

// Opens the terminal of standard input once more, as a descriptor of the
// reader's own whose reads never block; -1 when it cannot. Ctrl-C discards
// the input that WaitForInput has just seen, and a read that blocked would
// then wait for the next key instead of seeing the Ctrl-C. The terminal's
// own descriptor stays as the shell left it.
int OpenTerminalWithoutBlocking() {
  const char* name = ttyname(STDIN_FILENO);
  if (name == nullptr) return -1;
  return open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Reads what the terminal has on `fd` into `buffer`, after waiting for it.
// Returns the count read, 0 at the end of the input, -1 after a Ctrl-C or
// an error.
ssize_t ReadTerminal(int fd, char* buffer, size_t size) {
  for (;;) {
    if (!WaitForInput(fd)) return -1;
    const ssize_t got = read(fd, buffer, size);
    if (got >= 0 || (errno != EINTR && errno != EAGAIN)) return got;
  }
}

}  // namespace

#if defined(VELDRIN_LINE_EDITOR_LIBEDIT) || defined(VELDRIN_LINE_EDITOR_READLINE)

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#ifdef VELDRIN_LINE_EDITOR_LIBEDIT
#include <editline/readline.h>
#else
#include <readline/history.h>
#include <readline/readline.h>
#endif

#include "shell/path_completion.h"

namespace {

// The line editor's source of keys. After a Ctrl-C it returns a line end,
// which makes the editor give back the line; ReadLine drops it.
int ReadKey(FILE* stream) {
  char key;
  const ssize_t got = ReadTerminal(fileno(stream), &key, 1);
  if (got == 1) return static_cast<unsigned char>(key);
  return machine.interruptRequested ? '\n' : EOF;
}

// A copy of `letter` followed by `path`, allocated with malloc: the editor
// frees the completions it is given.
char* Completion(char letter, const std::string& path) {
  char* text = static_cast<char*>(std::malloc(path.size() + 2));
  if (text == nullptr) return nullptr;
  text[0] = letter;
  std::memcpy(text + 1, path.c_str(), path.size() + 1);
  return text;
}

// Tab. The editor hands over the whole line up to the cursor (no character
// breaks it into words, since a path may hold any of them), so the
// completions keep the command letter in front of the path. Only the text
// after C or c is completed.
char** CompleteCommandPath(const char* text, int start, int /*end*/) {
  rl_attempted_completion_over = 1;  // nothing else is completed
  // The path is the rest of the line exactly as typed, so nothing may be
  // appended to a completed name.
  rl_completion_append_character = '\0';
  rl_completion_suppress_append = 1;
  if (start != 0 || (text[0] != 'C' && text[0] != 'c')) return nullptr;

  // No exception may leave this function through the editor's C frames;
  // without memory there is simply nothing to complete.
  try {
    const std::vector<std::string> paths = PathCompletions(text + 1);
    if (paths.empty()) return nullptr;
    // The editor's form: what replaces the text, then each completion, then
    // null.
    const size_t count = paths.size() == 1 ? 0 : paths.size();
    char** completions = static_cast<char**>(std::calloc(count + 2, sizeof(char*)));
    if (completions == nullptr) return nullptr;
    completions[0] = Completion(text[0], CommonPrefix(paths));
    for (size_t i = 0; i < count; ++i)
      completions[i + 1] = Completion(text[0], paths[i]);
    return completions;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

#ifdef VELDRIN_LINE_EDITOR_READLINE
// Lists the completions as a shell does, by their last name alone.
void ShowCompletions(char** completions, int count, int longestPath) {
  std::vector<char*> names;
  try {
    names.assign(completions, completions + count + 1);
    names.push_back(nullptr);
  } catch (const std::bad_alloc&) {
    rl_display_match_list(completions, count, longestPath);
    rl_forced_update_display();
    return;
  }
  int longest = 0;
  for (int i = 1; i <= count; ++i) {
    char* path = names[i] + 1;
    const size_t length = std::strlen(path);
    // A directory's name keeps its '/'.
    for (size_t k = length > 1 ? length - 1 : 0; k > 0; --k) {
      if (path[k - 1] == '/') {
        path += k;
        break;
      }
    }
    names[i] = path;
    longest = std::max(longest, static_cast<int>(std::strlen(path)));
  }
  rl_display_match_list(names.data(), count, longest);
  rl_forced_update_display();
}
#endif

// Whether the editor itself moves to a fresh line when the input ends: GNU
// readline does while bracketed paste is on.
bool EditorEndedTheLine() {
#ifdef VELDRIN_LINE_EDITOR_READLINE
  const char* paste = rl_variable_value("enable-bracketed-paste");
  return paste != nullptr && std::strcmp(paste, "on") == 0;
#else
  return false;
#endif
}

// No character ends a word for completion: the path after the command letter
// may hold blanks and punctuation, and the completer takes the whole line.
constexpr char kNoWordBreaks[] = "";

class TerminalLineReader : public LineReader {
 public:
  TerminalLineReader() {
    rl_readline_name = "veldrin";
    // The editor's own signal handling would keep the line on Ctrl-C.
    rl_catch_signals = 0;
    rl_getc_function = ReadKey;
    rl_attempted_completion_function = CompleteCommandPath;
    rl_basic_word_break_characters = kNoWordBreaks;
    rl_completer_word_break_characters = const_cast<char*>(kNoWordBreaks);
#ifdef VELDRIN_LINE_EDITOR_READLINE
    rl_completion_display_matches_hook = ShowCompletions;
    // Pasted commands run one per line, as typed or piped ones do (an
    // inputrc may still turn bracketed paste on).
    rl_variable_bind("enable-bracketed-paste", "off");
#endif
    // History stays in memory for the session; nothing is written to disk.
    using_history();
    const int fd = OpenTerminalWithoutBlocking();
    if (fd >= 0) {
      keys_ = fdopen(fd, "r");
      if (keys_ == nullptr) {
        close(fd);
      } else {
        rl_instream = keys_;
      }
    }
  }

  ~TerminalLineReader() override {
    clear_history();
    if (keys_ != nullptr) {
      rl_instream = stdin;
      std::fclose(keys_);
    }
  }

  bool ReadLine(const char* prompt, char* line) override {
    std::fflush(stdout);
    for (;;) {
      // A Ctrl-C during the last command has been dealt with.
      machine.interruptRequested = 0;
      char* read = readline(prompt);
      if (read == nullptr) {
        // Ctrl-D at an empty line ends the monitor as Q does, on a line of
        // its own so that the shell's prompt starts at the margin.
        if (!EditorEndedTheLine()) std::fputc('\n', stdout);
        std::fflush(stdout);
        return false;
      }
      if (machine.interruptRequested) {
        std::free(read);  // Ctrl-C: the line is dropped, a fresh prompt shown
        continue;
      }
      size_t length = std::strlen(read);
      if (length > kCommandLineSize - 1) length = kCommandLineSize - 1;
      std::memcpy(line, read, length);
      line[length] = '\0';
      if (line[0] != '\0') add_history(line);
      std::free(read);
      return true;
    }
  }

 private:
  InterruptHandler interrupt_;
  FILE* keys_ = nullptr;  // the terminal read without blocking, for the editor
};

}  // namespace

#else

namespace {

// Without a line editor the terminal edits the line itself; the reader adds
// Ctrl-C and Ctrl-D.

// The terminal's bytes for the line reader: each read first waits in
// WaitForInput, so that Ctrl-C ends it even in the middle of a line (after a
// Ctrl-D has handed over what was typed so far). An interrupted read reports
// an error, which ends the line; ReadLine then drops it.
ssize_t ReadTerminalLine(void* cookie, char* buffer, size_t size) {
  return ReadTerminal(*static_cast<int*>(cookie), buffer, size);
}

class TerminalLineReader : public LineReader {
 public:
  TerminalLineReader() {
    own_ = OpenTerminalWithoutBlocking();
    fd_ = own_ >= 0 ? own_ : STDIN_FILENO;
    cookie_io_functions_t functions = {};
    functions.read = ReadTerminalLine;
    terminal_ = fopencookie(&fd_, "r", functions);
  }
  ~TerminalLineReader() override {
    if (terminal_ != nullptr) std::fclose(terminal_);
    if (own_ >= 0) close(own_);
  }

  bool ReadLine(const char* prompt, char* line) override {
    if (terminal_ == nullptr) return StreamLineReader(stdin).ReadLine(prompt, line);
    StreamLineReader lines(terminal_);
    for (;;) {
      machine.interruptRequested = 0;
      // A Ctrl-D ends one read of the terminal, not the terminal: what is
      // typed after it is read again.
      std::clearerr(terminal_);
      const bool read = lines.ReadLine(prompt, line);
      if (machine.interruptRequested) {
        // Ctrl-C: the terminal has dropped the line and shown "^C".
        std::fputc('\n', stdout);
        continue;
      }
      if (read) return true;
      // Ctrl-D at an empty line: the shell's prompt starts at the margin.
      std::fputc('\n', stdout);
      std::fflush(stdout);
      return false;
    }
  }

 private:
  InterruptHandler interrupt_;
  int own_ = -1;  // the terminal read without blocking, when it could be opened
  int fd_ = STDIN_FILENO;
  FILE* terminal_ = nullptr;
};

}  // namespace

#endif  // a line editor

std::unique_ptr<LineReader> NewTerminalLineReader() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
  return std::make_unique<TerminalLineReader>();
}
