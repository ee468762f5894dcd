// A binary file read and written at explicit offsets, with the byte-0 write
// lock that message-base tools use to take turns (Squish .sqd, JAM .jhr):
// the system's File of the file-system seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system_seam.h"

namespace platform {

class DataFile : public File {
 public:
  DataFile() = default;
  ~DataFile() override { Close(); }
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  // Opens an existing regular file for reading and writing; false with errno.
  bool Open(const std::string& path);
  // Creates the file only when it does not exist (mode under the umask).
  bool Create(const std::string& path, unsigned mode);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Exactly n bytes at offset; false on a short read or an error.
  bool ReadAt(std::uint64_t offset, void* out, std::size_t n) const override;
  bool WriteAt(std::uint64_t offset, const void* data, std::size_t n) override;
  bool Size(std::uint64_t* size) const override;
  bool Truncate(std::uint64_t size) override;
  bool Sync() override;
  bool TryLockByteZero() override;
  void UnlockByteZero() override;
  bool MapForWriting(std::uint64_t size) override;

 private:
  void Unmap();

  int fd_ = -1;
  char* map_ = nullptr;  // the shared mapping of MapForWriting, if any
  std::uint64_t mapSize_ = 0;
};

// How long LockByteZero waits for another holder, in milliseconds.
constexpr int kDefaultLockWaitMs = 30000;
int LockWait();
void SetLockWait(int milliseconds);

// Creates every missing directory of path (which names a directory).
bool MakeDirectories(const std::string& path);

}  // namespace platform
