// Execution of single instructions (Step) and of whole programs (Run).

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "machine/cell_arithmetic.h"
#include "machine/cell_machine.h"
#include "machine/instruction.h"

namespace {

bool OutsideMemory(FILE* messages, int64_t index, int32_t p) {
  if (messages == nullptr) return false;
  std::fprintf(messages, "*** ERROR, CELL %lld OUTSIDE MEMORY AT IP %d\n",
               static_cast<long long>(index), p);
  return false;
}

// How many of an instruction's leading operands go through the operand
// encoding (a negative operand -v stands for the content of cell v).
int32_t ResolvedOperandCount(Cell opcode) {
  switch (opcode) {
    case kCite:
    case kInput:
      return 0;
    case kOutput:
      return 1;
    default:
      return 2;
  }
}

// Copies `n` cells from `s` to `d` with the meaning of a cell-by-cell upward
// copy, but in block moves.
void CopyCells(Cell* cells, int32_t s, int32_t d, int32_t n) {
  if (s == d || n <= 0) return;
  if (d < s || int64_t{d} >= int64_t{s} + n) {
    // A downward copy reads each cell before it is overwritten, like memmove.
    std::memmove(cells + d, cells + s, static_cast<size_t>(n) * sizeof(Cell));
    return;
  }
  // Upward over an overlap: the first d - s source cells repeat through the
  // destination. [s, d + filled) stays periodic with period d - s, so each
  // round copies the whole of it ahead of itself, doubling what is filled.
  const int64_t period = int64_t{d} - s;
  int64_t filled = 0;
  while (filled < n) {
    int64_t chunk = std::min(period + filled, int64_t{n} - filled);
    std::memcpy(cells + d + filled, cells + s, static_cast<size_t>(chunk) * sizeof(Cell));
    filled += chunk;
  }
}

bool NormPasses(Cell code, Cell x) {
  switch (code) {
    case 0:
      return x == 0;
    case 1:
      return x != 0;
    case 2:
      return x < 0;
    case 3:
      return x > 0;
    case 4:
      return x <= 0;
    default:
      return x >= 0;
  }
}

// The values an instruction works on, taken once every index it uses has
// been checked: a = resolve(op1), b = resolve(op2), and the content of the
// cell that the third operand names (COPY's count, NORM's factor).
struct Operands {
  Cell a = 0;
  Cell b = 0;
  Cell third = 0;
};

// Resolves the operands and checks every cell index the instruction will
// use, in a fixed order: the indirection cells first, then the cells of the
// instruction's kind. Returns false after the message for the first index
// outside the store.
bool CheckIndices(const CellMachine& m, const Instruction& instruction, int32_t p,
                  Operands* operands, FILE* messages) {
  const Cell* op = instruction.operands;
  Cell resolved[2] = {op[0], op[1]};
  for (int32_t k = 0; k < ResolvedOperandCount(instruction.opcode); ++k) {
    if (op[k] >= 0) continue;
    const int64_t indirection = -int64_t{op[k]};
    if (!m.Contains(indirection)) return OutsideMemory(messages, indirection, p);
    resolved[k] = m.cells[indirection];
  }
  operands->a = resolved[0];
  operands->b = resolved[1];
  const Cell a = operands->a;
  const Cell b = operands->b;
  switch (instruction.opcode) {
    case kCite:
      return true;
    case kInput:
      // Without an input stream INPUT touches no cell, whatever its operand.
      if (m.input != nullptr && !m.Contains(op[0])) return OutsideMemory(m.messages, op[0], p);
      return true;
    case kCopy: {
      if (!m.Contains(op[2])) return OutsideMemory(messages, op[2], p);
      const Cell n = m.cells[op[2]];
      operands->third = n;
      if (n <= 0) return true;
      // The first cell of each range that lies outside, walking up.
      for (const Cell start : {a, b}) {
        if (!m.Contains(start)) return OutsideMemory(messages, start, p);
        if (int64_t{start} + n > m.capacity) return OutsideMemory(messages, m.capacity, p);
      }
      return true;
    }
    case kNorm:
      if (!m.Contains(b)) return OutsideMemory(messages, b, p);
      if (!m.Contains(op[2])) return OutsideMemory(messages, op[2], p);
      operands->third = m.cells[op[2]];
      return true;
    case kOutput:
      if (!m.Contains(a)) return OutsideMemory(messages, a, p);
      return true;
    default:  // the two-operand instructions
      if (!m.Contains(a)) return OutsideMemory(messages, a, p);
      if (!m.Contains(b)) return OutsideMemory(messages, b, p);
      return true;
  }
}

// Prints the trace text that comes before the instruction's effect.
void Trace(const CellMachine& m, const Instruction& instruction, const Operands& operands) {
  FILE* out = m.messages;
  const Cell a = operands.a;
  const Cell b = operands.b;
  switch (instruction.opcode) {
    case kCite:
      std::fprintf(out, "cite %d\n", instruction.operands[0]);
      break;
    case kCopy:
      std::fprintf(out, "Copy %d cells from %d to %d\n", operands.third, a, b);
      break;
    case kNorm:
      std::fprintf(out, "Evaluate %d using code %d, factor %d\n", m.cells[b], a, operands.third);
      break;
    case kAdd:
      std::fprintf(out, "Add cell %d to cell %d\n", a, b);
      break;
    case kSub:
      std::fprintf(out, "Subtract cell %d from cell %d\n", a, b);
      break;
    case kMul:
      std::fprintf(out, "Multiply cell %d with cell %d\n", b, a);
      break;
    case kDiv:
      std::fprintf(out, "Divide cell %d by cell %d\n", b, a);
      break;
    case kOutput:
      std::fprintf(out, "Output character from cell %d\n", instruction.operands[0]);
      break;
    case kNand:
      std::fprintf(out, "Nand cell %d with cell %d\n", b, a);
      break;
    case kInput:
      // Without an input stream the line is printed whatever the trace flag
      // is (Execute).
      if (m.input != nullptr)
        std::fprintf(out, "Input character to cell %d\n", instruction.operands[0]);
      break;
    default:
      break;
  }
}

bool ExecuteNorm(CellMachine& m, const Operands& operands, int32_t p) {
  const Cell code = operands.a;
  if (code < 0 || code > 5) {
    std::fprintf(m.messages, "*** ERROR, UNKNOWN NORMCODE %d AT IP %d", code, p + 2);
    return false;
  }
  Cell& tested = m.cells[operands.b];
  tested = NormPasses(code, tested) ? operands.third : 0;
  if (m.debugMode) std::fprintf(m.messages, "Evaluates to %d\n", tested);
  return true;
}

bool ExecuteOutput(CellMachine& m, const Operands& operands) {
  std::putc(static_cast<unsigned char>(m.cells[operands.a] & 0xFF), m.output);
  if (m.debugMode) std::putc('\n', m.messages);
  return true;
}

bool ExecuteInput(CellMachine& m, Cell target) {
  if (m.input == nullptr) {
    std::fprintf(m.messages, "Input character to cell %d\n", target);
    return true;
  }
  if (m.flushBeforeInput) std::fflush(m.output);
  const int byte = std::getc(m.input);
  m.cells[target] = byte == EOF ? -1 : byte;
  return true;
}

// ADD, SUB, MUL, DIV and NAND: cell b receives the result.
bool ExecuteArithmetic(CellMachine& m, Cell opcode, const Operands& operands, int32_t p) {
  const Cell x = m.cells[operands.a];
  Cell& y = m.cells[operands.b];
  switch (opcode) {
    case kAdd:
      y = WrapAdd(y, x);
      return true;
    case kSub:
      y = WrapSub(y, x);
      return true;
    case kMul:
      y = WrapMul(y, x);
      return true;
    case kDiv:
      if (x == 0) {
        std::fprintf(m.messages, "*** ERROR, DIVISION BY ZERO AT IP %d\n", p + 2);
        return false;
      }
      y = WrapDivide(y, x);
      return true;
    default:  // kNand
      y = ~x & ~y;
      return true;
  }
}

// Carries out a checked instruction. Returns false after the message of a
// NORM code or a division that fails.
bool Execute(CellMachine& m, const Instruction& instruction, const Operands& operands, int32_t p) {
  switch (instruction.opcode) {
    case kCite:
      return true;
    case kCopy:
      CopyCells(m.cells, operands.a, operands.b, operands.third);
      return true;
    case kNorm:
      return ExecuteNorm(m, operands, p);
    case kOutput:
      return ExecuteOutput(m, operands);
    case kInput:
      return ExecuteInput(m, instruction.operands[0]);
    default:
      return ExecuteArithmetic(m, instruction.opcode, operands, p);
  }
}

// The cells that a checked instruction is about to write.
StepEffect EffectOf(const Instruction& instruction, const Operands& operands) {
  StepEffect effect;
  switch (instruction.opcode) {
    case kCopy:
      if (operands.third > 0 && operands.a != operands.b) {
        effect.written = operands.b;
        effect.count = operands.third;
        effect.copiedFrom = operands.a;
      }
      break;
    case kNorm:
    case kAdd:
    case kSub:
    case kMul:
    case kDiv:
    case kNand:
      effect.written = operands.b;
      effect.count = 1;
      break;
    case kInput:
      if (instruction.operands[0] >= 0) {
        effect.written = instruction.operands[0];
        effect.count = 1;
      }
      break;
    default:  // CITE and OUTPUT write no cell
      break;
  }
  return effect;
}

// Step, telling `observer` (when there is one) what the instruction is about
// to write once every index has been checked.
bool StepMachine(CellMachine& m, StepObserver* observer) {
  if (m.ip >= m.capacity) return m.ReportOutside(m.capacity);
  if (m.debugMode) std::fprintf(m.messages, "%3d: ", m.ip);

  const int32_t p = m.ip;
  Instruction instruction;
  if (!DecodeInstruction(m, p, &instruction)) return false;
  if (instruction.opcode == kStop) {
    std::fputs("STOP\n", m.messages);
    return true;
  }
  if (instruction.storedOperands < instruction.length - 1) return m.ReportOutside(m.capacity);
  m.ip = p + instruction.length;

  // Every index the instruction uses is checked before its trace is printed,
  // so a failing instruction changes no cell.
  Operands operands;
  if (!CheckIndices(m, instruction, p, &operands, m.messages)) return false;
  if (observer != nullptr) {
    observer->effect = EffectOf(instruction, operands);
    const StepEffect& effect = observer->effect;
    const bool marked = effect.count == 0 ||
                        (effect.count == 1 && observer->marks != nullptr &&
                         observer->marks[effect.written >> observer->blockShift] == observer->mark);
    if (!marked && !observer->BeforeWrite(effect)) {
      m.ip = p;
      return false;
    }
  }
  if (m.debugMode) Trace(m, instruction, operands);
  return Execute(m, instruction, operands, p);
}

}  // namespace

