// The compile entry of the front ends.

#include "assembler/compile.h"

#include <cstdio>
#include <new>
#include <utility>

#include "assembler/assembler.h"

CompileResult Compile(const CompileRequest& request) {
  CompileResult result;
  try {
    if (request.debugMap) result.debugMap = std::make_unique<DebugMap>();
    Assembler assembler(request.output);
    assembler.overlay = request.overlay;
    assembler.debugMap = result.debugMap.get();
    assembler.includeDirectories = &request.includeDirectories;
    assembler.intermediateForMissingSource = request.intermediateForMissingSource;
    assembler.records = &result.diagnostics;
    result.succeeded = assembler.CompileFile(request.path) && assembler.Resolve();
    result.cellCount = assembler.cellCount;
    if (!assembler.parsed) result.debugMap.reset();
  } catch (const std::bad_alloc&) {
    // The operations catch what their own containers throw; this is for
    // whatever else runs out (the diagnostics' texts, say): the compile
    // fails, the front end goes on. The objects of the compile are released
    // on the way here, and its intermediate file takes its name.
    result.succeeded = false;
    result.debugMap.reset();
    if (request.output.messages != nullptr) {
      std::fputs("*** ERROR, out of memory", request.output.messages);
    } else if (request.output.diagnostics != nullptr) {
      // A front end without the console messages still hears of it.
      std::fputs("error: out of memory\n", request.output.diagnostics);
    }
    try {
      DiagnosticRecord record;
      record.rule = "out-of-memory";
      record.message = "out of memory";
      result.diagnostics.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
      // The records stay as they were.
    }
  }
  return result;
}
