// The one seam to the file system for the operations the C library does not
// spell the same on every platform: copy with overwrite, exclusive creation,
// hidden names, times and directory listings.
#pragma once

#include <cstddef>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace platform {

bool FileExists(const std::string& path);
bool IsDirectory(const std::string& path);
bool IsRegularFile(const std::string& path);
// Whether this process may write the file, or create it when it does not
// exist yet (its directory is writable); nothing is created.
bool CanWriteFile(const std::string& path);
// The same test with its answer: 0, or the system's error for the file (or
// for its directory when the file does not exist yet).
int WriteAccessError(const std::string& path);

// Why a file could not be opened or written, for the end of an error line:
// ": " and the system's reason in words ("Permission denied"), and for a
// file that exists but refuses this process, whose it is
// (" (owned by user 'ftn', group 'ftn')"). Empty when error is 0.
std::string FailureReason(const std::string& path, int error);
// The same reason after the number, for lines that give the error's number:
// "13 (Permission denied, owned by user 'ftn', group 'ftn')". Without a
// path, the reason alone.
std::string ErrnoText(int error, const std::string& path = std::string());

// Copies the bytes of source over destination (replacing it). The copy is
// complete or the result is false.
bool CopyFileReplace(const std::string& destination, const std::string& source);

// Creates the file only when it does not exist yet (O_CREAT|O_EXCL).
// Returns the open descriptor, or -1 with errno set.
int CreateExclusive(const std::string& path);

// Creates the file only when it does not exist yet, holding bytes. The name
// appears only with the whole content (the bytes go into an unnamed file of
// the directory first), so a stop at any moment leaves the name absent or
// complete; where the file system has no unnamed files, the file is created
// and then written. 0 on success, otherwise the errno of the failed step
// (EEXIST: the name exists).
int CreateExclusiveWhole(const std::string& path, std::string_view bytes);

// A hidden file here is one whose name begins with ".".
bool IsHiddenName(const std::string& path);

// Modification time in seconds; false when the file cannot be examined.
bool FileModTime(const std::string& path, std::time_t* mtime);

// File size in bytes; false when the file cannot be examined.
bool FileSize(const std::string& path, long long* size);

// Size and modification time of an open file, for telling whether another
// program is still writing it.
struct OpenFileState {
  long long size = 0;
  std::time_t mtime = 0;
  bool operator==(const OpenFileState&) const = default;
};
// False with errno set when the file cannot be examined.
bool ExamineOpenFile(std::FILE* f, OpenFileState* state);

// Which file an open stream or a name is, its type and its permission bits:
// a file replaced or removed by another program under the same name is told
// from the one still open.
struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  unsigned mode = 0;       // the permission bits (07777)
  unsigned st_mode = 0;    // the type bits and the permission bits, as the system gives them
  long long size = 0;
  long long change_sec = 0;  // the status change time: a file written, renamed or linked anew
  long change_nsec = 0;
  bool SameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
  // The same file, unchanged since: a file removed and another made under
  // its name (even one given the freed inode) differs in its change time.
  bool SameVersion(const FileIdentity& other) const {
    return SameFile(other) && size == other.size && change_sec == other.change_sec &&
           change_nsec == other.change_nsec;
  }
  bool IsDirectory() const;
  bool IsRegular() const;
};
// False with errno set when the file cannot be examined.
bool IdentifyOpenFile(std::FILE* f, FileIdentity* id);
// What a stat of the file gave.
void IdentityFromStat(const struct ::stat& st, FileIdentity* id);
bool IdentifyFile(const std::string& path, FileIdentity* id);
// Sets the permission bits of a file; false with errno set.
bool SetFileMode(const std::string& path, unsigned mode);

// Another process holds a lock on the open file that keeps others from
// reading it: a write lock (fcntl) on any part of it, or an exclusive flock.
bool LockedByAnotherProcess(std::FILE* f);

// The file exists and this process may write it (access W_OK); a missing
// file is false, and nothing is created.
bool CanWriteExistingFile(const std::string& path);

// Removes the file at path, or the empty directory there, as the C
// library's remove does; false with errno set.
bool RemoveFile(const std::string& path);

// Removes the name path, never a directory; false with errno set. One
// unlink and nothing else, so it is async-signal-safe: the crash handler and
// the exit handlers remove the names they keep in fixed buffers with it.
bool UnlinkName(const char* path);

// Appends length bytes of text to the file at path, creating it (0666 under
// the creation mask) when it is missing; false when it cannot be opened or
// fully written. Async-signal-safe (open, write and close, nothing
// allocated): the crash handler writes its report with it.
bool AppendInSignal(const char* path, const char* text, std::size_t length);

// Renames from to to only when to does not exist (a symbolic link is
// renamed itself). False with errno set; EEXIST when to exists.
bool RenameNoReplace(const std::string& from, const std::string& to);

// Renames a file, replacing the target; false with errno set on failure.
bool RenameFile(const std::string& from, const std::string& to);
// Sets access and modification times; false with errno set on failure.
bool SetFileTimes(const std::string& path, std::time_t atime, std::time_t mtime);

// Names in a directory (without "." and ".."), in the order the system lists
// them. False when the directory cannot be opened.
bool ListDirectory(const std::string& dir, std::vector<std::string>* names);

// The two names denote one directory: the same file when both exist,
// otherwise the same absolute path once "." and ".." are resolved
// ("ap", "ap/" and "./ap" are one directory).
bool SameDirectory(const std::string& a, const std::string& b);

// The path names something below the directory (not the directory itself)
// once "..", "." and symbolic links are resolved.
bool IsInsideDirectory(const std::string& path, const std::string& dir);

// Creates one directory; existing directories are not an error.
bool MakeDirectory(const std::string& path);

// Replaces a small file's contents with update(old contents) while holding an
// exclusive lock on it (flock), so that processes doing the same take turns.
// A missing file is created (mode 0666 under the creation mask) and read as
// "". False when the file cannot be opened, locked, read or written.
bool UpdateLockedFile(const std::string& path,
                      const std::function<std::string(const std::string&)>& update);

// An exclusive lock (flock) on a directory while the object lives, so that
// processes that change the same names in it take turns. The lock goes with
// the process, so a killed holder never leaves it behind.
class DirectoryLock {
 public:
  explicit DirectoryLock(const std::string& dir);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  // False (with errno) when the directory could not be opened or locked.
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
