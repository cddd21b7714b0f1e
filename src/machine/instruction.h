#ifndef VELDRIN_MACHINE_INSTRUCTION_H_
#define VELDRIN_MACHINE_INSTRUCTION_H_

#include <cstdint>

#include "machine/cell_machine.h"

// One instruction as the store holds it: its opcode, its length and its
// operand cells as stored, with the count of those that lie inside the store.
struct Instruction {
  Cell opcode = 0;
  // Cells the instruction takes, its opcode cell included.
  int32_t length = 0;
  // Operand cells inside the store: length - 1 unless the instruction runs
  // past the last cell.
  int32_t storedOperands = 0;
  // The operand cells as stored; those past the store's end read as 0.
  Cell operands[3] = {0, 0, 0};
};

// Number of cells of the instruction with `opcode` (opcode cell included), or
// 0 when the opcode is unknown.
int32_t InstructionLength(Cell opcode);

// The name of an instruction as the listing prints it, for a known opcode.
const char* InstructionName(Cell opcode);

// Reads the instruction whose opcode cell is `position`, a cell of the store,
// into `*instruction`. Returns false, printing "*** ERROR, UNKNOWN INSTRUCTION
// %d AT IP %d\n" with the opcode and `position` to the machine's messages,
// when the opcode is none of the instruction set's.
bool DecodeInstruction(const CellMachine& m, int32_t position, Instruction* instruction);

// The cells that the instruction at `ip` writes when it is executed next:
// `count` cells from `written` on (0: none, or the instruction fails), copied
// from the cells at `copiedFrom` by a COPY (else -1).
struct StepEffect {
  int32_t written = 0;
  int32_t count = 0;
  int32_t copiedFrom = -1;
};

// Told by StepObserved what an instruction writes, after its indices are
// checked and before any cell changes. The cells fall into blocks of
// 2^blockShift cells; a write of one cell into a block whose entry in
// `marks` equals `mark` is recorded in `effect` without a call, since most
// writes go where the observer has looked already.
class StepObserver {
 public:
  virtual ~StepObserver() = default;
  // Called for every other write. Returns false to fail the step: nothing
  // is executed and `ip` stays.
  virtual bool BeforeWrite(const StepEffect& written) = 0;

  // What the last step observed wrote.
  StepEffect effect;
  const int32_t* marks = nullptr;
  int32_t mark = -1;
  int32_t blockShift = 8;
};

// Executes the instruction at `ip` as CellMachine::Step does, telling
// `observer` what it is about to write.
bool StepObserved(CellMachine& m, StepObserver& observer);

// Copies `count` entries of `cells` from `from` to `to` as COPY copies cells:
// an upward copy over an overlap repeats the first `to - from` entries. The
// ranges lie inside the array.
void CopyCellRange(int32_t* cells, int32_t from, int32_t to, int32_t count);

#endif  // VELDRIN_MACHINE_INSTRUCTION_H_
