/*
 * Implements the system side of the file-system seam. DataFile reads and writes a descriptor at
 * explicit offsets, optionally through a shared writable mapping, and tries a non-blocking write
 * lock on byte 0. LockByteZero turns that single try into a wait bounded by a settable timeout.
 * RealFiles maps the seam's open, rename, remove and link onto system calls, and RealFileSystem
 * hands out one shared instance.
 */
#include "platform/data_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/whole_file.h"

namespace platform {

namespace {
// Read by LockByteZero at the start of each wait, so a change affects every later wait.
int lock_wait_ms = kDefaultLockWaitMs;

// Open-file-description locks belong to the open file, not to the process, so two DataFile objects
// in one process on the same file exclude each other; F_OFD_SETLK returns at once instead of
// blocking.
bool ByteZeroLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}
}  // namespace

int LockWait() {
  return lock_wait_ms;
}
void SetLockWait(int milliseconds) {
  lock_wait_ms = milliseconds;
}

bool DataFile::Open(const std::string& path) {
  Close();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // A descriptor that is not a regular file is closed and reported as EISDIR, whatever its type.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;
    return false;
  }
  fd_ = fd;
  return true;
}

bool DataFile::Create(const std::string& path, unsigned mode) {
  Close();
  // O_EXCL makes creation fail with EEXIST when the path already exists.
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
  return fd_ >= 0;
}

void DataFile::Close() {
  Unmap();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void DataFile::Unmap() {
  if (map_ != nullptr) ::munmap(map_, static_cast<std::size_t>(mapSize_));
  map_ = nullptr;
  mapSize_ = 0;
}

bool DataFile::MapForWriting(std::uint64_t size) {
  Unmap();
  // The space is reserved first: a store into a page the file system could
  // not find room for would end the process (SIGBUS) instead of failing.
  if (const int error = ::posix_fallocate(fd_, 0, static_cast<off_t>(size)); error != 0) {
    // posix_fallocate returns its error number instead of setting errno, so the number is copied
    // into errno.
    errno = error;
    return false;
  }
  void* map = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED,
                     fd_, 0);
  if (map == MAP_FAILED) return false;
  map_ = static_cast<char*>(map);
  mapSize_ = size;
  return true;
}

bool DataFile::ReadAt(std::uint64_t offset, void* out, std::size_t n) const {
  auto* p = static_cast<char*>(out);
  while (n > 0) {
    ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool DataFile::WriteAt(std::uint64_t offset, const void* data, std::size_t n) {
  // The bound is written as n <= mapSize_ - offset so that offset + n cannot overflow. Example:
  // with a 4096-byte mapping and offset 4000, 96 bytes go through memcpy and 97 go through
  // WriteAllAt.
  if (map_ != nullptr && offset <= mapSize_ && n <= mapSize_ - offset) {
    std::memcpy(map_ + offset, data, n);
    return true;
  }
  return WriteAllAt(fd_, data, n, offset);
}

bool DataFile::Size(std::uint64_t* size) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) return false;
  *size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool DataFile::Truncate(std::uint64_t size) {
  // A mapped page past the new end could no longer be stored into.
  if (size < mapSize_) Unmap();
  return ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool DataFile::Sync() {
  return ::fdatasync(fd_) == 0;
}

bool DataFile::TryLockByteZero() {
  return ByteZeroLock(fd_, F_WRLCK);
}

void DataFile::UnlockByteZero() {
  if (fd_ >= 0) ByteZeroLock(fd_, F_UNLCK);
}

bool File::MapForWriting(std::uint64_t /*size*/) {
  errno = ENOTSUP;
  return false;
}

bool LockByteZero(File& f) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lock_wait_ms);
  for (;;) {
    if (f.TryLockByteZero()) return true;
    // Only a lock held elsewhere (EAGAIN or EACCES) or an interrupt is worth retrying.
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    // Retries every 100 ms until the deadline. The default of 30000 ms allows about 300 tries, and
    // a wait of 0 gives exactly one.
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool FileSystem::SyncFileSystems(const std::vector<std::string>& dirs) {
  std::vector<dev_t> synced;
  for (const std::string& dir : dirs) {
    // An empty name stands for the current directory.
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    // syncfs runs once per device, so two directories on the same file system lead to a single
    // call.
    if (ok && std::find(synced.begin(), synced.end(), st.st_dev) == synced.end()) {
      ok = ::syncfs(fd) == 0;
      if (ok) synced.push_back(st.st_dev);
    }
    // errno is saved before close, which could change it.
    const int error = errno;
    ::close(fd);
    if (!ok) {
      errno = error;
      return false;
    }
  }
  return true;
}

namespace {

class RealFiles : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode how, unsigned mode) override {
    auto f = std::make_unique<DataFile>();
    const bool ok = how == OpenMode::CreateNew ? f->Create(path, mode) : f->Open(path);
    if (!ok) return nullptr;
    return f;
  }
  bool Rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  bool Remove(const std::string& path) override { return ::unlink(path.c_str()) == 0; }
  bool Link(const std::string& existing, const std::string& new_name) override {
    return ::link(existing.c_str(), new_name.c_str()) == 0;
  }
};

}  // namespace

FileSystem& RealFileSystem() {
  static RealFiles files;
  return files;
}

std::unique_ptr<File> CreateAnew(FileSystem& fs, const std::string& path, unsigned mode) {
  std::unique_ptr<File> file = fs.Open(path, OpenMode::CreateNew, mode);
  // An existing file is removed and creation is tried once more; any other failure, or a second
  // failure, returns null.
  if (!file && errno == EEXIST && fs.Remove(path)) file = fs.Open(path, OpenMode::CreateNew, mode);
  return file;
}

bool MakeDirectories(const std::string& path) {
  const std::string dir = WithoutTrailingSeparator(path);
  if (dir.empty() || IsDirectory(dir)) return true;
  const auto sep = LastSeparator(dir);
  // The check sep > 0 keeps a path such as /a from recursing into an empty parent. Example: a/b/c
  // creates a, then a/b, then a/b/c.
  if (sep != std::string::npos && sep > 0 && !MakeDirectories(dir.substr(0, sep))) return false;
  return MakeDirectory(dir) && IsDirectory(dir);
}

}  // namespace platform
