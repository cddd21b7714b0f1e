#ifndef VELDRIN_PREPROCESSOR_LINE_OUTPUT_H_
#define VELDRIN_PREPROCESSOR_LINE_OUTPUT_H_

#include <cstddef>
#include <cstring>

// The output position of one pass over a line. Writes past `limit` are
// dropped and mark the pass as overflowed, so nothing is ever written beyond
// the area.
struct LineOutput {
  char* position;
  char* limit;
  bool overflowed = false;

  void Put(char c) {
    if (position < limit) {
      *position++ = c;
    } else {
      overflowed = true;
    }
  }

  void Write(const char* text, size_t count) {
    if (static_cast<size_t>(limit - position) < count) {
      overflowed = true;
      return;
    }
    std::memcpy(position, text, count);
    position += count;
  }
};

#endif  // VELDRIN_PREPROCESSOR_LINE_OUTPUT_H_
