#include "playground/machine_owner.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "machine/cell_machine.h"

namespace {

// The state of the user that does not hold the machine now.
struct Aside {
  MachineUser holder = MachineUser::kConsole;
  std::vector<Cell> cells;
  int32_t ip = 0;
  bool debugMode = false;
  FILE* input = nullptr;
};

Aside& TheAside() {
  static Aside aside;
  return aside;
}

}  // namespace

bool UseMachine(MachineUser user) {
  Aside& aside = TheAside();
  if (aside.holder == user) return true;
  const auto capacity = static_cast<size_t>(machine.capacity);
  if (aside.cells.size() != capacity) {
    // The first switch: the other user's machine is a cleared one.
    try {
      aside.cells.assign(capacity, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  std::swap_ranges(aside.cells.begin(), aside.cells.end(), machine.cells);
  std::swap(aside.ip, machine.ip);
  std::swap(aside.debugMode, machine.debugMode);
  std::swap(aside.input, machine.input);
  aside.holder = user;
  return true;
}
