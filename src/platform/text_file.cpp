/*
 * Wraps C stdio and POSIX calls for opening, writing and reading text files. OpenRegularFile opens
 * the descriptor non-blocking so that a FIFO cannot stall the open, lets KeepRegularFile check its
 * type, and only then wraps it in a stream with fdopen. TextGets and ReadTextLine read with getc
 * and fold a CR LF pair into one line end, pushing back whatever else follows a CR.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace platform {

FilePtr OpenFile(const std::string& path, const char* mode) {
  return FilePtr(std::fopen(path.c_str(), mode));
}

FilePtr OpenScratchFile() {
  return FilePtr(std::tmpfile());
}

int WriteAndClose(FilePtr file, std::string_view bytes) {
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  // A short fwrite need not set errno, so EIO is used then and a failure never returns 0.
  int error = written ? 0 : (errno != 0 ? errno : EIO);
  // release hands the stream to fclose, so FileCloser does not close it a second time; a close
  // error counts only when the write itself succeeded.
  if (std::fclose(file.release()) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return error;
}

bool KeepRegularFile(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return false;
  }
  int flags = ::fcntl(fd, F_GETFL);
  // Clears the O_NONBLOCK that the open set, so later reads of the stream block normally.
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

FilePtr OpenRegularFile(const std::string& path, const char* mode, bool* not_regular) {
  if (not_regular) *not_regular = false;
  const bool update = std::strchr(mode, '+') != nullptr;
  int fd = ::open(path.c_str(), (update ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!KeepRegularFile(fd)) {
    // Saved first because close may overwrite errno.
    int err = errno;
    ::close(fd);
    if (not_regular) *not_regular = err == EINVAL;
    errno = err;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, mode);
  if (f == nullptr) {
    int err = errno;
    ::close(fd);
    errno = err;
  }
  return FilePtr(f);
}

char* TextGets(char* buf, int size, std::FILE* f) {
  if (size <= 0) return nullptr;
  int n = 0;
  while (n < size - 1) {
    int c = std::getc(f);
    if (c == EOF) break;
    if (c == '\r') {
      int next = std::getc(f);
      if (next == '\n') {
        c = '\n';
      } else if (next != EOF) {
        std::ungetc(next, f);
      }
    }
    buf[n++] = static_cast<char>(c);
    if (c == '\n') break;
  }
  // Also reached with size 1, which reads nothing and returns nullptr even before the end of the
  // file.
  if (n == 0) return nullptr;
  buf[n] = '\0';
  return buf;
}

bool ReadTextLine(std::FILE* f, std::string& line) {
  line.clear();
  int c = std::getc(f);
  // A file ending in "\n" gives false on the next call, while a last line without a line end, such
  // as "abc", still returns true.
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (c == '\r') {
      int next = std::getc(f);
      if (next == '\n') break;
      if (next != EOF) std::ungetc(next, f);
    }
    line.push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  return true;
}

}  // namespace platform
