#include "foundation/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

bool CloseStandardOutput(const char* program) {
  errno = 0;
  bool ok = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
  // A write error seen earlier may have left errno behind; keep the first one.
  int error = errno;
  if (std::fclose(stdout) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok) return true;
  if (error != 0) {
    std::fprintf(stderr, "%s: error writing standard output: %s\n", program, std::strerror(error));
  } else {
    std::fprintf(stderr, "%s: error writing standard output\n", program);
  }
  return false;
}
