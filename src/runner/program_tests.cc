#include "runner/program_tests.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern char** environ;

namespace {

constexpr size_t kContext = 3;
// Middle parts of two outputs, in lines multiplied, up to which the diff
// finds the fewest changes (a table of that many counters); beyond it, it
// shows the whole middle as removed and added.
constexpr size_t kMaxTable = size_t{1} << 22;

// The lines of `text`, each with its line end when it has one.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// One line of the edit script: ' ' in both, '-' only in the expected lines,
// '+' only in the actual ones; `a` and `b` count the lines of each side
// before it.
struct Edit {
  char kind;
  size_t a;
  size_t b;
};

// The shortest edit script of two line lists, from a longest common
// subsequence of the part between their common beginning and end.
std::vector<Edit> Edits(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b) {
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix])
    ++prefix;
  size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  const size_t n = a.size() - prefix - suffix;
  const size_t m = b.size() - prefix - suffix;

  std::vector<Edit> edits;
  size_t i = 0;
  size_t j = 0;
  const auto add = [&](char kind) {
    edits.push_back({kind, i, j});
    if (kind != '+') ++i;
    if (kind != '-') ++j;
  };
  for (size_t k = 0; k < prefix; ++k)
    add(' ');
  if (n > 0 && m > 0 && (n + 1) * (m + 1) <= kMaxTable) {
    // common[x * (m + 1) + y]: the longest common subsequence of the middle
    // parts from line x and line y on.
    std::vector<uint32_t> common((n + 1) * (m + 1), 0);
    for (size_t x = n; x-- > 0;) {
      for (size_t y = m; y-- > 0;) {
        common[x * (m + 1) + y] =
            a[prefix + x] == b[prefix + y]
                ? common[(x + 1) * (m + 1) + y + 1] + 1
                : std::max(common[(x + 1) * (m + 1) + y], common[x * (m + 1) + y + 1]);
      }
    }
    size_t x = 0;
    size_t y = 0;
    while (x < n || y < m) {
      if (x < n && y < m && a[prefix + x] == b[prefix + y]) {
        add(' ');
        ++x;
        ++y;
      } else if (y == m ||
                 (x < n && common[(x + 1) * (m + 1) + y] >= common[x * (m + 1) + y + 1])) {
        add('-');
        ++x;
      } else {
        add('+');
        ++y;
      }
    }
  } else {
    for (size_t k = 0; k < n; ++k)
      add('-');
    for (size_t k = 0; k < m; ++k)
      add('+');
  }
  for (size_t k = 0; k < suffix; ++k)
    add(' ');
  return edits;
}

void AppendRange(std::string* out, char side, size_t before, size_t count) {
  *out += side;
  *out += std::to_string(count == 0 ? before : before + 1);
  if (count != 1) *out += "," + std::to_string(count);
}

void AppendLine(std::string* out, char kind, std::string_view line) {
  *out += kind;
  *out += line;
  if (!line.ends_with('\n')) *out += "\n\\ No newline at end of file\n";
}

std::string ReadStream(FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[65536];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0)
    text.append(buffer, count);
  return text;
}

// The content of the regular file `path`; false when there is none.
bool ReadFile(const std::string& path, std::string* content) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  *content = ReadStream(file);
  std::fclose(file);
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat found;
  return stat(path.c_str(), &found) == 0 && S_ISREG(found.st_mode);
}

// How many programs run at once: the cores this process may use.
size_t Parallelism() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) {
    return static_cast<size_t>(CPU_COUNT(&cores));
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

// One program of the directory and its run.
struct Program {
  std::string name;  // NAME
  std::string base;  // DIR/NAME
  pid_t pid = -1;
  FILE* out = nullptr;
  FILE* err = nullptr;
  int waitStatus = 0;
  bool finished = false;
  bool passed = false;
  std::string report;
};

// The names of the programs of `directory`, sorted; false after the message
// when it cannot be read.
bool ProgramNames(const std::string& directory, std::vector<std::string>* names) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) {
    std::fprintf(stderr, "veldrin-run: cannot read the directory '%s': %s\n", directory.c_str(),
                 std::strerror(errno));
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view file = entry->d_name;
    if (file.size() > 4 && file.ends_with(".asm") &&
        IsRegularFile(directory + "/" + std::string(file))) {
      names->emplace_back(file.substr(0, file.size() - 4));
    }
  }
  closedir(dir);
  std::sort(names->begin(), names->end());
  return true;
}

