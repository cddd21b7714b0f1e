// The language server over a stream of messages taken whole from the input:
// headers, lengths and JSON as they come, read through the framing and
// handled in order, each followed by the check of what it changed. Files
// live in memory only (see fuzz_support.h).

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "language_server/language_server.h"
#include "protocol/message_stream.h"

namespace {

// Messages handled per input: each may compile the open documents again.
constexpr int kMaxMessages = 48;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  fuzz::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The framing reads a descriptor: the input is one in memory.
  const int descriptor = memfd_create("input", 0);
  if (descriptor < 0) return 0;
  size_t written = 0;
  while (written < size) {
    const ssize_t wrote = write(descriptor, data + written, size - written);
    if (wrote <= 0) break;
    written += static_cast<size_t>(wrote);
  }
  lseek(descriptor, 0, SEEK_SET);
  fuzz::ResetFiles();
  {
    size_t sent = 0;
    LanguageServer server([&sent](const std::string& message) { sent += message.size(); });
    server.followWorkspace = false;
    MessageReader reader(descriptor);
    std::string body;
    for (int i = 0; i < kMaxMessages; ++i) {
      const MessageReader::Result result = reader.Read(&body);
      if (result == MessageReader::Result::kEnd) break;
      if (result == MessageReader::Result::kBadHeader) {
        server.BadHeader();
        continue;
      }
      if (!server.Handle(body)) break;
      if (server.CheckPending()) server.Check([] { return false; });
    }
  }
  close(descriptor);
  fuzz::ResetFiles();
  return 0;
}
