#include "playground/output_capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

OutputCapture::~OutputCapture() {
  if (saved_ >= 0) {
    std::string ignored;
    End(&ignored);
  }
  if (scratch_ >= 0) {
    close(scratch_);
    unlink(scratchPath_.c_str());
  }
}

bool OutputCapture::Begin() {
  if (saved_ >= 0) return true;
  if (scratch_ < 0) {
    // A named file, opened without O_EXCL: the WebAssembly runtime carries
    // dup2 out by opening the file's path again.
    char path[] = "/tmp/veldrin-capture-XXXXXX";
    const int made = mkstemp(path);
    if (made < 0) return false;
    close(made);
    scratch_ = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (scratch_ < 0) {
      unlink(path);
      return false;
    }
    scratchPath_ = path;
  }
  std::fflush(nullptr);
  saved_ = dup(descriptor_);
  if (saved_ < 0) return false;
  if (dup2(scratch_, descriptor_) < 0) {
    close(saved_);
    saved_ = -1;
    return false;
  }
  return true;
}

void OutputCapture::End(std::string* text) {
  if (saved_ < 0) return;
  std::fflush(nullptr);
  dup2(saved_, descriptor_);
  close(saved_);
  saved_ = -1;

  // The scratch file is read back and emptied, so that it never holds more
  // than one call's output.
  const off_t size = lseek(scratch_, 0, SEEK_END);
  if (size > 0) {
    const size_t old = text->size();
    text->resize(old + static_cast<size_t>(size));
    size_t got = 0;
    while (got < static_cast<size_t>(size)) {
      const ssize_t n = pread(scratch_, text->data() + old + got, static_cast<size_t>(size) - got,
                              static_cast<off_t>(got));
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    text->resize(old + got);
  }
  if (ftruncate(scratch_, 0) != 0 || lseek(scratch_, 0, SEEK_SET) != 0) {
    // A file not emptied would repeat this output next time; start afresh.
    close(scratch_);
    unlink(scratchPath_.c_str());
    scratch_ = -1;
  }
}
