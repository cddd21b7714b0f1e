// The instruction listing: cells printed back as readable instructions.

#include <cstdio>

#include "machine/cell_machine.h"
#include "machine/instruction.h"

namespace {

// A value of the listing; unknown when the cell it comes from lies outside
// the store, and then printed as "?".
struct Shown {
  bool known;
  Cell value;
};

constexpr Shown kUnknown = {false, 0};

// An unknown index gives an unknown content, so lookups can be nested and a cell outside the store
// ends as "?" without stopping the listing.
Shown Content(const CellMachine& m, Shown index) {
  if (!index.known || !m.Contains(index.value)) return kUnknown;
  return {true, m.cells[index.value]};
}

// A stored 7 stays 7, while -7 becomes the content of cell 7. Widening before the negation keeps
// the lowest 32-bit value from overflowing.
Shown ResolveOperand(const CellMachine& m, Shown operand) {
  if (!operand.known || operand.value >= 0) return operand;
  const int64_t indirection = -int64_t{operand.value};
  if (!m.Contains(indirection)) return kUnknown;
  return {true, m.cells[indirection]};
}

void PrintLine(FILE* out, Cell opcode, const Shown* values, int count) {
  std::fputs(InstructionName(opcode), out);
  for (int i = 0; i < count; ++i) {
    std::putc(i == 0 ? ' ' : ',', out);
    if (values[i].known) {
      std::fprintf(out, "%d", values[i].value);
    } else {
      std::putc('?', out);
    }
  }
  std::putc('\n', out);
}

}  // namespace

bool CellMachine::List(int32_t from, int32_t size) const {
  // Summed in 64 bits, so a large size cannot wrap; with a size of zero or less the loop is
  // skipped and the result is true.
  const int64_t end = int64_t{from} + size;
  int64_t position = from;
  while (position < end) {
    if (!Contains(position)) return ReportOutside(position);
    const int32_t p = static_cast<int32_t>(position);
    if (interruptRequested) return ReportInterrupt("Listing", "cell", p);
    std::fprintf(messages, "%5d: ", p);
    Instruction instruction;
    if (!DecodeInstruction(*this, p, &instruction)) return false;
    const Cell opcode = instruction.opcode;
    // Operand cells past the last cell are unknown values.
    Shown op[3] = {kUnknown, kUnknown, kUnknown};
    for (int32_t k = 0; k < instruction.storedOperands; ++k)
      op[k] = {true, instruction.operands[k]};

    Shown values[3];
    int count = 0;
    switch (opcode) {
      case kStop:
        break;
      case kCite:
        values[count++] = op[0];
        break;
      case kCopy:
        values[count++] = ResolveOperand(*this, op[0]);
        values[count++] = ResolveOperand(*this, op[1]);
        values[count++] = Content(*this, op[2]);
        break;
      case kNorm:
        values[count++] = ResolveOperand(*this, op[0]);
        // NORM tests the cell its second operand names, so the value takes one more lookup: a
        // stored -4 with 9 in cell 4 prints the content of cell 9.
        values[count++] = Content(*this, ResolveOperand(*this, op[1]));
        values[count++] = Content(*this, op[2]);
        break;
      case kOutput:
      case kInput:
        values[count++] = Content(*this, ResolveOperand(*this, op[0]));
        break;
      default:
        values[count++] = ResolveOperand(*this, op[0]);
        values[count++] = ResolveOperand(*this, op[1]);
        break;
    }
    PrintLine(messages, opcode, values, count);
    // The end is compared only between instructions, so the last one is printed whole: from 0 with
    // size 2, a COPY at cell 0 still appears with its three values.
    position += instruction.length;
  }
  return true;
}
