#include "fuzz_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace fuzz {
namespace {

bool outputKept = false;
int savedOutput = -1;

}  // namespace

void Initialize() {
  // VELDRIN_FUZZ_OUTPUT=1 keeps the output, for looking at a reproducer.
  const char* keep = std::getenv("VELDRIN_FUZZ_OUTPUT");
  outputKept = keep != nullptr && keep[0] == '1';
  if (outputKept) return;
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
  // The monitor writes its diagnostics to the stream stderr names; unbuffered
  // and read by nobody, they would cost a system call each. libFuzzer and the
  // sanitizers keep the real standard error: they write to the descriptor,
  // or to the stream they took at start-up.
  if (FILE* null = std::fopen("/dev/null", "w")) stderr = null;
}

void BeginSilence() {
  if (!outputKept) return;
  std::fflush(stdout);
  savedOutput = dup(STDOUT_FILENO);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, STDOUT_FILENO);
  close(null);
}

void EndSilence() {
  if (!outputKept) return;
  std::fflush(stdout);
  dup2(savedOutput, STDOUT_FILENO);
  close(savedOutput);
}

std::vector<std::string_view> Split(const uint8_t* data, size_t size, size_t parts) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> split;
  while (split.size() + 1 < parts) {
    const size_t at = rest.find(kSeparator);
    if (at == std::string_view::npos) break;
    split.push_back(rest.substr(0, at));
    rest.remove_prefix(at + kSeparator.size());
  }
  split.push_back(rest);
  split.resize(parts);
  return split;
}

}  // namespace fuzz
