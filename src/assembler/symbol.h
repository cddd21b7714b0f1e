#ifndef VELDRIN_ASSEMBLER_SYMBOL_H_
#define VELDRIN_ASSEMBLER_SYMBOL_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/arena.h"
#include "foundation/byte_scan.h"

// A record of a chain: a label (name and cell index), a pending reference
// (name and placeholder index) or a deferred expression (text and placeholder
// index). A chain is reached from a head pointer; its head is the most recent
// record. Records and their names live in an Arena, which releases them all
// at once: a record owns nothing itself.
class Symbol {
 public:
  // Makes a record in `arena` holding a copy of `name` (right behind the
  // record, followed by kScanPadding zero bytes as a loaded text is: the
  // parser reads expression texts again) and `value`, and links it in as the
  // new head of the chain `*head`. Returns the record, or null when memory
  // ran out (the chain is then unchanged).
  static Symbol* Record(Arena& arena, Symbol** head, std::string_view name, int32_t value);

  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;
  // Never run for a record of an arena; the arena gives back the memory.
  ~Symbol() = default;

  Symbol* next = nullptr;
  int32_t value = 0;
  char* name = nullptr;
  // A reference written with '^': it receives the operand form that reads
  // through the labelled cell.
  bool indirect = false;
  // Offset in the compiled text where the label, reference or expression is
  // written; -1 when not known.
  int64_t position = -1;

 private:
  Symbol() = default;
};

#endif  // VELDRIN_ASSEMBLER_SYMBOL_H_
