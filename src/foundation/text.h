#ifndef VELDRIN_FOUNDATION_TEXT_H_
#define VELDRIN_FOUNDATION_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/list_node.h"

// An owning copy of a zero-terminated string. Strings of up to 254 characters
// live inside the object; longer ones in a heap block of exactly their size.
// A Text made from null holds nothing (CStr() is null, length 0); one made from
// "" holds an empty string (length 1).
class Text : public ListNode {
 public:
  static constexpr int32_t kStoreSize = 256;
  // Size of the scratch buffer of Format; results are cut to one byte less.
  static constexpr int32_t kFormatBufferSize = 10480;

  // Holds nothing.
  Text() = default;
  // Holds a copy of `source`, or nothing when it is null or cannot be allocated.
  explicit Text(const char* source);
  // Holds a copy of the `count` characters at `source` (which need no
  // terminator), or nothing when they cannot be allocated.
  Text(const char* source, size_t count);
  ~Text() override;

  // Returns the characters, writable in place (the terminator must stay), or
  // null when the Text holds nothing.
  char* CStr() const { return chars; }

  // Replaces the content with a copy of `source` (nothing when null). A pointer
  // into the Text's own characters is copied before the old ones are released.
  // Returns the Text itself.
  Text& Assign(const char* source);
  // As Assign(source), with the `count` characters at `source`.
  Text& Assign(const char* source, size_t count) {
    // A short text replacing one held in the store (or nothing), the common
    // case of texts filled again and again, is copied here.
    if (source != nullptr && count < static_cast<size_t>(kStoreSize - 1) &&
        (chars == store || chars == nullptr)) {
      std::memmove(store, source, count);
      store[count] = '\0';
      chars = store;
      length = static_cast<int32_t>(count + 1);
      return *this;
    }
    return AssignElsewhere(source, count);
  }

  // As Assign(source, count), for a `source` followed by readable bytes to
  // make at least 16: a short text is copied in one 16-byte move.
  Text& AssignPadded(const char* source, size_t count) {
    if (count < 16 && (chars == store || chars == nullptr)) {
      // The whole move is read before it is written: `source` may lie in
      // the store.
      char block[16];
      std::memcpy(block, source, 16);
      std::memcpy(store, block, 16);
      store[count] = '\0';
      chars = store;
      length = static_cast<int32_t>(count + 1);
      return *this;
    }
    return Assign(source, count);
  }

  // Replaces the content with the printf-style result of `format` and its
  // values, cut to its first 10479 characters; a null format holds nothing.
  // Returns the Text itself.
  Text& Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Releases the content: the Text then holds nothing.
  void Clear();

  int32_t length = 0;
  char* chars = nullptr;
  // Not cleared: only the bytes up to the terminator are ever read.
  char store[kStoreSize];

 private:
  // Assign for a text that goes to or comes from a heap block.
  Text& AssignElsewhere(const char* source, size_t count);
  // Takes a copy of `count` characters at `source` (nothing when it is null)
  // without releasing what was held before.
  void CopyIn(const char* source, size_t count);
};

#endif  // VELDRIN_FOUNDATION_TEXT_H_
