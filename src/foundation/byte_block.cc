#include "foundation/byte_block.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace {

// Blocks from this size on start on a page: the kernel copies a file's
// bytes into a page-aligned block, or out of one, several times faster than
// into one that starts a few bytes into a page.
constexpr size_t kPageFrom = size_t{64} << 10;
constexpr size_t kPage = size_t{4} << 10;
// Blocks from this size on are laid out in huge pages where the system
// offers them: a block that is then filled whole costs a fraction of the
// page faults.
constexpr size_t kHugeFrom = size_t{8} << 20;
constexpr size_t kHugePage = size_t{2} << 20;

char* Obtain(size_t size) {
  if (size < kPageFrom) return static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  const size_t alignment = size < kHugeFrom ? kPage : kHugePage;
  const size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* bytes = std::aligned_alloc(alignment, rounded);
#if defined(MADV_HUGEPAGE)
  if (bytes != nullptr && alignment == kHugePage) madvise(bytes, rounded, MADV_HUGEPAGE);
#endif
  return static_cast<char*>(bytes);
}

}  // namespace

ByteBlock::~ByteBlock() {
  std::free(bytes_);
}

bool ByteBlock::Allocate(size_t size) {
  return Allocate(size, 0);
}

bool ByteBlock::Allocate(size_t size, size_t clearFrom) {
  std::free(bytes_);
  bytes_ = Obtain(size);
  size_ = bytes_ == nullptr ? 0 : size;
  if (bytes_ != nullptr && clearFrom < size) std::memset(bytes_ + clearFrom, 0, size - clearFrom);
  return bytes_ != nullptr;
}
