#include "protocol/stdio_arguments.h"

#include <cstdio>
#include <cstring>

int StdioArguments(int argc, char** argv, const char* name, const char* usage) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--stdio") == 0) continue;
    if (std::strcmp(argv[i], "--help") == 0) {
      std::fputs(usage, stdout);
      return 0;
    }
    std::fprintf(stderr, "%s: unknown argument '%s'\n", name, argv[i]);
    return 64;
  }
  return -1;
}
