#include "machine/cell_machine.h"

#include <algorithm>
#include <cstdio>

CellMachine machine;

CellMachine::CellMachine()
    : capacity(kCapacity), output(stdout), messages(stdout), stepLimit(kNoStepLimit) {}

int32_t InstructionLength(Cell opcode) {
  static constexpr int32_t kLengths[] = {1, 2, 4, 4, 3, 3, 3, 3, 2, 2, 3};
  if (opcode < 0 || opcode > kNand) return 0;
  return kLengths[opcode];
}

bool CellMachine::ReportOutside(int64_t index) const {
  if (index >= capacity) {
    std::fputs("*** ERROR, RAN OUT OF MEMORY\n", messages);
  } else {
    std::fprintf(messages, "*** ERROR, CELL %lld OUTSIDE MEMORY\n", static_cast<long long>(index));
  }
  return false;
}

void CellMachine::Clear() {
  ip = 0;
  std::fill(cells, cells + capacity, 0);
}
