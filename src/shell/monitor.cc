#include "shell/monitor.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "assembler/compile.h"
#include "assembler/include_search.h"
#include "foundation/ascii.h"
#include "machine/cell_machine.h"

namespace {

constexpr const char kHelp[] =
    "X,Q ............... Quit / eXit\n"
    "Z ................. Zap everything (resets all data)\n"
    "C<Filename> ....... read and Compile sourcecode\n"
    "G ................. Go (execute sourcecode)\n"
    "D ................. Toggle debug mode (defaults to OFF)\n"
    "M<from>:<size>..... Dump cells\n"
    "U<from>:<size>..... Unassemble cells\n"
    "S ................. Single step\n";

// Reads a decimal number as strtoll does (leading white space, an optional
// sign, digits, the rest ignored; no digits give 0) and clamps it to the
// signed 32-bit range.
int32_t ReadNumber(const char* text, const char* end) {
  while (text < end && IsCSpace(*text))
    ++text;
  bool negative = false;
  if (text < end && (*text == '+' || *text == '-')) negative = *text++ == '-';
  int64_t magnitude = 0;
  for (; text < end && IsAsciiDigit(*text); ++text) {
    // Past 2^31 the value is clamped anyway; stop growing to stay in range.
    if (magnitude <= INT64_C(1) << 32) magnitude = magnitude * 10 + (*text - '0');
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// Splits "<from>:<size>"; false when there is no ':'.
bool ReadRange(const char* argument, int32_t* from, int32_t* size) {
  const char* colon = std::strchr(argument, ':');
  if (colon == nullptr) return false;
  *from = ReadNumber(argument, colon);
  *size = ReadNumber(colon + 1, colon + std::strlen(colon));
  return true;
}

}  // namespace

CompileResult CompileCommand(const char* path, bool debugMap) {
  CompileRequest request;
  request.path = path;
  request.output = CompileOutput{stdout, stderr, ColourWanted(stderr)};
  request.debugMap = debugMap;
  request.intermediateForMissingSource = true;
  // Includes are found from the working directory alone unless the user
  // asks for the search list.
  if (std::getenv(kIncludePathVariable) != nullptr) {
    try {
      request.includeDirectories = IncludeSearchList({});
    } catch (const std::bad_alloc&) {
      std::fputs("*** ERROR, out of memory", stdout);
      return CompileResult{};
    }
  }
  CompileResult result = Compile(request);
  if (result.succeeded) std::printf("Code uses %d cells\n", result.cellCount);
  return result;
}

bool ExecuteCommand(const char* line) {
  const char* argument = line + 1;
  int32_t from = 0;
  int32_t size = 0;
  switch (AsciiUpper(line[0])) {
    case '?':
      std::fputs(kHelp, stdout);
      break;
    case 'C':
      CompileCommand(argument);
      break;
    case 'D':
      machine.debugMode = !machine.debugMode;
      std::printf("Debug mode %s\n", machine.debugMode ? "on" : "off");
      break;
    case 'G':
      machine.Run();
      break;
    case 'M':
      if (ReadRange(argument, &from, &size)) machine.Dump(from, size);
      break;
    case 'Q':
    case 'X':
      return false;
    case 'S':
      machine.Step();
      break;
    case 'U':
      if (ReadRange(argument, &from, &size)) machine.List(from, size);
      break;
    case 'Z':
      machine.Clear();
      break;
    default:  // an empty line or an unknown command: ignored
      break;
  }
  return true;
}

void StartMonitor() {
  std::fputs("Welcome to VELDRIN, Version 1.1\nType ? for help\n", stdout);
  machine.debugMode = false;
  machine.ip = 0;
}

int RunMonitor(LineReader& reader) {
  StartMonitor();
  char line[kCommandLineSize];
  // Once standard output has failed (a full disk, a pipe whose reader is
  // gone) nobody sees what the commands print: the loop ends as at the end
  // of the input, and the exit status tells.
  while (reader.ReadLine(kMonitorPrompt, line) && std::ferror(stdout) == 0) {
    if (!ExecuteCommand(line)) break;
  }
  std::fflush(stdout);
  return 0;
}
