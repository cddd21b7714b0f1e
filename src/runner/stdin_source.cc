#include "runner/stdin_source.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "foundation/file_system.h"

namespace {

// What a signal that ends the process must remove while the files exist. A
// handler can reach nothing but static storage, so the paths are kept here.
constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
struct SignalCleanup {
  char directory[PATH_MAX];
  char source[PATH_MAX];
  char intermediate[PATH_MAX];
  struct sigaction previous[std::size(kCleanedSignals)];
};
SignalCleanup cleanup;
volatile std::sig_atomic_t cleanupArmed = 0;

void RemoveFilesAndResignal(int signal) {
  if (cleanupArmed) {
    unlink(cleanup.source);
    unlink(cleanup.intermediate);
    rmdir(cleanup.directory);
  }
  // The signal's own action, so that the caller sees how the process ended.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

bool CopyPath(char* to, const std::string& from) {
  if (from.size() >= PATH_MAX) return false;
  std::memcpy(to, from.c_str(), from.size() + 1);
  return true;
}

// Arms the handlers for `directory` and its two files; false when a path is
// too long to keep, and then no signal removes them.
void ArmCleanup(const std::string& directory, const std::string& source,
                const std::string& intermediate) {
  if (!CopyPath(cleanup.directory, directory) || !CopyPath(cleanup.source, source) ||
      !CopyPath(cleanup.intermediate, intermediate)) {
    return;
  }
  cleanupArmed = 1;
  struct sigaction action = {};
  action.sa_handler = RemoveFilesAndResignal;
  sigemptyset(&action.sa_mask);
  for (size_t k = 0; k < std::size(kCleanedSignals); ++k) {
    // A signal ignored from the start (a background job's SIGINT) stays so.
    sigaction(kCleanedSignals[k], nullptr, &cleanup.previous[k]);
    if (cleanup.previous[k].sa_handler != SIG_IGN) sigaction(kCleanedSignals[k], &action, nullptr);
  }
}

void DisarmCleanup() {
  if (!cleanupArmed) return;
  for (size_t k = 0; k < std::size(kCleanedSignals); ++k)
    sigaction(kCleanedSignals[k], &cleanup.previous[k], nullptr);
  cleanupArmed = 0;
}

bool Fail(FILE* errors, const char* what, const std::string& path) {
  std::fprintf(errors, "veldrin-run: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  return false;
}

}  // namespace

StdinSource::~StdinSource() {
  Remove();
}

bool StdinSource::Create(FILE* input, FILE* errors) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = base != nullptr && base[0] != '\0' ? base : "/tmp";
  pattern += "/veldrin-run.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // Every name is given its room before the directory exists: once it does,
  // nothing may fail to allocate before the names that remove it are known.
  std::string path;
  path.reserve(pattern.size() + sizeof kName + 1);
  intermediate_.reserve(path.capacity() + 4);
  directory_.reserve(pattern.size());
  path_.reserve(path.capacity());
  // Reading standard input may wait long, at a terminal for instance, and
  // Ctrl-C must not leave the directory behind. The signals wait until the
  // handlers know the directory, so none can come between its creation and
  // the arming.
  sigset_t cleaned;
  sigset_t previousMask;
  sigemptyset(&cleaned);
  for (const int signal : kCleanedSignals)
    sigaddset(&cleaned, signal);
  sigprocmask(SIG_BLOCK, &cleaned, &previousMask);
  if (mkdtemp(name.data()) == nullptr) {
    const int error = errno;
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    errno = error;
    return Fail(errors, "cannot create a temporary directory from", pattern);
  }
  directory_.assign(name.data());
  path.assign(directory_).append("/").append(kName);
  intermediate_.assign(path).append(",opp");
  ArmCleanup(directory_, path, intermediate_);
  sigprocmask(SIG_SETMASK, &previousMask, nullptr);

  // The directory is new and private, so the file cannot exist yet.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(errors, "cannot create", path);
  path_.assign(path);
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, input);
    if (got > 0 && !file_system::WriteAll(fd, buffer, got)) {
      ok = Fail(errors, "cannot write", path);
      break;
    }
    if (got < sizeof buffer) {
      if (std::ferror(input)) {
        ok = Fail(errors, "cannot read the program from", std::string("standard input"));
      }
      break;
    }
  }
  if (close(fd) != 0 && ok) ok = Fail(errors, "cannot write", path);
  return ok;
}

void StdinSource::Remove() {
  if (directory_.empty()) return;
  // Only names made when the directory was: nothing here allocates.
  if (!path_.empty()) unlink(path_.c_str());
  if (!intermediate_.empty()) unlink(intermediate_.c_str());
  rmdir(directory_.c_str());
  DisarmCleanup();
  directory_.clear();
  path_.clear();
  intermediate_.clear();
}
