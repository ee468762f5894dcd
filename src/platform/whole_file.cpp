#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/file_system.h"

namespace platform {

namespace {

// Closes the descriptor on every way out, keeping errno.
struct Descriptor {
  int fd;
  ~Descriptor() {
    const int err = errno;
    ::close(fd);
    errno = err;
  }
};

}  // namespace

ReadFileResult ReadRegularFile(const std::string& path, std::vector<char>& bytes,
                               FileIdentity* identity) {
  bytes.clear();
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; it
  // changes nothing for a regular file, so it is never cleared again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return ReadFileResult::OpenFailed;
  Descriptor closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return ReadFileResult::OpenFailed;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return ReadFileResult::NotRegular;
  }
  if (identity) IdentityFromStat(st, identity);
  // One byte more than the size: a read that comes back short is the end of
  // the file, so an unchanged file takes a single read. A file that grew
  // meanwhile is read on to its new end.
  std::size_t capacity = static_cast<std::size_t>(st.st_size) + 1;
  bytes.resize(capacity);
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, bytes.data() + got, capacity - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      bytes.clear();
      return ReadFileResult::ReadFailed;
    }
    got += static_cast<std::size_t>(n);
    if (n == 0 || got < capacity) break;
    capacity *= 2;
    bytes.resize(capacity);
  }
  bytes.resize(got);
  return ReadFileResult::Read;
}

long ReadFileStart(const std::string& path, char* buf, std::size_t size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  Descriptor closer{fd};
  ssize_t n;
  do {
    n = ::read(fd, buf, size);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

namespace {

// Goes on after short writes and interruptions; put(p, n, done) writes at
// most n bytes of p, done bytes of the whole being written before them.
template <class Put>
bool WriteInFull(const void* data, std::size_t size, Put put) {
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = put(p + done, size - done, done);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = ENOSPC;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, std::size_t size) {
  return WriteInFull(data, size,
                     [fd](const char* p, std::size_t n, std::size_t) { return ::write(fd, p, n); });
}

bool WriteAllAt(int fd, const void* data, std::size_t size, std::uint64_t offset) {
  return WriteInFull(data, size, [fd, offset](const char* p, std::size_t n, std::size_t done) {
    return ::pwrite(fd, p, n, static_cast<off_t>(offset + done));
  });
}

bool EndFileWith(const std::string& path, long long offset, const void* tail, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = WriteAllAt(fd, tail, size, static_cast<std::uint64_t>(offset));
  if (ok && ::ftruncate(fd, static_cast<off_t>(offset + static_cast<long long>(size))) != 0)
    ok = false;
  const int error = errno;
  ::close(fd);
  errno = error;
  return ok;
}

bool ReplaceWholeFile(const std::string& path, const std::string& temp,
                      const std::vector<std::string_view>& parts, Flush flush) {
  struct stat st;
  const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0666;
  // Created anew, never through a name that is there already: a link planted
  // under the temporary name must not redirect the write. A leftover of an
  // earlier process with our id is removed first (the link itself, never
  // what it points at).
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(temp.c_str(), flags, 0600);
  if (fd < 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0) fd = ::open(temp.c_str(), flags, 0600);
  if (fd < 0) return false;
  bool written = ::fchmod(fd, mode) == 0;
  for (std::string_view part : parts) {
    if (written) written = WriteAll(fd, part.data(), part.size());
  }
  if (written && flush == Flush::BeforeRename) written = ::fsync(fd) == 0;
  int reason = errno;
  if (::close(fd) != 0 && written) {
    written = false;
    reason = errno;
  }
  if (written) {
    if (::rename(temp.c_str(), path.c_str()) == 0) return true;
    reason = errno;
  }
  ::unlink(temp.c_str());
  errno = reason;
  return false;
}

}  // namespace platform
