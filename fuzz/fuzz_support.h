// Shared by the fuzz targets: a private scratch directory holding every file
// that the library may open, quiet standard output, and the split of an input
// into the parts of a test case.

#ifndef VELDRIN_FUZZ_FUZZ_SUPPORT_H_
#define VELDRIN_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Separates the parts of an input (source, included file, environment, ...).
inline constexpr std::string_view kSeparator = "\n~~~\n";

// Makes the scratch directory, once per process (it is removed at exit), and
// sends standard output to /dev/null so that the monitor's output costs
// little (unless VELDRIN_FUZZ_OUTPUT is 1).
void Initialize();

// Writes `content` as the file `name` of the scratch directory.
void WriteScratchFile(const char* name, std::string_view content);

// Removes every file of the scratch directory.
void EmptyScratchDirectory();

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

// Stands in for fopen in the library of the fuzz targets. A name without '/'
// is opened in the scratch directory (the empty name stays empty and fails as
// it would); every other path fails as a file that cannot be opened.
extern "C" FILE* VeldrinFuzzOpen(const char* path, const char* mode);

#endif  // VELDRIN_FUZZ_FUZZ_SUPPORT_H_
