// A block of an index file's fixed-size records, read in one go and kept
// by a walk from one step to the next; the walk's own writes of a record
// are carried into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/file_system_seam.h"

namespace area {

class RecordBlock {
 public:
  explicit RecordBlock(std::size_t record_size) : size_(record_size) {}

  void Clear() { bytes_.clear(); }
  bool Holds(std::uint64_t position) const {
    return position >= first_ && position < first_ + bytes_.size() / size_;
  }
  // The count records from position on; false (and nothing held) when
  // they cannot be read.
  bool Read(const platform::File& f, std::uint64_t position, std::uint64_t count);
  // The bytes of a held record.
  unsigned char* At(std::uint64_t position) { return bytes_.data() + (position - first_) * size_; }
  // The record at position was written with bytes: a held copy follows.
  void Written(std::uint64_t position, const unsigned char* bytes);

 private:
  std::size_t size_;
  std::vector<unsigned char> bytes_;
  std::uint64_t first_ = 0;  // the position of the first record held
};

}  // namespace area
