#include "runner/stdin_source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool Fail(FILE* errors, const char* what, const std::string& path) {
  std::fprintf(errors, "veldrin-run: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  return false;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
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
  if (mkdtemp(name.data()) == nullptr) {
    return Fail(errors, "cannot create a temporary directory from", pattern);
  }
  directory_ = name.data();
  const std::string path = directory_ + "/" + kName;

  // The directory is new and private, so the file cannot exist yet.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(errors, "cannot create", path);
  path_ = path;
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    const size_t got = std::fread(buffer, 1, sizeof buffer, input);
    if (got > 0 && !WriteAll(fd, buffer, got)) {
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
  if (!path_.empty()) {
    unlink(path_.c_str());
    unlink((path_ + ",opp").c_str());
  }
  rmdir(directory_.c_str());
  directory_.clear();
  path_.clear();
}
