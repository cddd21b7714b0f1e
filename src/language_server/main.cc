// veldrin-lsp: the language server protocol over standard input and output,
// for editors that check VELDRIN programs while they are typed.

#include <unistd.h>

#include <cstdio>
#include <new>
#include <string>

#include "language_server/language_server.h"
#include "protocol/message_stream.h"
#include "protocol/stdio_front_end.h"

int main(int argc, char** argv) {
  const int status = StartStdioFrontEnd(
      argc, argv, "veldrin-lsp",
      "Usage: veldrin-lsp [--stdio]\n"
      "The language server protocol for VELDRIN programs over standard input and "
      "output.\n");
  if (status >= 0) return status;
  MessageReader reader(STDIN_FILENO);
  StdoutSender sender;
  LanguageServer server([&sender](const std::string& message) { sender.Send(message); });
  std::string body;
  for (;;) {
    // Checks run while no message waits; one that arrives meanwhile stops
    // the check between two compiles, and the check starts over after it.
    if (server.CheckPending() && !reader.Ready()) {
      try {
        server.Check([&reader] { return reader.Ready(); });
      } catch (const std::bad_alloc&) {
        std::fputs("veldrin-lsp: out of memory\n", stderr);
      }
      continue;
    }
    const MessageReader::Result result = reader.Read(&body);
    if (result == MessageReader::Result::kEnd) break;
    try {
      if (result == MessageReader::Result::kBadHeader) {
        server.BadHeader();
        continue;
      }
      if (!server.Handle(body)) return server.exitStatus();
    } catch (const std::bad_alloc&) {
      std::fputs("veldrin-lsp: out of memory\n", stderr);
    }
  }
  return 0;
}
