#ifndef VELDRIN_ASSEMBLER_INCLUDE_SEARCH_H_
#define VELDRIN_ASSEMBLER_INCLUDE_SEARCH_H_

#include <string>
#include <vector>

// The environment variable that lists directories to search for includes,
// separated by ':'. The monitor searches beyond its working directory only
// when it is set.
inline constexpr char kIncludePathVariable[] = "VELDRIN_INCLUDE_PATH";

// The directories that an include is looked for in after the working
// directory (CompileRequest::includeDirectories): `first` in order, then each
// directory of VELDRIN_INCLUDE_PATH (empty parts skipped), then the installed
// library's directory (InstalledLibraryDirectory) when there is one.
std::vector<std::string> IncludeSearchList(const std::vector<std::string>& first);

// The directory that holds the installed library as lib/: share/veldrin
// where the running program's bin/ directory has it beside, so that an
// installation moved or made with another prefix finds its own; else the
// directory the build installs it into; empty in a build without one.
std::string InstalledLibraryDirectory();

#endif  // VELDRIN_ASSEMBLER_INCLUDE_SEARCH_H_
