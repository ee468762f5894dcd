// What one write operation of an engine changed in its files, so that an
// operation that fails part way can put the files back as they were: every
// write and cut first keeps the bytes it replaces and the file's first size.
// Putting back is itself a series of writes; when those fail too (the disk
// is gone, the process is killed), the write order alone must leave the area
// sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system_seam.h"

namespace area {

class UndoLog {
 public:
  // Forgets what was kept: the operation is done.
  void Clear();
  bool WriteAt(platform::File& f, std::uint64_t offset, const void* data, std::size_t n);
  bool Truncate(platform::File& f, std::uint64_t size);
  // Writes the kept bytes back, newest first, and cuts every file to the
  // size it had; then Clear.
  void Rollback();

 private:
  struct Saved {
    platform::File* file;
    std::uint64_t offset;
    std::string bytes;
  };
  // The size f had before this operation first touched it; false when it
  // cannot be read.
  bool Remember(platform::File& f, std::uint64_t* now);

  std::vector<Saved> saved_;
  std::vector<std::pair<platform::File*, std::uint64_t>> sizes_;
};

}  // namespace area
