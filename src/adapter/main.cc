// veldrin-dap: the debug adapter protocol over standard input and output, for
// editors that debug VELDRIN programs.

#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "adapter/debug_adapter.h"
#include "foundation/standard_output.h"
#include "machine/cell_machine.h"
#include "protocol/message_stream.h"
#include "protocol/stdio_arguments.h"

int main(int argc, char** argv) {
  const int status = StdioArguments(
      argc, argv, "veldrin-dap",
      "Usage: veldrin-dap [--stdio]\n"
      "The debug adapter protocol for VELDRIN programs over standard input and output.\n");
  if (status >= 0) return status;
  if (!OpenClosedStandardDescriptors()) return 74;
  // Program bytes and listings are the adapter's to send: nothing of the
  // machine's may reach standard output, which carries the protocol.
  FILE* quiet = std::fopen("/dev/null", "w");
  if (quiet != nullptr) {
    machine.output = quiet;
    machine.messages = quiet;
  }
  MessageReader reader(STDIN_FILENO);
  bool writable = true;
  DebugAdapter adapter([&writable](const std::string& message) {
    if (writable) writable = WriteMessage(STDOUT_FILENO, message);
  });
  adapter.messageWaiting = [&reader] { return reader.Ready(); };
  adapter.readMessage = [&reader](std::string* body) {
    for (;;) {
      switch (reader.Read(body)) {
        case MessageReader::Result::kMessage:
          return true;
        case MessageReader::Result::kBadHeader:
          continue;
        case MessageReader::Result::kEnd:
          return false;
      }
    }
  };
  std::string body;
  for (;;) {
    const MessageReader::Result result = reader.Read(&body);
    if (result == MessageReader::Result::kEnd) break;
    try {
      if (result == MessageReader::Result::kBadHeader) {
        adapter.Handle("{\"type\":\"request\",\"command\":\"\",\"seq\":0,\"bad-header\":true}");
        continue;
      }
      if (!adapter.Handle(body)) break;
    } catch (const std::bad_alloc&) {
      // The request fails; the adapter goes on.
      std::fputs("veldrin-dap: out of memory\n", stderr);
    }
  }
  return 0;
}
