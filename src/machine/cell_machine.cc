#include "machine/cell_machine.h"

#include <algorithm>

CellMachine machine;

CellMachine::CellMachine() : capacity(kCapacity) {}

int32_t InstructionLength(Cell opcode) {
  static constexpr int32_t kLengths[] = {1, 2, 4, 4, 3, 3, 3, 3, 2, 2, 3};
  if (opcode < 0 || opcode > kNand) return 0;
  return kLengths[opcode];
}

void CellMachine::Clear() {
  ip = 0;
  std::fill(cells, cells + capacity, 0);
}
