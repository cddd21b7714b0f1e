// Shared by the fuzz targets: the files of an input, kept in memory, quiet
// standard output, and the split of an input into the parts of a test case.

#ifndef VELDRIN_FUZZ_FUZZ_SUPPORT_H_
#define VELDRIN_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace fuzz {

// Separates the parts of an input (source, included file, environment, ...).
inline constexpr std::string_view kSeparator = "\n~~~\n";

// Sends standard output, and the library's diagnostics on standard error, to
// /dev/null so that they cost little (unless VELDRIN_FUZZ_OUTPUT is 1).
void Initialize();

// The library of the fuzz targets reads and writes files in memory only
// (memory_file_system.cc). ResetFiles removes every file; SetFile adds the
// file `name` holding `content`, which must stay valid until the next reset.
void ResetFiles();
void SetFile(const char* name, std::string_view content);

// Splits `data` at each separator into at most `parts` parts; the last part
// takes the rest, separators included. Missing parts are empty.
std::vector<std::string_view> Split(const uint8_t* data, size_t size, size_t parts);

// Runs `action` with standard output sent to /dev/null, when it is kept.
void BeginSilence();
void EndSilence();
template <typename Action>
void Silently(Action action) {
  BeginSilence();
  action();
  EndSilence();
}

}  // namespace fuzz

#endif  // VELDRIN_FUZZ_FUZZ_SUPPORT_H_
