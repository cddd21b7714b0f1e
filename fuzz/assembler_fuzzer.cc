// Arbitrary text through the in-memory steps of a compile and resolution.

#include <cstdint>
#include <cstring>
#include <vector>

#include "assembler/assembler.h"
#include "foundation/byte_scan.h"
#include "fuzz_support.h"
#include "machine/cell_machine.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Initialize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The loaded text as a compile has it: a block of exactly size +
  // kScanPadding bytes, so any read past the zero padding leaves the
  // allocation.
  std::vector<char> text(size + kScanPadding, '\0');
  if (size > 0) std::memcpy(text.data(), data, size);
  {
    // Diagnostics go with the messages to the silenced standard output.
    Assembler assembler(CompileOutput{stdout, stdout});
    if (assembler.AssembleText(text.data(), static_cast<int64_t>(size))) assembler.Resolve();
  }
  // As Clear does, without a sanitizer check for every cell.
  std::memset(machine.cells, 0, sizeof machine.cells);
  machine.ip = 0;
  return 0;
}
