/*
 * Keeps a string in the object's own store or in a heap block; chars tells which, and only a block
 * outside the store is freed. CopyIn picks the place and overwrites chars without freeing, so a
 * caller must save or release an old block first. The length counts the terminator, so 0 means
 * that nothing is held.
 */
#include "foundation/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

Text::Text(const char* source) {
  CopyIn(source, source == nullptr ? 0 : std::strlen(source));
}

Text::Text(const char* source, size_t count) {
  CopyIn(source, count);
}

Text::~Text() {
  Clear();
}

void Text::Clear() {
  if (chars != nullptr && chars != store) delete[] chars;
  chars = nullptr;
  length = 0;
}

void Text::CopyIn(const char* source, size_t count) {
  chars = nullptr;
  length = 0;
  // With its terminator the text must still fit the int32_t length.
  if (source == nullptr || count >= INT32_MAX) return;
  const size_t size = count + 1;
  // 254 characters make a size of 255 and stay in the store; 255 make 256 and go to the heap.
  if (size < static_cast<size_t>(kStoreSize)) {
    // `source` may lie in `store` itself.
    std::memmove(store, source, count);
    chars = store;
  } else {
    chars = new (std::nothrow) char[size];
    if (chars == nullptr) return;
    std::memcpy(chars, source, count);
  }
  chars[count] = '\0';
  length = static_cast<int32_t>(size);
}

Text& Text::Assign(const char* source) {
  return Assign(source, source == nullptr ? 0 : std::strlen(source));
}

Text& Text::AssignElsewhere(const char* source, size_t count) {
  if (source == chars && source != nullptr && static_cast<size_t>(length) == count + 1) {
    return *this;
  }
  // `source` may point into the block about to be released: copy first.
  char* oldBlock = (chars != nullptr && chars != store) ? chars : nullptr;
  chars = nullptr;
  length = 0;
  CopyIn(source, count);
  delete[] oldBlock;
  return *this;
}

Text& Text::Format(const char* format, ...) {
  if (format == nullptr) {
    Clear();
    return *this;
  }
  char buffer[kFormatBufferSize];
  va_list values;
  va_start(values, format);
  int written = std::vsnprintf(buffer, sizeof buffer, format, values);
  va_end(values);
  // A failed conversion leaves an empty string, of length 1, rather than nothing.
  if (written < 0) buffer[0] = '\0';
  return Assign(buffer);
}
