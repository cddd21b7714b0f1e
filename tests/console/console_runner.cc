// Runs one console session against the monitor and compares what it prints.
//
// A session file holds sections, each opened by a line starting with "=== ":
//   === file NAME      the lines that follow are the file NAME in the session's
//                      working directory (a fresh temporary directory)
//   === copy NAME FROM the file FROM of the project (relative to ROOT) is
//                      copied to NAME in the working directory; the section
//                      has no lines
//   === env NAME=VALUE an environment variable of the monitor's process
//   === session        the transcript: everything the monitor prints, with each
//                      command typed after its prompt ":) " up to the line end
//   === expect NAME    the exact content NAME must have after the session
//   === stderr         the exact text the monitor writes to standard error (an
//                      empty section: nothing); without this section standard
//                      error is not compared
// In every section "<CR>" stands for a carriage return and "<NUL>" for a zero
// byte; a line that ends with "<NOEOL>" has no line end. In the transcript,
// ":) <EOF>" is a prompt answered by the end of the input, and a command
// ending in "<NOLF>" is typed without its line end (the last one, then).
//
// Usage: console_runner MONITOR SESSION_FILE [ROOT]
// ROOT, the project's top directory, is needed only by "=== copy".

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "test_util.h"

namespace {

constexpr char kPrompt[] = ":) ";

bool WriteAll(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  return static_cast<bool>(out);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
}

// Joins section lines, honouring "<NOEOL>", "<CR>" and "<NUL>".
std::string Decode(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& raw : lines) {
    std::string line = raw;
    bool eol = true;
    const std::string noEol = "<NOEOL>";
    if (line.size() >= noEol.size() &&
        line.compare(line.size() - noEol.size(), noEol.size(), noEol) == 0) {
      line.resize(line.size() - noEol.size());
      eol = false;
    }
    text += line;
    if (eol) text += '\n';
  }
  ReplaceAll(text, "<CR>", "\r");
  ReplaceAll(text, "<NUL>", std::string(1, '\0'));
  return text;
}

// Shows bytes readably in a failure report.
std::string Visible(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (c == '\r') {
      shown += "<CR>";
    } else if (c == '\0') {
      shown += "<NUL>";
    } else {
      shown += c;
    }
  }
  return shown;
}

struct Section {
  std::string kind;
  std::string argument;
  std::vector<std::string> lines;
};

