/*
 * Implements the platform file helpers on POSIX and Linux calls: stat tests, access checks whose
 * error text names a refusing file's owner, copying, exclusive and all-at-once creation,
 * identities, locks, renames, listings and path comparison. Most functions are independent
 * wrappers that return false or an errno. A few share helpers: WriteAccessError under
 * CanWriteFile, OwnerOfRefusingFile under both error texts, and IdentityFromStat under both
 * identify calls. CreateExclusiveWhole first tries an unnamed O_TMPFILE linked into place, then
 * falls back to CreateExclusive plus WriteAndClose.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/path.h"
#include "platform/text_file.h"
#include "platform/whole_file.h"

namespace platform {

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether this process may write the file, or create it in its directory.
bool CanWriteFile(const std::string& path) {
  return WriteAccessError(path) == 0;
}

// An existing file is judged by its own write permission. Only ENOENT moves the test to the
// parent, which needs write and search (X_OK) to add a name. Examples: a missing "a/b.txt" checks
// "a", "b.txt" checks ".", and "/b" checks "/" because its separator sits at 0.
int WriteAccessError(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
  if (errno != ENOENT) return errno;
  const std::string::size_type last = LastSeparator(path);
  const std::string dir = last == std::string::npos ? "." : last == 0 ? "/" : path.substr(0, last);
  return ::access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

namespace {

// Whose the file is, when it exists but refuses this process: the sysop's
// usual fix is the owner (a file made by a run as root). Empty otherwise.
std::string OwnerOfRefusingFile(const std::string& path, int error) {
  // Only permission errors get the owner text. Any other error, or a path that cannot be stat'ed,
  // gives empty. Ids without a passwd or group entry fall back to their numbers, e.g. "owned by
  // user '1001', ...".
  struct stat st;
  if (path.empty() || (error != EACCES && error != EPERM) || ::stat(path.c_str(), &st) != 0)
    return std::string();
  const struct passwd* user = ::getpwuid(st.st_uid);
  const struct group* group = ::getgrgid(st.st_gid);
  return "owned by user '" + (user ? std::string(user->pw_name) : std::to_string(st.st_uid)) +
         "', group '" + (group ? std::string(group->gr_name) : std::to_string(st.st_gid)) + "'";
}

}  // namespace

std::string FailureReason(const std::string& path, int error) {
  if (error == 0) return std::string();
  const std::string owner = OwnerOfRefusingFile(path, error);
  return std::string(": ") + std::strerror(error) + (owner.empty() ? "" : " (" + owner + ")");
}

std::string ErrnoText(int error, const std::string& path) {
  // Unlike FailureReason, an error of 0 still yields its number and strerror text.
  const std::string owner = OwnerOfRefusingFile(path, error);
  return std::to_string(error) + " (" + std::strerror(error) + (owner.empty() ? "" : ", " + owner) +
         ")";
}

bool CopyFileReplace(const std::string& destination, const std::string& source) {
  // Only a regular file: a FIFO would block the copy and a device such as
  // /dev/zero would never end it.
  int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st;
  // Because of O_NONBLOCK, open returns at once even on a FIFO with no writer. The copy goes on
  // only when KeepRegularFile accepts the descriptor, and fstat supplies the times restored
  // afterwards.
  if (!KeepRegularFile(in) || ::fstat(in, &st) != 0) {
    ::close(in);
    return false;
  }
  // O_TRUNC empties an existing destination at once, so a later failure leaves it partly written
  // while the result is false.
  int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    ssize_t done = 0;
    // write may accept fewer bytes than asked. The inner loop writes the rest, and EINTR repeats
    // the same remainder.
    while (done < n) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // A close error on the written file can carry a delayed write failure, so it fails the copy too.
  if (::close(out) != 0) ok = false;
  if (ok) {
    // Keep the original's modification time, as a file copy does.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, destination.c_str(), times, 0);
  }
  return ok;
}

int CreateExclusive(const std::string& path) {
  // Mode 0666 is reduced by the umask. The descriptor is write-only and lacks O_CLOEXEC.
  return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
}

namespace {

// Writes bytes to fd and closes it; 0 or the errno of the failed step.
int WriteAndClose(int fd, std::string_view bytes) {
  // A write failure that leaves errno at 0 becomes EIO, so a failure is never reported as 0. A
  // close error counts only when the write succeeded, so the first cause is kept.
  int error = WriteAll(fd, bytes.data(), bytes.size()) ? 0 : (errno != 0 ? errno : EIO);
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

// The unnamed file of the directory of path, or -1 with errno set.
int OpenUnnamedBeside(const std::string& path) {
  const std::string::size_type sep = LastSeparator(path);
  // The directory keeps its trailing separator ("a/b" opens "a/", "/x" opens "/"), and a bare name
  // opens ".".
  const std::string dir = sep == std::string::npos ? "." : path.substr(0, sep + 1);
  return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

}  // namespace

int CreateExclusiveWhole(const std::string& path, std::string_view bytes) {
  const int unnamed = OpenUnnamedBeside(path);
  if (unnamed >= 0) {
    if (!WriteAll(unnamed, bytes.data(), bytes.size())) {
      // Closing the unnamed file discards it, since no name refers to it.
      const int error = errno != 0 ? errno : EIO;
      ::close(unnamed);
      return error;
    }
    // Naming the unnamed file through /proc needs no privilege; the link
    // fails with EEXIST where the name is taken, as an exclusive create does.
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    const bool named = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(),
                                AT_SYMLINK_FOLLOW) == 0;
    // Success returns 0, and any link error such as EEXIST is returned as is. Only ENOENT with no
    // /proc/self/fd falls through to the plain create.
    const int error = named ? 0 : errno;
    ::close(unnamed);
    // Without /proc the file is made the plain way below.
    if (named || error != ENOENT || !FileExists("/proc/self/fd")) return error;
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    // Any open error other than EOPNOTSUPP, EISDIR or EINVAL, the three taken as no unnamed-file
    // support, is final.
    return errno;
  }
  const int fd = CreateExclusive(path);
  if (fd < 0) return errno;
  const int error = WriteAndClose(fd, bytes);
  // A failed write or close removes the half-made name before its errno is returned.
  if (error != 0) std::remove(path.c_str());
  return error;
}

// Only the last part counts, and either separator splits it: "a/.b" and "a\.b" are hidden, ".a/b"
// is not. A path ending in a separator has an empty last part and is not hidden.
bool IsHiddenName(const std::string& path) {
  auto sep = LastSeparator(path);
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  return !name.empty() && name[0] == '.';
}

bool FileModTime(const std::string& path, std::time_t* mtime) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *mtime = st.st_mtime;
  return true;
}

bool FileSize(const std::string& path, long long* size) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *size = static_cast<long long>(st.st_size);
  return true;
}

bool ExamineOpenFile(std::FILE* f, OpenFileState* state) {
  struct stat st;
  if (::fstat(fileno(f), &st) != 0) return false;
  state->size = static_cast<long long>(st.st_size);
  state->mtime = st.st_mtime;
  return true;
}

void IdentityFromStat(const struct ::stat& st, FileIdentity* id) {
  id->device = static_cast<unsigned long long>(st.st_dev);
  id->inode = static_cast<unsigned long long>(st.st_ino);
  // mode keeps only the permission, setuid, setgid and sticky bits (0100644 becomes 0644). st_mode
  // also keeps the type bits that IsDirectory and IsRegular test.
  id->mode = static_cast<unsigned>(st.st_mode & 07777);
  id->st_mode = static_cast<unsigned>(st.st_mode);
  id->size = static_cast<long long>(st.st_size);
  id->change_sec = static_cast<long long>(st.st_ctim.tv_sec);
  id->change_nsec = static_cast<long>(st.st_ctim.tv_nsec);
}

bool FileIdentity::IsDirectory() const {
  return S_ISDIR(static_cast<mode_t>(st_mode));
}

bool FileIdentity::IsRegular() const {
  return S_ISREG(static_cast<mode_t>(st_mode));
}

bool IdentifyOpenFile(std::FILE* f, FileIdentity* id) {
  struct stat st;
  if (::fstat(fileno(f), &st) != 0) return false;
  IdentityFromStat(st, id);
  return true;
}

bool IdentifyFile(const std::string& path, FileIdentity* id) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  IdentityFromStat(st, id);
  return true;
}

bool SetFileMode(const std::string& path, unsigned mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

bool LockedByAnotherProcess(std::FILE* f) {
  const int fd = fileno(f);
  struct flock probe = {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 0;  // the whole file
  // F_GETLK reports a conflicting POSIX lock on any byte. A read probe conflicts only with a write
  // lock, and this process's own locks never conflict, so only other processes' locks are found.
  if (::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) return true;
  // A shared flock is refused only while someone holds an exclusive one.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

bool CanWriteExistingFile(const std::string& path) {
  return ::access(path.c_str(), W_OK) == 0;
}

bool RemoveFile(const std::string& path) {
  return std::remove(path.c_str()) == 0;
}

bool UnlinkName(const char* path) {
  return ::unlink(path) == 0;
}

bool AppendInSignal(const char* path, const char* text, std::size_t length) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  // The file is closed even after a short write, and either failure makes the result false.
  const bool written = WriteAll(fd, text, length);
  return ::close(fd) == 0 && written;
}

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS is taken as no support for the flag or the call. Any other error, such as
  // EEXIST, is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a second name made exclusively, then
  // the first one removed.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  if (::unlink(from.c_str()) != 0) {
    const int error = errno;
    ::unlink(to.c_str());
    errno = error;
    return false;
  }
  return true;
}

bool RenameFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

bool SetFileTimes(const std::string& path, std::time_t atime, std::time_t mtime) {
  // Whole seconds only: both nanosecond fields are zero, so sub-second parts of the times are
  // lost.
  struct timespec times[2];
  times[0].tv_sec = atime;
  times[0].tv_nsec = 0;
  times[1].tv_sec = mtime;
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool ListDirectory(const std::string& dir, std::vector<std::string>* names) {
  // The vector is cleared first, so it is empty after a failed open. An empty dir lists the
  // current directory.
  names->clear();
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    names->push_back(std::move(name));
  }
  ::closedir(d);
  return true;
}

bool MakeDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  // EEXIST counts only when what exists is a directory, so a regular file of that name gives
  // false.
  return errno == EEXIST && IsDirectory(path);
}

namespace {
// The absolute, lexically normal form of a path, without a trailing
// separator; the path itself when it has none.
std::string NormalPath(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(path, ec);
  // When absolute fails, the path is normalized as given. The trailing "/" trimming keeps a lone
  // "/".
  if (ec) p = path;
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}
}  // namespace

bool SameDirectory(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  // Two existing paths compare by device and inode, so links and different spellings still match.
  // If either stat fails, the normalized texts decide.
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return NormalPath(a) == NormalPath(b);
}

bool IsInsideDirectory(const std::string& path, const std::string& dir) {
  if (path.empty() || dir.empty()) return false;
  std::error_code ec;
  // Symbolic links and ".." resolved, for the parts that exist.
  std::string inner = std::filesystem::weakly_canonical(path, ec).string();
  if (ec) return false;
  std::string outer = std::filesystem::weakly_canonical(dir, ec).string();
  if (ec) return false;
  while (outer.size() > 1 && outer.back() == '/') outer.pop_back();
  // outer ends in exactly one "/", so "/srv/ab" is not inside "/srv/a". inner must be strictly
  // longer, so the directory itself is not inside. Example: dir "/srv/a/" and path "/srv/a/x"
  // gives true.
  if (outer != "/") outer += '/';
  return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0;
}

bool UpdateLockedFile(const std::string& path,
                      const std::function<std::string(const std::string&)>& update) {
  // The file is created if missing and read whole under LOCK_EX, which is retried on EINTR. A
  // failed lock skips the update, but the file is still closed.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  int rc;
  while ((rc = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
  }
  bool ok = rc == 0;
  std::string old;
  char buf[256];
  while (ok) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    old.append(buf, static_cast<std::size_t>(n));
  }
  if (ok) {
    const std::string next = update(old);
    std::size_t done = 0;
    while (ok && done < next.size()) {
      // pwrite from offset 0 rewrites in place, whatever read position the read loop left.
      // ftruncate then cuts old bytes past the new length: old 10 bytes, new 4, leaves 4.
      const ssize_t n =
          ::pwrite(fd, next.data() + done, next.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      // A zero-byte write counts as failure, so the loop cannot spin.
      if (n <= 0)
        ok = false;
      else
        done += static_cast<std::size_t>(n);
    }
    if (ok && ::ftruncate(fd, static_cast<off_t>(next.size())) != 0) ok = false;
  }
  if (::close(fd) != 0) ok = false;  // also releases the lock
  return ok;
}

DirectoryLock::DirectoryLock(const std::string& dir) {
  // An empty dir locks the current directory. On failure fd_ stays -1, so Held is false, and the
  // errno of open or flock is kept across the close.
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return;
  }
  fd_ = fd;
}

DirectoryLock::~DirectoryLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace platform
