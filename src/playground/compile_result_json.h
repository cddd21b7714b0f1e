#ifndef VELDRIN_PLAYGROUND_COMPILE_RESULT_JSON_H_
#define VELDRIN_PLAYGROUND_COMPILE_RESULT_JSON_H_

#include <string>

#include "assembler/compile.h"

// Writes `result` as one JSON object for the page, replacing what `json`
// held:
//   {"succeeded": BOOL, "cells": N,
//    "diagnostics": [{"severity", "rule", "location", "message",
//                     "related": [{"relation": "note"|"includedFrom",
//                                  "location", "message"}]}],
//    "debugMap": null | {"files": [PATH],
//                        "statements": [[FIRST_CELL, CELLS, FILE, LINE, COLUMN]],
//                        "labels": [{"name", "cell", "file", "line", "column"}]}}
// A location is null or {"path", "line", "column", "characterColumn"}, its
// columns 1-based (0: none) and `column` counted in bytes. FILE indexes
// "files" (-1: none). Text bytes that are not UTF-8 are written as U+FFFD,
// so that the whole is valid JSON.
void WriteCompileResultJson(const CompileResult& result, std::string* json);

#endif  // VELDRIN_PLAYGROUND_COMPILE_RESULT_JSON_H_
