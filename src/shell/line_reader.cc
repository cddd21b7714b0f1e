#include "shell/line_reader.h"

#include <cstring>

namespace {
// One more than a command holds, so that a carriage return in the last place
// can still be told from a 256th character.
constexpr int kKeep = kCommandLineSize;
}  // namespace

bool StreamLineReader::ReadLine(const char* prompt, char* line) {
  std::fputs(prompt, stdout);
  std::fflush(stdout);

  char kept[kKeep];
  int stored = 0;
  long total = 0;
  int c;
  while ((c = getc(input_)) != EOF && c != '\n') {
    if (stored < kKeep) kept[stored++] = static_cast<char>(c);
    ++total;
  }
  if (c == EOF && total == 0) return false;
  if (c == '\n' && total == stored && stored > 0 && kept[stored - 1] == '\r') --stored;
  if (stored > kCommandLineSize - 1) stored = kCommandLineSize - 1;
  std::memcpy(line, kept, static_cast<size_t>(stored));
  line[stored] = '\0';
  return true;
}
