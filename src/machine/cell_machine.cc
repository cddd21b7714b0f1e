#include "machine/cell_machine.h"

#include <algorithm>
#include <cstdio>

CellMachine machine;

CellMachine::CellMachine()
    : capacity(kCapacity), output(stdout), messages(stdout), stepLimit(kNoStepLimit) {}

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
