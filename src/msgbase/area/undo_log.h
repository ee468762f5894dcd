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
#include <vector>

#include "platform/file_system_seam.h"

namespace area {

class UndoLog {
 public:
  // Forgets what was kept: the operation is done.
  void Clear();
  bool WriteAt(platform::File& f, std::uint64_t offset, const void* data, std::size_t n);
  // The same, where the caller read the n bytes now at offset under the
  // lock of this operation (old): they are kept without reading them again,
  // and the file's size is not examined for them.
  bool WriteOver(platform::File& f, std::uint64_t offset, const void* data, const void* old,
                 std::size_t n);
  bool Truncate(platform::File& f, std::uint64_t size);
  // f was cut outside the log (a cut that is not put back): its size is
  // examined again at its next write.
  void Resized(platform::File& f);
  // Writes the kept bytes back, newest first, and cuts every file to the
  // size it had; then Clear.
  void Rollback();

 private:
  struct Saved {
    platform::File* file;
    std::uint64_t offset;
    std::string bytes;
  };
  struct Size {
    platform::File* file;
    std::uint64_t first;  // before this operation first touched the file
    std::uint64_t now;    // after its writes and cuts so far
    bool nowKnown;
  };
  // The size of f now: examined once per operation, then followed through
  // its writes and cuts (the lock keeps every other writer out meanwhile).
  // Null when it cannot be examined.
  Size* Remember(platform::File& f);
  bool Write(platform::File& f, std::uint64_t offset, const void* data, const void* old,
             std::size_t n);

  std::vector<Saved> saved_;
  std::vector<Size> sizes_;
};

}  // namespace area
