#ifndef VELDRIN_MACHINE_CELL_ARITHMETIC_H_
#define VELDRIN_MACHINE_CELL_ARITHMETIC_H_

#include <cstdint>

#include "machine/cell_machine.h"

// Cell arithmetic wraps modulo 2^32. It is done on unsigned values, whose
// overflow is defined, and converted back (a modular conversion in C++20).

inline Cell WrapAdd(Cell x, Cell y) {
  return static_cast<Cell>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
}

inline Cell WrapSub(Cell x, Cell y) {
  return static_cast<Cell>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
}

inline Cell WrapMul(Cell x, Cell y) {
  return static_cast<Cell>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y));
}

inline Cell WrapNegate(Cell x) {
  return static_cast<Cell>(0u - static_cast<uint32_t>(x));
}

// Quotient truncated toward zero; `y` must not be 0. INT32_MIN / -1 wraps to
// INT32_MIN.
inline Cell WrapDivide(Cell x, Cell y) {
  if (y == -1) return WrapNegate(x);
  return x / y;
}

#endif  // VELDRIN_MACHINE_CELL_ARITHMETIC_H_
