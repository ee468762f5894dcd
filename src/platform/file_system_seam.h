// The file-system seam of the writers: what a message-base engine or another
// writer does to its files, as one small interface. The program passes
// RealFileSystem(); a test passes a wrapper that makes a chosen write fail,
// to see what every stopping point of a write order leaves on disk (see
// tests/support/faulty_file_system.h).
//
// Only operations that write are meant to be counted by such a wrapper:
// Open with a creating mode, WriteAt, Truncate, MapForWriting (the file
// grows), Rename, Remove and Link.
// Reads, sizes, locks, Sync and SyncFileSystems change nothing another
// process could see.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One open file, read and written at explicit offsets. Every failing call
// leaves errno set.
class File {
 public:
  virtual ~File() = default;
  // Exactly n bytes at offset; false on a short read or an error.
  virtual bool ReadAt(std::uint64_t offset, void* out, std::size_t n) const = 0;
  // All n bytes at offset, going on after short writes.
  virtual bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) = 0;
  virtual bool Size(std::uint64_t* size) const = 0;
  virtual bool Truncate(std::uint64_t size) = 0;
  // The file's data on the disk (fdatasync).
  virtual bool Sync() = 0;
  // One try at the write lock on byte 0 (an open-file-description lock,
  // which other processes' POSIX locks respect); LockByteZero waits.
  virtual bool TryLockByteZero() = 0;
  virtual void UnlockByteZero() = 0;
  // From now on, a WriteAt that lies within the first size bytes is a
  // store into a shared memory mapping of the file: no system call, and the
  // bytes are in the file (the system's cache of it) once stored, so that
  // another process reads them and a kill of this one leaves them; a power
  // loss is covered by Sync or SyncFileSystems as before. The file is made
  // at least size bytes long, its space reserved (zeros). For a small file
  // written again and again, such as a journal. False with errno when the
  // file cannot be mapped: its writes then go on as before.
  virtual bool MapForWriting(std::uint64_t size);
};

enum class OpenMode {
  Existing,   // an existing regular file, for reading and writing
  CreateNew,  // a new file (O_CREAT|O_EXCL); EEXIST when the name is taken
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Null with errno when the file cannot be opened (or, with CreateNew,
  // created). mode: the permission bits of a new file, under the umask.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode how,
                                     unsigned mode = 0666) = 0;
  // Replaces to when it exists.
  virtual bool Rename(const std::string& from, const std::string& to) = 0;
  virtual bool Remove(const std::string& path) = 0;
  // A second name for existing; EEXIST when new_name is taken, so a link is
  // an exclusive way to give a finished file its final name.
  virtual bool Link(const std::string& existing, const std::string& new_name) = 0;
  // Brings everything written so far on the file systems that hold the
  // directories to the disk, file contents and names alike: one syncfs for
  // each file system among them, however many files were written there.
  // False with errno when a directory cannot be opened or a sync fails.
  virtual bool SyncFileSystems(const std::vector<std::string>& dirs);
};

// The system's files.
FileSystem& RealFileSystem();

// A new file under a temporary name that only one writer uses at a time:
// what an earlier writer left there when it was stopped is removed first
// (the name itself, never what a link there points at). Null with errno
// when it cannot be created.
std::unique_ptr<File> CreateAnew(FileSystem& fs, const std::string& path, unsigned mode = 0666);

// Takes the byte-0 lock of f, retried every 100 ms up to LockWait(); false
// when another process still holds it.
bool LockByteZero(File& f);

}  // namespace platform