// Starts veldrin-run on the program with `options`, its standard output and
// error going to files of their own. False after the reason is in the
// program's report.
bool Start(Program* program, const RunnerOptions& options) {
  program->out = std::tmpfile();
  program->err = std::tmpfile();
  if (program->out == nullptr || program->err == nullptr) {
    program->report = "cannot make a file for its output: " + std::string(std::strerror(errno));
    return false;
  }
  // The files of one program are no business of the others.
  fcntl(fileno(program->out), F_SETFD, FD_CLOEXEC);
  fcntl(fileno(program->err), F_SETFD, FD_CLOEXEC);

  std::vector<std::string> arguments = {"veldrin-run"};
  for (const std::string& directory : options.includeDirectories) {
    arguments.push_back("-I");
    arguments.push_back(directory);
  }
  if (options.maxSteps != CellMachine::kNoStepLimit) {
    arguments.push_back("--max-steps");
    arguments.push_back(std::to_string(options.maxSteps));
  }
  const std::string input = program->base + ".in";
  arguments.push_back("--input");
  arguments.push_back(IsRegularFile(input) ? input : "/dev/null");
  arguments.push_back("--");
  arguments.push_back(program->base + ".asm");
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fileno(program->out), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fileno(program->err), STDERR_FILENO);
  // The running veldrin-run itself, wherever it was started from.
  const int error =
      posix_spawn(&program->pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    program->report = "cannot start veldrin-run: " + std::string(std::strerror(error));
    return false;
  }
  return true;
}

// Compares what the finished program did with what its files expect, and
// writes the report.
void Judge(Program* program, const RunnerOptions& options) {
  const std::string output = ReadStream(program->out);
  std::string messages = ReadStream(program->err);
  if (!messages.empty() && !messages.ends_with('\n')) messages += '\n';
  std::vector<std::string> reasons;
  std::string details;

  int expectedStatus = 0;
  std::string statusText;
  if (ReadFile(program->base + ".status", &statusText)) {
    const size_t first = statusText.find_first_not_of(" \t\r\n");
    const size_t last = statusText.find_last_not_of(" \t\r\n");
    const std::string_view number =
        first == std::string::npos ? std::string_view()
                                   : std::string_view(statusText).substr(first, last - first + 1);
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), expectedStatus);
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) {
      reasons.push_back(program->name + ".status holds no exit status");
    }
  }
  if (WIFSIGNALED(program->waitStatus)) {
    reasons.push_back("ended by signal " + std::to_string(WTERMSIG(program->waitStatus)));
    details += messages;
  } else if (const int status = WEXITSTATUS(program->waitStatus);
             status == kExitRunFailed &&
             messages.find("*** ERROR, STEP LIMIT ") != std::string::npos) {
    reasons.push_back("did not end within " + std::to_string(options.maxSteps) + " steps");
    details += messages;
  } else if (status != expectedStatus) {
    reasons.push_back("exit status " + std::to_string(status) + ", expected " +
                      std::to_string(expectedStatus));
    details += messages;
  }

  std::string expected;
  const std::string expectedPath = program->base + ".out";
  if (!ReadFile(expectedPath, &expected)) {
    reasons.push_back("no " + expectedPath + " to compare the output with");
  } else if (output != expected) {
    reasons.push_back("the output differs from " + expectedPath);
    details += UnifiedDiff(expected, output, expectedPath, "output of " + program->base + ".asm");
  }

  program->passed = reasons.empty();
  if (program->passed) return;
  program->report = "FAIL " + program->name + ": ";
  for (size_t k = 0; k < reasons.size(); ++k)
    program->report += (k > 0 ? "; " : "") + reasons[k];
  program->report += "\n" + details;
}

