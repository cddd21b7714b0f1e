// The memory dump: cell values in signed decimal on one line.

#include <cstdio>

#include "machine/cell_machine.h"

bool CellMachine::Dump(int32_t from, int32_t size) const {
  for (int64_t i = 0; i < size; ++i) {
    const int64_t index = int64_t{from} + i;
    if (!Contains(index)) {
      std::putc('\n', messages);
      return ReportOutside(index);
    }
    std::fprintf(messages, "%d, ", cells[index]);
  }
  std::putc('\n', messages);
  return true;
}
