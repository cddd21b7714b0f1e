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
    if (count <= 16) {
      CopyShort(position, text, count);
    } else {
      std::memcpy(position, text, count);
    }
    position += count;
  }

  // Copies up to 16 bytes with a few fixed-size moves, which stay inside
  // [to, to + count): most writes of an expansion are this short.
  static void CopyShort(char* to, const char* from, size_t count) {
    if (count >= 8) {
      std::memcpy(to, from, 8);
      std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
      std::memcpy(to, from, 4);
      std::memcpy(to + count - 4, from + count - 4, 4);
    } else if (count > 0) {
      to[0] = from[0];
      to[count / 2] = from[count / 2];
      to[count - 1] = from[count - 1];
    }
  }
};

#endif  // VELDRIN_PREPROCESSOR_LINE_OUTPUT_H_
