// Execution of single instructions (Step) and of whole programs (Run).

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machine/cell_arithmetic.h"
#include "machine/cell_machine.h"

namespace {

bool OutsideMemory(FILE* messages, int64_t index, int32_t p) {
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

}  // namespace

bool CellMachine::Step() {
  if (ip >= capacity) return ReportOutside(capacity);
  if (debugMode) std::fprintf(messages, "%3d: ", ip);

  const int32_t p = ip;
  const Cell opcode = cells[p];
  const int32_t length = InstructionLength(opcode);
  if (length == 0) {
    std::fprintf(messages, "*** ERROR, UNKNOWN INSTRUCTION %d AT IP %d\n", opcode, p);
    return false;
  }
  if (opcode == kStop) {
    std::fputs("STOP\n", messages);
    return true;
  }
  if (int64_t{p} + length > capacity) return ReportOutside(capacity);

  Cell op[3] = {0, 0, 0};
  for (int32_t k = 1; k < length; ++k)
    op[k - 1] = cells[p + k];
  ip = p + length;

  // Every index the instruction uses is checked before its trace is printed,
  // so a failing instruction changes no cell.
  Cell resolved[2] = {op[0], op[1]};
  for (int32_t k = 0; k < ResolvedOperandCount(opcode); ++k) {
    if (op[k] >= 0) continue;
    const int64_t indirection = -int64_t{op[k]};
    if (!Contains(indirection)) return OutsideMemory(messages, indirection, p);
    resolved[k] = cells[indirection];
  }
  const Cell a = resolved[0];
  const Cell b = resolved[1];

  switch (opcode) {
    case kCite:
      if (debugMode) std::fprintf(messages, "cite %d\n", op[0]);
      return true;

    case kCopy: {
      if (!Contains(op[2])) return OutsideMemory(messages, op[2], p);
      const Cell n = cells[op[2]];
      if (n > 0) {
        // The first cell of each range that lies outside, walking up.
        for (const Cell start : {a, b}) {
          if (!Contains(start)) return OutsideMemory(messages, start, p);
          if (int64_t{start} + n > capacity) return OutsideMemory(messages, capacity, p);
        }
      }
      if (debugMode) std::fprintf(messages, "Copy %d cells from %d to %d\n", n, a, b);
      CopyCells(cells, a, b, n);
      return true;
    }

    case kNorm: {
      if (!Contains(b)) return OutsideMemory(messages, b, p);
      if (!Contains(op[2])) return OutsideMemory(messages, op[2], p);
      const Cell x = cells[b];
      const Cell f = cells[op[2]];
      if (debugMode) std::fprintf(messages, "Evaluate %d using code %d, factor %d\n", x, a, f);
      if (a < 0 || a > 5) {
        std::fprintf(messages, "*** ERROR, UNKNOWN NORMCODE %d AT IP %d", a, p + 2);
        return false;
      }
      cells[b] = NormPasses(a, x) ? f : 0;
      if (debugMode) std::fprintf(messages, "Evaluates to %d\n", cells[b]);
      return true;
    }

    case kOutput:
      if (!Contains(a)) return OutsideMemory(messages, a, p);
      if (debugMode) std::fprintf(messages, "Output character from cell %d\n", op[0]);
      std::putc(static_cast<unsigned char>(cells[a] & 0xFF), output);
      if (debugMode) std::putc('\n', messages);
      return true;

    case kInput:
      std::fprintf(messages, "Input character to cell %d\n", op[0]);
      return true;

    default:
      break;
  }

  // The two-operand instructions: cell b receives the result.
  if (!Contains(a)) return OutsideMemory(messages, a, p);
  if (!Contains(b)) return OutsideMemory(messages, b, p);
  const Cell x = cells[a];
  const Cell y = cells[b];
  switch (opcode) {
    case kAdd:
      if (debugMode) std::fprintf(messages, "Add cell %d to cell %d\n", a, b);
      cells[b] = WrapAdd(y, x);
      break;
    case kSub:
      if (debugMode) std::fprintf(messages, "Subtract cell %d from cell %d\n", a, b);
      cells[b] = WrapSub(y, x);
      break;
    case kMul:
      if (debugMode) std::fprintf(messages, "Multiply cell %d with cell %d\n", b, a);
      cells[b] = WrapMul(y, x);
      break;
    case kDiv:
      if (debugMode) std::fprintf(messages, "Divide cell %d by cell %d\n", b, a);
      if (x == 0) {
        std::fprintf(messages, "*** ERROR, DIVISION BY ZERO AT IP %d\n", p + 2);
        return false;
      }
      cells[b] = WrapDivide(y, x);
      break;
    default:  // kNand
      if (debugMode) std::fprintf(messages, "Nand cell %d with cell %d\n", b, a);
      cells[b] = ~x & ~y;
      break;
  }
  return true;
}

bool CellMachine::RunToRest() {
  ip = 0;
  int64_t steps = 0;
  while (ip < capacity && cells[ip] != 0) {
    // The one place where a run may be ended before its next instruction.
    if (steps == stepLimit) {
      std::fprintf(messages, "*** ERROR, STEP LIMIT %lld REACHED AT IP %d\n",
                   static_cast<long long>(stepLimit), ip);
      return false;
    }
    if (!Step()) return false;
    ++steps;
  }
  if (ip >= capacity) return Step();
  return true;
}

bool CellMachine::Run() {
  if (!RunToRest()) return false;
  std::fputs("\r\n", messages);
  return true;
}
