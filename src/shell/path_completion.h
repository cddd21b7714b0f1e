#ifndef VELDRIN_SHELL_PATH_COMPLETION_H_
#define VELDRIN_SHELL_PATH_COMPLETION_H_

#include <string>
#include <string_view>
#include <vector>

// The paths that complete `typed`, the start of a path as the user typed it.
// The directory is `typed` up to its last '/' (the current directory when it
// has none); each of its entries whose name begins with the rest of `typed`
// gives that directory part followed by the name, and a '/' after the name of
// a directory. Names beginning with '.' come only when the rest does, and "."
// and ".." never. Sorted; empty when nothing matches or the directory cannot
// be read. The path is taken literally: no "~" or variable is expanded, as the
// compile command expands none.
std::vector<std::string> PathCompletions(std::string_view typed);

// The longest text that every one of `texts` begins with.
std::string CommonPrefix(const std::vector<std::string>& texts);

#endif  // VELDRIN_SHELL_PATH_COMPLETION_H_
