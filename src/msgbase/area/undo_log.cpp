#include "msgbase/area/undo_log.h"

#include <algorithm>

namespace area {

void UndoLog::Clear() {
  saved_.clear();
  sizes_.clear();
}

bool UndoLog::Remember(platform::File& f, std::uint64_t* now) {
  if (!f.Size(now)) return false;
  const bool known = std::any_of(sizes_.begin(), sizes_.end(),
                                 [&](const auto& s) { return s.first == &f; });
  if (!known) sizes_.emplace_back(&f, *now);
  return true;
}

bool UndoLog::WriteAt(platform::File& f, std::uint64_t offset, const void* data, std::size_t n) {
  std::uint64_t size = 0;
  if (!Remember(f, &size)) return false;
  if (offset < size) {
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
    std::string old(kept, '\0');
    if (!f.ReadAt(offset, old.data(), kept)) return false;
    saved_.push_back(Saved{&f, offset, std::move(old)});
  }
  return f.WriteAt(offset, data, n);
}

bool UndoLog::Truncate(platform::File& f, std::uint64_t size) {
  std::uint64_t now = 0;
  if (!Remember(f, &now)) return false;
  if (size < now) {
    std::string cut(static_cast<std::size_t>(now - size), '\0');
    if (!f.ReadAt(size, cut.data(), cut.size())) return false;
    saved_.push_back(Saved{&f, size, std::move(cut)});
  }
  return f.Truncate(size);
}

void UndoLog::Rollback() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    it->file->WriteAt(it->offset, it->bytes.data(), it->bytes.size());
  for (const auto& [file, size] : sizes_) file->Truncate(size);
  Clear();
}

}  // namespace area
