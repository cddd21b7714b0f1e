#ifndef VELDRIN_FOUNDATION_STANDARD_OUTPUT_H_
#define VELDRIN_FOUNDATION_STANDARD_OUTPUT_H_

// Flushes and closes standard output at exit. Returns true when everything
// written to it arrived; otherwise prints "<program>: error writing standard
// output: <reason>\n" on standard error and returns false, so that a full
// disk or a closed pipe is not taken for success.
bool CloseStandardOutput(const char* program);

#endif  // VELDRIN_FOUNDATION_STANDARD_OUTPUT_H_
