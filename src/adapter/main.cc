// veldrin-dap: the debug adapter protocol over standard input and output, for
// editors that debug VELDRIN programs.

#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "adapter/debug_adapter.h"
#include "protocol/message_stream.h"
#include "protocol/stdio_front_end.h"

// Reads messages one at a time and hands each to the adapter, until the input ends or Handle
// returns false; both endings exit with 0.
int main(int argc, char** argv) {
  const int status = StartStdioFrontEnd(
      argc, argv, "veldrin-dap",
      "Usage: veldrin-dap [--stdio]\n"
      "The debug adapter protocol for VELDRIN programs over standard input and output.\n");
  // Only a negative status goes on to serve messages; 0 or more is the exit code.
  if (status >= 0) return status;
  MessageReader reader(STDIN_FILENO);
  StdoutSender sender;
  // Holds `sender` by reference, so `sender` is declared first and outlives the adapter.
  DebugAdapter adapter([&sender](const std::string& message) { sender.Send(message); });
  // Both callbacks share the main loop's reader: a message taken during a move does not come up
  // again below.
  adapter.messageWaiting = [&reader] { return reader.Ready(); };
  adapter.readMessage = [&reader](std::string* body) {
    for (;;) {
      switch (reader.Read(body)) {
        case MessageReader::Result::kMessage:
          return true;
        case MessageReader::Result::kBadHeader:
          // Goes on with the outer loop, so false means the end of input.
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
        // Handle takes JSON text, so a bad header reaches it as a request with an empty command.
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
