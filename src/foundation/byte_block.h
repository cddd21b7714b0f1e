#ifndef VELDRIN_FOUNDATION_BYTE_BLOCK_H_
#define VELDRIN_FOUNDATION_BYTE_BLOCK_H_

#include <cstddef>

// An owned, zero-filled block of bytes whose allocation may fail.
class ByteBlock {
 public:
  ByteBlock() = default;
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;
  ~ByteBlock();

  // Replaces the block with `size` zero bytes. Returns false, holding no
  // block, when the memory cannot be had.
  bool Allocate(size_t size);
  // As Allocate, but only the bytes from `clearFrom` on are zero: a caller
  // that writes the first ones itself spares the memory a pass.
  bool Allocate(size_t size, size_t clearFrom);

  // Exchanges the blocks of the two.
  void Swap(ByteBlock& other) {
    char* bytes = bytes_;
    bytes_ = other.bytes_;
    other.bytes_ = bytes;
    const size_t size = size_;
    size_ = other.size_;
    other.size_ = size;
  }

  char* data() const { return bytes_; }
  size_t size() const { return size_; }

 private:
  char* bytes_ = nullptr;
  size_t size_ = 0;
};

#endif  // VELDRIN_FOUNDATION_BYTE_BLOCK_H_
