// Another process holding the byte-0 write lock of a file (a POSIX lock, as
// other Squish and JAM writers take it), for tests of what our writers do
// while it is held.
#pragma once

#include <sys/types.h>

#include <string>

class ByteZeroLockHolder {
 public:
  // Returns once the child holds the lock (or has failed to open the file).
  explicit ByteZeroLockHolder(const std::string& path);
  ~ByteZeroLockHolder() { Release(); }
  ByteZeroLockHolder(const ByteZeroLockHolder&) = delete;
  ByteZeroLockHolder& operator=(const ByteZeroLockHolder&) = delete;

  bool Holding() const { return holding_; }
  // Ends the child, which releases the lock.
  void Release();

 private:
  pid_t child_ = -1;
  bool holding_ = false;
};
