#ifndef VELDRIN_PROTOCOL_MESSAGE_STREAM_H_
#define VELDRIN_PROTOCOL_MESSAGE_STREAM_H_

#include <cstddef>
#include <string>

// The framing of the debug adapter protocol (and of the language server
// protocol): each message is a header of "Name: value" lines, one of them
// "Content-Length: N", then an empty line, then N bytes of JSON.
class MessageReader {
 public:
  // Reads from the descriptor `descriptor`, which it does not close.
  explicit MessageReader(int descriptor) : descriptor_(descriptor) {}

  enum class Result {
    kMessage,    // `*body` holds a message's content
    kBadHeader,  // a header without a valid Content-Length: skipped up to its end
    kEnd,        // the input ended (or failed)
  };

  // Waits for the next message. A header that names no usable length is
  // skipped with its empty line; a body that the input ends inside of is the
  // end. Bodies larger than kMaxBody are read and dropped as kBadHeader.
  Result Read(std::string* body);

  // True when a whole message, or the end of the input, can be had without
  // waiting.
  bool Ready();

  static constexpr size_t kMaxBody = size_t{64} << 20;

 private:
  // Reads more bytes into the buffer, waiting when `wait`; false at the end.
  bool Fill(bool wait);

  int descriptor_;
  std::string buffer_;
  size_t start_ = 0;
  bool ended_ = false;
};

// Writes `body` as one framed message to the descriptor. Returns false when
// it cannot be written whole.
bool WriteMessage(int descriptor, const std::string& body);

#endif  // VELDRIN_PROTOCOL_MESSAGE_STREAM_H_
