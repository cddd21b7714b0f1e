/*
 * Hands out memory by moving a position through the newest of a chain of blocks, and frees the
 * whole chain in Release, after which Allocate can start again.
 */
#include "foundation/arena.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

constexpr size_t kAlignment = alignof(std::max_align_t);

size_t AlignedUp(size_t size) {
  return (size + kAlignment - 1) & ~(kAlignment - 1);
}

}  // namespace

void* Arena::Allocate(size_t size) {
  size = AlignedUp(size == 0 ? 1 : size);
  if (size > SIZE_MAX / 2) return nullptr;
  // Both pointers are null at first, so the difference is 0 and the first call takes a block.
  if (static_cast<size_t>(end_ - position_) < size) {
    // A larger object gets a block of its own size.
    const size_t header = AlignedUp(sizeof(Block));
    const size_t blockSize = std::max(kBlockSize, header + size);
    char* bytes = new (std::nothrow) char[blockSize];
    if (bytes == nullptr) return nullptr;
    Block* block = reinterpret_cast<Block*>(bytes);
    block->previous = last_;
    last_ = block;
    position_ = bytes + header;
    end_ = bytes + blockSize;
  }
  void* result = position_;
  position_ += size;
  return result;
}

void Arena::Release() {
  while (last_ != nullptr) {
    // Read before the block that holds it is freed.
    Block* previous = last_->previous;
    delete[] reinterpret_cast<char*>(last_);
    last_ = previous;
  }
  position_ = nullptr;
  end_ = nullptr;
}
