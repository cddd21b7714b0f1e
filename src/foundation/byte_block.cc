#include "foundation/byte_block.h"

#include <new>

bool ByteBlock::Allocate(size_t size) {
  delete[] bytes_;
  bytes_ = new (std::nothrow) char[size]();
  size_ = bytes_ == nullptr ? 0 : size;
  return bytes_ != nullptr;
}
