// The compile command: source file to intermediate file to cells.

#include <cstdio>
#include <cstring>

#include "assembler/assembler.h"
#include "foundation/byte_block.h"
#include "foundation/text.h"
#include "preprocessor/preprocessor.h"

bool Assembler::CompileFile(const char* path) {
  // "<path>.opp" with its last dot, the one the format added, made a comma.
  // A path too long for the name to hold its ".opp" whole cannot be compiled.
  Text name;
  char* intermediate = name.Format("%s.opp", path).CStr();
  if (intermediate == nullptr) return OutOfMemory();
  const size_t length = std::strlen(intermediate);
  if (length < 4 || std::strcmp(intermediate + length - 4, ".opp") != 0) {
    std::printf("*** ERROR, unable to open file %s,opp for writing", path);
    return false;
  }
  intermediate[length - 4] = ',';

  {
    Preprocessor preprocessor;
    if (!preprocessor.Preprocess(path, intermediate)) return false;
  }

  FILE* file = std::fopen(intermediate, "r");
  if (file == nullptr) {
    std::printf("ERROR, unable to read file %s\n", intermediate);
    return false;
  }
  // One allocation and one read for the whole file; the zero bytes after it
  // let the parser look ahead without bound checks.
  ByteBlock text;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  bool loaded = size > 0 && text.Allocate(static_cast<size_t>(size) + 32) &&
                std::fseek(file, 0, SEEK_SET) == 0;
  if (loaded) loaded = std::fread(text.data(), 1, static_cast<size_t>(size), file) > 0;
  std::fclose(file);
  if (!loaded) return false;
  return AssembleText(text.data(), size);
}
