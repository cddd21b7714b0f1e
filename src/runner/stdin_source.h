#ifndef VELDRIN_RUNNER_STDIN_SOURCE_H_
#define VELDRIN_RUNNER_STDIN_SOURCE_H_

#include <cstdio>
#include <string>

// A program read from standard input, kept as a file in a private temporary
// directory (mode 0700, under $TMPDIR or /tmp) so that it compiles like any
// other source; its intermediate file is written beside it. The directory
// and everything in it go when the object is destroyed, and, until then, when
// SIGINT, SIGTERM, SIGHUP or SIGPIPE ends the process. There is at most one at
// a time.
class StdinSource {
 public:
  StdinSource() = default;
  StdinSource(const StdinSource&) = delete;
  StdinSource& operator=(const StdinSource&) = delete;
  ~StdinSource();

  // Creates the directory and copies all of `input` into the source file.
  // Returns false after printing "veldrin-run: <reason>" on `errors`.
  bool Create(FILE* input, FILE* errors);

  // The source file's path; empty before Create succeeded.
  const std::string& path() const { return path_; }

  // Removes the source file, its intermediate file and the directory.
  void Remove();

  // The name that the source file has in the directory.
  static constexpr const char kName[] = "<stdin>";

 private:
  std::string directory_;
  std::string path_;
  // The source's intermediate file, which the compile writes beside it.
  std::string intermediate_;
};

#endif  // VELDRIN_RUNNER_STDIN_SOURCE_H_
