/*
 * Turns a byte stream on a descriptor into messages and writes messages out in the same framing.
 * Fill appends what it reads to one buffer, and Read and Ready parse from start_, the offset of
 * the first byte not yet consumed. Read advances start_ past what it takes or drops, while Ready
 * only looks, so a Read after it sees the same bytes. Once a read gives nothing or fails, ended_
 * stays set and only buffered bytes can still yield messages.
 */
#include "protocol/message_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

namespace {

// The length that a header's lines name; false when none is usable.
bool ContentLength(std::string_view header, size_t* length) {
  bool found = false;
  while (!header.empty()) {
    const size_t end = header.find("\r\n");
    const std::string_view line = header.substr(0, end);
    // The last line has no break after it, and npos + 2 would wrap round to 1, so that case
    // empties the header explicitly.
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 2);
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view name = line.substr(0, colon);
    if (name.size() != 14) continue;
    bool same = true;
    for (size_t i = 0; i < name.size(); ++i) {
      const char c =
          name[i] >= 'A' && name[i] <= 'Z' ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
      same = same && c == "content-length"[i];
    }
    if (!same) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
      value.remove_suffix(1);
    size_t parsed = 0;
    const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
    // The whole value must be digits: "12 3" stops at the space and "-1" at once, and a number too
    // large for size_t is an error. One bad value rejects the header, even after a good one; among
    // good ones the last counts.
    if (error != std::errc() || at != value.data() + value.size() || value.empty()) return false;
    *length = parsed;
    found = true;
  }
  return found;
}

}  // namespace

bool MessageReader::Fill(bool wait) {
  if (ended_) return false;
  if (!wait) {
    pollfd ready{descriptor_, POLLIN, 0};
    // Nothing to read now is not the end, so ended_ stays clear and a later call can still read.
    if (::poll(&ready, 1, 0) <= 0) return false;
  }
  char chunk[1 << 16];
  ssize_t got;
  do {
    got = ::read(descriptor_, chunk, sizeof chunk);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) {
    ended_ = true;
    return false;
  }
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  } else if (start_ > (size_t{1} << 20)) {
    // Erasing moves the unread bytes down, so it waits until over 1 MiB is consumed.
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(chunk, static_cast<size_t>(got));
  return true;
}

bool MessageReader::Ready() {
  while (Fill(false)) {
  }
  if (ended_) return true;
  const std::string_view rest = std::string_view(buffer_).substr(start_);
  const size_t headerEnd = rest.find("\r\n\r\n");
  if (headerEnd == std::string_view::npos) return false;
  size_t length = 0;
  // True because Read can report the bad header without waiting.
  if (!ContentLength(rest.substr(0, headerEnd), &length)) return true;
  return rest.size() - headerEnd - 4 >= length;
}

MessageReader::Result MessageReader::Read(std::string* body) {
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(start_);
    const size_t headerEnd = rest.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos) {
      // A header line that never ends is dropped once it is absurdly long.
      if (rest.size() > (size_t{1} << 16)) {
        start_ = buffer_.size();
        return Result::kBadHeader;
      }
      if (!Fill(true)) return Result::kEnd;
      continue;
    }
    size_t length = 0;
    if (!ContentLength(rest.substr(0, headerEnd), &length)) {
      start_ += headerEnd + 4;
      return Result::kBadHeader;
    }
    // Offsets stay relative to start_: Fill may move the buffer's contents.
    const size_t headerSize = headerEnd + 4;
    if (length > kMaxBody) {
      // Read past the body without keeping it.
      start_ += headerSize;
      size_t left = length;
      // Each round uses up the buffer before Fill, which then clears it, so a huge body never
      // accumulates.
      while (left > 0) {
        const size_t have = buffer_.size() - start_;
        const size_t taken = have < left ? have : left;
        start_ += taken;
        left -= taken;
        if (left > 0 && !Fill(true)) return Result::kEnd;
      }
      return Result::kBadHeader;
    }
    // Fill changes start_ and the size together, so the unread count never drops below headerSize
    // and the subtraction cannot wrap.
    while (buffer_.size() - start_ - headerSize < length) {
      if (!Fill(true)) return Result::kEnd;
    }
    body->assign(buffer_, start_ + headerSize, length);
    start_ += headerSize + length;
    return Result::kMessage;
  }
}

bool WriteMessage(int descriptor, const std::string& body) {
  std::string framed = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  framed += body;
  size_t written = 0;
  // A write may take only part of the bytes, so the loop resumes after those already taken.
  while (written < framed.size()) {
    const ssize_t put = ::write(descriptor, framed.data() + written, framed.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    written += static_cast<size_t>(put);
  }
  return true;
}
