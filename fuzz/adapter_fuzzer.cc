// The debug adapter: a stream of bytes as it could arrive on standard input,
// framed messages or not, through the message reader and the adapter.
//
// Input: MESSAGES ~~~ SOURCE. The source is the file "s" (in memory, see
// fuzz_support.h), which a launch of "s" compiles; the dictionary
// (veldrin.dict) holds the protocol's words.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "adapter/debug_adapter.h"
#include "fuzz_support.h"
#include "protocol/message_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialized = (fuzz::Initialize(), true);
  (void)initialized;
  const std::vector<std::string_view> parts = fuzz::Split(data, size, 2);
  fuzz::ResetFiles();
  fuzz::SetFile("s", parts[1]);

  // The messages come through a descriptor, as they do in veldrin-dap.
  const int descriptor = memfd_create("messages", 0);
  if (descriptor < 0) return 0;
  if (write(descriptor, parts[0].data(), parts[0].size()) !=
          static_cast<ssize_t>(parts[0].size()) ||
      lseek(descriptor, 0, SEEK_SET) != 0) {
    close(descriptor);
    return 0;
  }
  MessageReader reader(descriptor);
  size_t sent = 0;
  {
    DebugAdapter adapter([&sent](const std::string& message) { sent += message.size(); });
    adapter.sandboxed = true;
    adapter.messageWaiting = [&reader] { return reader.Ready(); };
    adapter.readMessage = [&reader](std::string* body) {
      return reader.Read(body) == MessageReader::Result::kMessage;
    };
    std::string body;
    // A bound on the messages of one input, each of which may run a program.
    for (int messages = 0; messages < 64; ++messages) {
      const MessageReader::Result result = reader.Read(&body);
      if (result == MessageReader::Result::kEnd) break;
      if (result == MessageReader::Result::kBadHeader) continue;
      if (!adapter.Handle(body)) break;
    }
  }
  close(descriptor);
  return 0;
}
