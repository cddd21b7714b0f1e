#ifndef VELDRIN_FOUNDATION_ARENA_H_
#define VELDRIN_FOUNDATION_ARENA_H_

#include <cstddef>

// Memory for many small objects that are released together: taken from large
// blocks in order, so that objects made one after the other lie side by side,
// and given back as a whole.
class Arena {
 public:
  // A build may make the blocks smaller (the fuzz targets do, which make a
  // new arena for each small input).
#ifndef VELDRIN_ARENA_BLOCK_SIZE
#define VELDRIN_ARENA_BLOCK_SIZE (size_t{1} << 20)
#endif
  static constexpr size_t kBlockSize = VELDRIN_ARENA_BLOCK_SIZE;

  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    Release();
  }

  // Returns `size` bytes aligned for any object, or null when memory runs
  // out. The bytes are not cleared.
  void* Allocate(size_t size);

  // Gives back every block; what was allocated may no longer be used.
  void Release();

 private:
  struct Block {
    Block* previous;
  };

  Block* last_ = nullptr;
  char* position_ = nullptr;
  char* end_ = nullptr;
};

#endif  // VELDRIN_FOUNDATION_ARENA_H_
