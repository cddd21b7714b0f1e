#include "foundation/byte_block.h"

#include <cstring>
#include <new>

bool ByteBlock::Allocate(size_t size) {
  delete[] bytes_;
  bytes_ = new (std::nothrow) char[size]();
  size_ = bytes_ == nullptr ? 0 : size;
  return bytes_ != nullptr;
}

bool ByteBlock::Allocate(size_t size, size_t clearFrom) {
  delete[] bytes_;
  bytes_ = new (std::nothrow) char[size];
  size_ = bytes_ == nullptr ? 0 : size;
  if (bytes_ != nullptr && clearFrom < size) std::memset(bytes_ + clearFrom, 0, size - clearFrom);
  return bytes_ != nullptr;
}
