// A source, one file that it can include and a few environment variables,
// all taken from the input, through the preprocessor.
//
// Input: SOURCE ~~~ INCLUDED ~~~ ENVIRONMENT (the separator is fuzz::kSeparator).
// The source is the file "src", the included file is "inc" (reached by
// "##<inc"), and each line NAME=VALUE of the environment part sets a variable
// for the conditions; at most kSlots of them, each cut to kSlotSize - 1
// characters.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "fuzz_support.h"
#include "preprocessor/preprocessor.h"

namespace {

// The variables live in fixed strings that stand in the environment from the
// start (putenv keeps the pointer), so setting them per input neither
// allocates nor grows the environment. A slot whose string holds no '=' is
// no variable.
constexpr int kSlots = 4;
constexpr size_t kSlotSize = 128;
char slots[kSlots][kSlotSize];

void SetVariables(std::string_view lines) {
  for (char* slot : slots) {
    slot[0] = '\0';
    const size_t end = lines.find('\n');
    const std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    if (line.find('=') == std::string_view::npos) continue;
    const size_t length = std::min(line.size(), kSlotSize - 1);
    std::memcpy(slot, line.data(), length);
    slot[length] = '\0';
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::Initialize();
  for (int i = 0; i < kSlots; ++i) {
    std::snprintf(slots[i], kSlotSize, "VELDRIN_FUZZ_SLOT%d=", i);
    putenv(slots[i]);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto parts = fuzz::Split(data, size, 3);
  fuzz::ResetFiles();
  fuzz::SetFile("src", parts[0]);
  fuzz::SetFile("inc", parts[1]);
  SetVariables(parts[2]);
  {
    // The messages go to the silenced standard output; the located
    // diagnostics are not written (the monitor target covers them), as
    // composing them would cost more than the preprocessing of most inputs.
    Diagnostics diagnostics(CompileOutput{stdout, nullptr});
    Preprocessor preprocessor(&diagnostics);
    preprocessor.Preprocess("src", "out");
  }
  SetVariables({});
  return 0;
}
