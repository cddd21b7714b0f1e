/*
 * Defines the one machine, its starting state and its error reports, which return false so that a
 * caller can report and fail in one statement.
 */
#include "machine/cell_machine.h"

#include <algorithm>
#include <cstdio>

CellMachine machine;

CellMachine::CellMachine()
    : capacity(kCapacity), output(stdout), messages(stdout), stepLimit(kNoStepLimit) {}

bool CellMachine::ReportOutside(int64_t index) const {
  // With the capacity at 131072, index 131072 counts as running out of memory, while -1 is named
  // in the message.
  if (index >= capacity) {
    std::fputs("*** ERROR, RAN OUT OF MEMORY\n", messages);
  } else {
    std::fprintf(messages, "*** ERROR, CELL %lld OUTSIDE MEMORY\n", static_cast<long long>(index));
  }
  return false;
}

bool CellMachine::ReportInterrupt(const char* what, const char* place, int32_t at) const {
  // What the machine printed so far comes first on the terminal.
  std::fflush(output);
  std::fflush(messages);
  std::fprintf(stderr, "\n%s interrupted at %s %d\n", what, place, at);
  return false;
}

void CellMachine::Clear() {
  ip = 0;
  std::fill(cells, cells + capacity, 0);
}
