#ifndef VELDRIN_ASSEMBLER_COMPILE_H_
#define VELDRIN_ASSEMBLER_COMPILE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/debug_map.h"
#include "diagnostics/diagnostics.h"
#include "foundation/file_overlay.h"

// What a front end asks of a compile.
struct CompileRequest {
  // The source file, used as given.
  const char* path = "";
  // Where the console messages and the rendered diagnostics go.
  CompileOutput output;
  // Files in memory that take the place of files on disk; null: the disk
  // only.
  FileOverlay* overlay = nullptr;
  // Builds the debug map of the result.
  bool debugMap = false;
  // The directories an include is looked for in, in order, when its path is
  // relative and names no file from the working directory
  // (IncludeSearchList); empty: the working directory only.
  std::vector<std::string> includeDirectories;
  // A source that cannot be opened still leaves an empty intermediate file,
  // as the monitor's compile command always has; other front ends leave
  // nothing behind.
  bool intermediateForMissingSource = false;
};

// What a compile found.
struct CompileResult {
  // The source was preprocessed, parsed and resolved.
  bool succeeded = false;
  // Cells of the program; meaningful when `succeeded`.
  int32_t cellCount = 0;
  // Every diagnostic reported, in order.
  std::vector<DiagnosticRecord> diagnostics;
  // Null unless the request asked for it and the compile got as far as the
  // statements.
  std::unique_ptr<DebugMap> debugMap;
};

// The one compile entry of the front ends: preprocesses `request.path`,
// assembles it into the machine's store from cell 0 and resolves it, printing
// the console messages and writing the diagnostics where `request.output`
// says. On success prints nothing itself: the front end prints what it
// reports ("Code uses N cells"). Memory that runs out anywhere fails the
// compile with "*** ERROR, out of memory" on the message stream.
CompileResult Compile(const CompileRequest& request);

#endif  // VELDRIN_ASSEMBLER_COMPILE_H_
