/*
 * Holds a run of fixed-size index records read with one ReadAt, and copies the walk's own record
 * writes into it so later steps see them.
 */
#include "msgbase/area/record_block.h"

#include <algorithm>

namespace area {

bool RecordBlock::Read(const platform::File& f, std::uint64_t position, std::uint64_t count) {
  bytes_.resize(static_cast<std::size_t>(count * size_));
  if (!f.ReadAt(position * size_, bytes_.data(), bytes_.size())) {
    // Once emptied, Holds answers false for every position, so a failed read serves nothing stale.
    bytes_.clear();
    return false;
  }
  first_ = position;
  return true;
}

void RecordBlock::Written(std::uint64_t position, const unsigned char* bytes) {
  if (Holds(position)) std::copy(bytes, bytes + size_, At(position));
}

}  // namespace area