bool MakeParents(const std::string& dir, const std::string& name) {
  for (size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    const std::string parent = dir + "/" + name.substr(0, slash);
    if (mkdir(parent.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool Report(const std::string& what, const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
    ++at;
  std::cerr << what << " differs at byte " << at << "\n--- expected\n"
            << Visible(expected) << "\n--- actual\n"
            << Visible(actual) << "\n---\n";
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::cerr << "usage: console_runner MONITOR SESSION_FILE [ROOT]\n";
    return 2;
  }
  const std::string monitor = argv[1];
  const std::string root = argc == 4 ? argv[3] : "";
  bool ok = false;
  const std::string source = ReadFile(argv[2], &ok);
  if (!ok) {
    std::cerr << "cannot read " << argv[2] << "\n";
    return 2;
  }

  std::vector<Section> sections;
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("=== ", 0) == 0) {
      Section section;
      const std::string header = line.substr(4);
      const size_t space = header.find(' ');
      section.kind = header.substr(0, space);
      if (space != std::string::npos) section.argument = header.substr(space + 1);
      sections.push_back(section);
    } else if (!sections.empty()) {
      sections.back().lines.push_back(line);
    }
  }

  ScratchDirectory scratch("veldrin-session");
  if (scratch.path().empty()) {
    std::perror("mkdtemp");
    return 2;
  }
  const std::string dir = scratch.path().string();

  std::vector<std::string> environment;
  for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(keep))
      environment.push_back(std::string(keep) + "=" + value);
  }
  std::string input;
  std::string expectedOutput;
  std::string expectedErrors;
  bool errorsExpected = false;
  std::vector<std::pair<std::string, std::string>> expectedFiles;
  for (const Section& section : sections) {
    if (section.kind == "file") {
      if (!MakeParents(dir, section.argument) ||
          !WriteAll(dir + "/" + section.argument, Decode(section.lines))) {
        std::cerr << "cannot write " << section.argument << "\n";
        return 2;
      }
    } else if (section.kind == "copy") {
      const size_t space = section.argument.find(' ');
      const std::string name = section.argument.substr(0, space);
      const std::string from = space == std::string::npos ? "" : section.argument.substr(space + 1);
      const std::string content = ReadFile(root + "/" + from, &ok);
      if (root.empty() || from.empty() || !ok) {
        std::cerr << "cannot copy " << (root.empty() ? "without ROOT: " : "") << from << "\n";
        return 2;
      }
      if (!MakeParents(dir, name) || !WriteAll(dir + "/" + name, content)) {
        std::cerr << "cannot write " << name << "\n";
        return 2;
      }
    } else if (section.kind == "env") {
      environment.push_back(section.argument);
    } else if (section.kind == "stderr") {
      expectedErrors += Decode(section.lines);
      errorsExpected = true;
    } else if (section.kind == "expect") {
      expectedFiles.emplace_back(section.argument, Decode(section.lines));
    } else if (section.kind == "session") {
      // Every prompt is followed by the command typed at it, up to its line end.
      const std::string transcript = Decode(section.lines);
      size_t at = 0;
      for (;;) {
        const size_t prompt = transcript.find(kPrompt, at);
        if (prompt == std::string::npos) {
          expectedOutput += transcript.substr(at);
          break;
        }
        const size_t command = prompt + std::strlen(kPrompt);
        expectedOutput += transcript.substr(at, command - at);
        if (transcript.compare(command, 5, "<EOF>") == 0) {
          at = transcript.find('\n', command);
          at = at == std::string::npos ? transcript.size() : at + 1;
          expectedOutput += transcript.substr(at);
          break;
        }
        const size_t end = transcript.find('\n', command);
        if (end == std::string::npos) {
          input += transcript.substr(command);
          break;
        }
        std::string typed = transcript.substr(command, end + 1 - command);
        const std::string noLineFeed = "<NOLF>\n";
        if (typed.size() >= noLineFeed.size() &&
            typed.compare(typed.size() - noLineFeed.size(), noLineFeed.size(), noLineFeed) == 0) {
          typed.resize(typed.size() - noLineFeed.size());
        }
        input += typed;
        at = end + 1;
      }
    } else {
      std::cerr << "unknown section " << section.kind << "\n";
      return 2;
    }
  }

  const std::string inputPath = dir + "/.session-input";
  const std::string outputPath = dir + "/.session-output";
  const std::string errorsPath = dir + "/.session-errors";
  if (!WriteAll(inputPath, input)) return 2;

  const pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0 || !freopen(inputPath.c_str(), "rb", stdin) ||
        !freopen(outputPath.c_str(), "wb", stdout) || !freopen(errorsPath.c_str(), "wb", stderr)) {
      _exit(127);
    }
    std::vector<char*> envp;
    for (std::string& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    char* childArgv[] = {const_cast<char*>(monitor.c_str()), nullptr};
    execve(monitor.c_str(), childArgv, envp.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);

  bool passed = true;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "the monitor did not exit with status 0 (wait status " << status << ")\n";
    passed = false;
  }
  const std::string actualOutput = ReadFile(outputPath, &ok);
  if (actualOutput != expectedOutput)
    passed = Report("standard output", expectedOutput, actualOutput);
  const std::string actualErrors = ReadFile(errorsPath, &ok);
  if (errorsExpected && actualErrors != expectedErrors)
    passed = Report("standard error", expectedErrors, actualErrors);
  for (const auto& [name, content] : expectedFiles) {
    const std::string actual = ReadFile(dir + "/" + name, &ok);
    if (!ok) {
      std::cerr << "file " << name << " was not written\n";
      passed = false;
    } else if (actual != content) {
      passed = Report("file " + name, content, actual);
    }
  }
  if (passed) return 0;
  scratch.Keep();
  std::cerr << "session directory kept: " << dir << "\n";
  return 1;
}
