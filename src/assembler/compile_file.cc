// The compile command: source file to intermediate file to cells.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "assembler/assembler.h"
#include "foundation/byte_block.h"
#include "foundation/text.h"
#include "preprocessor/preprocessor.h"

Assembler::Assembler(const CompileOutput& output) : diagnostics_(output) {}

bool Assembler::CompileFile(const char* path) {
  diagnostics_.Restart({});
  text_ = nullptr;
  Diagnostic diagnostic;
  diagnostic.place.path = path;
  // "<path>.opp" with its last dot, the one the format added, made a comma.
  // A path too long for the name to hold its ".opp" whole cannot be compiled.
  Text name;
  char* intermediate = name.Format("%s.opp", path).CStr();
  if (intermediate == nullptr) return OutOfMemory();
  const size_t length = std::strlen(intermediate);
  if (length < 4 || std::strcmp(intermediate + length - 4, ".opp") != 0) {
    diagnostic.text = "the path is too long to name its intermediate file";
    diagnostics_.Report(diagnostic, "*** ERROR, unable to open file %s,opp for writing", path);
    return false;
  }
  intermediate[length - 4] = ',';

  {
    Preprocessor preprocessor(&diagnostics_);
    if (!preprocessor.Preprocess(path, intermediate)) return false;
  }

  diagnostic.place.path = intermediate;
  FILE* file = std::fopen(intermediate, "r");
  if (file == nullptr) {
    diagnostic.text = Printed("cannot read the intermediate file: %s", std::strerror(errno));
    diagnostics_.Report(diagnostic, "ERROR, unable to read file %s\n", intermediate);
    return false;
  }
  // One allocation and one read for the whole file; the zero bytes after it
  // let the parser look ahead without bound checks.
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  bool allocated = false;
  bool loaded = size > 0 && (allocated = loaded_.Allocate(static_cast<size_t>(size) + 32)) &&
                std::fseek(file, 0, SEEK_SET) == 0;
  if (loaded) loaded = std::fread(loaded_.data(), 1, static_cast<size_t>(size), file) > 0;
  std::fclose(file);
  if (!loaded) {
    if (size == 0) {
      diagnostic.place.path = path;
      diagnostic.text = "nothing to compile: the source is empty";
    } else {
      diagnostic.text = size > 0 && !allocated ? "out of memory: the intermediate file is too large"
                                               : "cannot read the intermediate file";
    }
    diagnostics_.Report(diagnostic);
    return false;
  }
  return Assemble(loaded_.data(), size);
}
