/*
 * Handles what comes before a protocol server's own loop, and the sending side that stays quiet
 * once a write has failed.
 */
#include "protocol/stdio_front_end.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "foundation/standard_output.h"
#include "machine/cell_machine.h"
#include "protocol/message_stream.h"

int StartStdioFrontEnd(int argc, char** argv, const char* name, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stdio") == 0) continue;
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    std::fprintf(stderr, "%s: unknown argument '%s'\n", name, argv[i]);
    return 64;
  }
  // Must come before fopen, which takes the lowest free descriptor: with 1 closed, the null stream
  // itself would sit on standard output's number.
  if (!OpenClosedStandardDescriptors()) return 74;
  FILE* quiet = std::fopen("/dev/null", "w");
  if (quiet != nullptr) {
    machine.output = quiet;
    machine.messages = quiet;
  }
  return -1;
}

void StdoutSender::Send(const std::string& body) {
  if (writable_) writable_ = WriteMessage(STDOUT_FILENO, body);
}
