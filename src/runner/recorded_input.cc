#include "runner/recorded_input.h"

#include <unistd.h>

#include <cerrno>
#include <new>

RecordedInput::RecordedInput(FILE* input) {
  if (input == nullptr) return;
  descriptor_ = fileno(input);
  if (descriptor_ < 0) return;
  cookie_io_functions_t functions{};
  // A read takes what the descriptor has, as a stream's own read does, so
  // that a terminal's line arrives as soon as it is typed.
  functions.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
    auto* self = static_cast<RecordedInput*>(cookie);
    ssize_t got;
    do {
      got = ::read(self->descriptor_, buffer, size);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
      try {
        self->bytes_.append(buffer, static_cast<size_t>(got));
      } catch (const std::bad_alloc&) {
        return -1;
      }
    }
    return got;
  };
  stream_ = fopencookie(this, "r", functions);
}

RecordedInput::~RecordedInput() {
  if (stream_ != nullptr) std::fclose(stream_);
}