void Release(Program* program) {
  if (program->out != nullptr) std::fclose(program->out);
  if (program->err != nullptr) std::fclose(program->err);
  program->out = nullptr;
  program->err = nullptr;
}

}  // namespace

std::string UnifiedDiff(std::string_view expected, std::string_view actual,
                        std::string_view expectedName, std::string_view actualName) {
  if (expected == actual) return "";
  const std::vector<std::string_view> a = Lines(expected);
  const std::vector<std::string_view> b = Lines(actual);
  const std::vector<Edit> edits = Edits(a, b);
  std::string out = "--- " + std::string(expectedName) + "\n+++ " + std::string(actualName) + "\n";
  size_t k = 0;
  while (k < edits.size()) {
    while (k < edits.size() && edits[k].kind == ' ')
      ++k;
    if (k == edits.size()) break;
    // A hunk runs from the context before its first change to the context
    // after its last, taking in the next change while the lines between are
    // at most twice the context.
    const size_t start = k >= kContext ? k - kContext : 0;
    size_t end = k;
    for (;;) {
      while (end < edits.size() && edits[end].kind != ' ')
        ++end;
      size_t same = end;
      while (same < edits.size() && edits[same].kind == ' ' && same - end <= 2 * kContext)
        ++same;
      if (same < edits.size() && edits[same].kind != ' ' && same - end <= 2 * kContext) {
        end = same;
        continue;
      }
      end = std::min(end + kContext, edits.size());
      break;
    }
    size_t aCount = 0;
    size_t bCount = 0;
    for (size_t e = start; e < end; ++e) {
      if (edits[e].kind != '+') ++aCount;
      if (edits[e].kind != '-') ++bCount;
    }
    out += "@@ ";
    AppendRange(&out, '-', edits[start].a, aCount);
    out += ' ';
    AppendRange(&out, '+', edits[start].b, bCount);
    out += " @@\n";
    for (size_t e = start; e < end; ++e)
      AppendLine(&out, edits[e].kind, edits[e].kind == '+' ? b[edits[e].b] : a[edits[e].a]);
    k = end;
  }
  return out;
}

int RunProgramTests(const RunnerOptions& options) {
  const std::string& directory = *options.testDirectory;
  std::vector<std::string> names;
  if (!ProgramNames(directory, &names)) return 1;
  if (names.empty()) {
    std::fprintf(stderr, "veldrin-run: no NAME.asm in the directory '%s'\n", directory.c_str());
  }
  std::vector<Program> programs(names.size());
  for (size_t k = 0; k < names.size(); ++k) {
    programs[k].name = names[k];
    programs[k].base = directory + (directory.ends_with('/') ? "" : "/") + names[k];
  }

  const size_t parallel = Parallelism();
  size_t next = 0;
  size_t running = 0;
  size_t reported = 0;
  size_t passed = 0;
  std::fflush(stdout);
  while (reported < programs.size()) {
    while (running < parallel && next < programs.size()) {
      Program& program = programs[next++];
      if (Start(&program, options)) {
        ++running;
      } else {
        program.finished = true;
        program.report = "FAIL " + program.name + ": " + program.report + "\n";
        Release(&program);
      }
    }
    if (running > 0) {
      int status = 0;
      const pid_t pid = waitpid(-1, &status, 0);
      if (pid < 0) {
        if (errno == EINTR) continue;
        break;
      }
      for (Program& program : programs) {
        if (program.pid != pid || program.finished) continue;
        program.waitStatus = status;
        program.finished = true;
        --running;
        Judge(&program, options);
        Release(&program);
        break;
      }
    }
    // Reports come out in the order of the names, each as soon as those
    // before it are out.
    while (reported < programs.size() && programs[reported].finished) {
      const Program& program = programs[reported++];
      if (program.passed) ++passed;
      std::fputs(program.report.c_str(), stdout);
    }
    std::fflush(stdout);
  }
  const size_t failed = programs.size() - passed;
  std::printf("%zu passed, %zu failed\n", passed, failed);
  return failed == 0 && !programs.empty() ? 0 : 1;
}
