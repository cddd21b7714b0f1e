// The one decoder of the instruction set, shared by execution and listing.

#include "machine/instruction.h"

#include <cstdio>

namespace {

struct Form {
  const char* name;
  int32_t length;
};

// Indexed directly by opcode, so the row order is the numbering itself: opcode 2 finds COPY with
// length 4. No length may exceed 4, since DecodeInstruction writes length - 1 operands into an
// array of three.
constexpr Form kForms[] = {
    {"STOP", 1}, {"CITE", 2}, {"COPY", 4},   {"NORM", 4},  {"ADD", 3},  {"SUB", 3},
    {"MUL", 3},  {"DIV", 3},  {"OUTPUT", 2}, {"INPUT", 2}, {"NAND", 3},
};

}  // namespace

int32_t InstructionLength(Cell opcode) {
  if (opcode < 0 || opcode > kNand) return 0;
  return kForms[opcode].length;
}

const char* InstructionName(Cell opcode) {
  return kForms[opcode].name;
}

bool DecodeInstruction(const CellMachine& m, int32_t position, Instruction* instruction) {
  const Cell opcode = m.cells[position];
  const int32_t length = InstructionLength(opcode);
  if (length == 0) {
    std::fprintf(m.messages, "*** ERROR, UNKNOWN INSTRUCTION %d AT IP %d\n", opcode, position);
    return false;
  }
  *instruction = Instruction{};
  instruction->opcode = opcode;
  instruction->length = length;
  // Stops at the store's end instead of failing: a COPY in the last cell but one gets
  // storedOperands 1, which Step refuses and List shows with unknown operands.
  for (int32_t k = 1; k < length && m.Contains(int64_t{position} + k); ++k) {
    instruction->operands[k - 1] = m.cells[position + k];
    instruction->storedOperands = k;
  }
  return true;
}
