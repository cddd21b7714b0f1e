// The compile command: source file to intermediate file to cells.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "assembler/assembler.h"
#include "foundation/byte_block.h"
#include "foundation/byte_scan.h"
#include "foundation/output_file.h"
#include "foundation/text.h"
#include "preprocessor/preprocessor.h"

Assembler::Assembler(const CompileOutput& output) : diagnostics_(output) {}

bool Assembler::CompileFile(const char* path) {
  diagnostics_.Restart({});
  diagnostics_.records = records;
  diagnostics_.overlay = overlay;
  parsed = false;
  text_ = nullptr;
  // "<path>.opp" with its last dot, the one the format added, made a comma.
  // A path too long for the name to hold its ".opp" whole cannot be compiled.
  Text name;
  char* intermediate = name.Format("%s.opp", path).CStr();
  if (intermediate == nullptr) return OutOfMemory();
  const size_t length = std::strlen(intermediate);
  if (length < 4 || std::strcmp(intermediate + length - 4, ".opp") != 0) {
    diagnostics_.Report(
        [&] {
          return FileError(path, "the path is too long to name its intermediate file")
              .WithRule("path-too-long");
        },
        "*** ERROR, unable to open file %s,opp for writing", path);
    return false;
  }
  intermediate[length - 4] = ',';

  // The compile reads back the very file that the preprocessor wrote, through
  // the descriptor it wrote it with: another compile of the same source may
  // rename its own file over the name meanwhile.
  OutputFile written;
  // Kept while the text is parsed: a name used like a macro that none has is
  // compared with the macros' names.
  Preprocessor preprocessor(&diagnostics_);
  preprocessor.overlay = overlay;
  preprocessor.debugMap = debugMap;
  try {
    if (includeDirectories != nullptr) preprocessor.includeDirectories = *includeDirectories;
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  preprocessor.createForMissingSource = intermediateForMissingSource;
  if (!preprocessor.Preprocess(path, intermediate, &written)) return false;
  // Only its macros are wanted from here on, not the blocks it read with.
  preprocessor.ReleaseFiles();

  const int64_t size = written.size();
  if (size == 0) {
    diagnostics_.Report([&] {
      return FileError(path, "nothing to compile: the source is empty").WithRule("empty-source");
    });
    return false;
  }
  // One allocation and one read for the whole file; the zero bytes after it
  // let the parser look ahead without bound checks.
  // The read fills the first `size` bytes; only the kScanPadding after them
  // need clearing.
  if (!loaded_.Allocate(static_cast<size_t>(size) + kScanPadding, static_cast<size_t>(size))) {
    diagnostics_.Report([&] {
      return FileError(intermediate, "out of memory: the intermediate file is too large")
          .WithRule("out-of-memory");
    });
    return false;
  }
  if (!written.ReadBack(loaded_.data())) {
    // Fewer bytes than were written, or a file changed since: never a
    // program cut short.
    diagnostics_.Report(
        [&] {
          return FileError(intermediate, "cannot read the intermediate file back as it was written")
              .WithRule("intermediate-file");
        },
        "ERROR, unable to read file %s\n", intermediate);
    return false;
  }
  parsed = true;
  macros_ = &preprocessor.macros;
  const bool assembled = Assemble(loaded_.data(), size);
  macros_ = nullptr;
  if (debugMap != nullptr && !debugMap->Finish(diagnostics_.map, loaded_.data(), size))
    return OutOfMemory();
  return assembled;
}