bool StepObserved(CellMachine& m, StepObserver& observer) {
  return StepMachine(m, &observer);
}

void CopyCellRange(int32_t* cells, int32_t from, int32_t to, int32_t count) {
  CopyCells(cells, from, to, count);
}

bool CellMachine::Step() {
  return StepMachine(*this, nullptr);
}

CellMachine::RunState CellMachine::RunFor(int64_t steps) {
  for (int64_t step = 0; ip < capacity && cells[ip] != 0; ++step) {
    // The one place where a run may be ended before its next instruction.
    if (interruptRequested) {
      ReportInterrupt("Run", "IP", ip);
      return RunState::kFailed;
    }
    if (step == steps) return RunState::kGoingOn;
    if (!Step()) return RunState::kFailed;
  }
  // Past the store's end the step reports it.
  if (ip >= capacity && !Step()) return RunState::kFailed;
  return RunState::kAtRest;
}

bool CellMachine::RunToRest() {
  ip = 0;
  switch (RunFor(stepLimit == kNoStepLimit ? std::numeric_limits<int64_t>::max() : stepLimit)) {
    case RunState::kAtRest:
      return true;
    case RunState::kGoingOn:
      std::fprintf(messages, "*** ERROR, STEP LIMIT %lld REACHED AT IP %d\n",
                   static_cast<long long>(stepLimit), ip);
      return false;
    case RunState::kFailed:
      break;
  }
  return false;
}

bool CellMachine::Run() {
  if (!RunToRest()) return false;
  std::fputs("\r\n", messages);
  return true;
}
