#ifndef VELDRIN_FOUNDATION_STANDARD_OUTPUT_H_
#define VELDRIN_FOUNDATION_STANDARD_OUTPUT_H_

// Opens each of the descriptors 0, 1 and 2 that is closed on /dev/null, for
// every executable to call first thing. Otherwise the first file opened
// later would take the free number, and console output or diagnostics would
// be written into it. Returns false when one cannot be opened.
bool OpenClosedStandardDescriptors();

// Flushes and closes standard output at exit. Returns true when everything
// written to it arrived; otherwise prints "<program>: error writing standard
// output: <reason>\n" on standard error and returns false, so that a full
// disk or a closed pipe is not taken for success.
bool CloseStandardOutput(const char* program);

#endif  // VELDRIN_FOUNDATION_STANDARD_OUTPUT_H_
