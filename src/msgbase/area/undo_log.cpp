/*
 * Keeps, for one operation, the bytes each write or cut replaces and each file's size when the
 * operation first touched it. Remember examines a file's size once, then tracks it through Write
 * and Truncate; Resized forces a fresh look. Rollback puts the saved bytes back newest first, cuts
 * every remembered file back to its first size, then Clear ends the operation.
 */
#include "msgbase/area/undo_log.h"

#include <algorithm>
#include <cstring>

namespace area {

void UndoLog::Clear() {
  saved_.clear();
  sizes_.clear();
}

UndoLog::Size* UndoLog::Remember(platform::File& f) {
  for (Size& s : sizes_) {
    if (s.file != &f) continue;
    if (!s.nowKnown) {
      if (!f.Size(&s.now)) return nullptr;
      s.nowKnown = true;
    }
    return &s;
  }
  std::uint64_t size = 0;
  if (!f.Size(&size)) return nullptr;
  sizes_.push_back(Size{&f, size, size, true});
  return &sizes_.back();
}

void UndoLog::Resized(platform::File& f) {
  for (Size& s : sizes_)
    if (s.file == &f) s.nowKnown = false;
}

bool UndoLog::Write(platform::File& f, std::uint64_t offset, const void* data, const void* old,
                    std::size_t n) {
  Size* size = Remember(f);
  if (!size) return false;
  // Only bytes below the current end are saved, since bytes past it vanish when Rollback cuts to
  // the first size. For example, with size 100, a 20-byte write at 90 keeps 10 bytes, and now
  // becomes 110.
  if (offset < size->now) {
    const std::size_t kept =
        static_cast<std::size_t>(std::min<std::uint64_t>(n, size->now - offset));
    std::string bytes(kept, '\0');
    if (old)
      std::memcpy(bytes.data(), old, kept);
    else if (!f.ReadAt(offset, bytes.data(), kept))
      return false;
    saved_.push_back(Saved{&f, offset, std::move(bytes)});
  }
  if (!f.WriteAt(offset, data, n)) return false;
  size->now = std::max<std::uint64_t>(size->now, offset + n);
  return true;
}

bool UndoLog::WriteAt(platform::File& f, std::uint64_t offset, const void* data, std::size_t n) {
  return Write(f, offset, data, nullptr, n);
}

bool UndoLog::WriteOver(platform::File& f, std::uint64_t offset, const void* data,
                        const void* old, std::size_t n) {
  // Bytes that were read lie inside the file: the write does not grow it,
  // and its size need not be known to put it back.
  for (const Size& s : sizes_)
    if (s.file == &f && s.nowKnown) return Write(f, offset, data, old, n);
  // No size entry is added here, so unless an earlier call made one, Rollback writes the old bytes
  // back without cutting this file.
  saved_.push_back(Saved{&f, offset, std::string(static_cast<const char*>(old), n)});
  return f.WriteAt(offset, data, n);
}

bool UndoLog::Truncate(platform::File& f, std::uint64_t size) {
  Size* known = Remember(f);
  if (!known) return false;
  if (size < known->now) {
    // The bytes from the new size to the current end are saved so the cut can be undone.
    std::string cut(static_cast<std::size_t>(known->now - size), '\0');
    if (!f.ReadAt(size, cut.data(), cut.size())) return false;
    saved_.push_back(Saved{&f, size, std::move(cut)});
  }
  if (!f.Truncate(size)) return false;
  known->now = size;
  return true;
}

void UndoLog::Rollback() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    it->file->WriteAt(it->offset, it->bytes.data(), it->bytes.size());
  for (const Size& s : sizes_) s.file->Truncate(s.first);
  Clear();
}

}  // namespace area
