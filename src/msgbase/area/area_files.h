// File handling both storage engines share: the area file of an
// extension in either letter case, and the write lock held for one write.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "platform/file_system_seam.h"

namespace area {

// The lower-case name, or the upper-case one when only that exists.
inline std::string AreaFile(const std::string& path, const char* lower, const char* upper) {
  const std::string low = path + lower;
  if (!platform::FileExists(low) && platform::FileExists(path + upper)) return path + upper;
  return low;
}

// Makes path hold exactly bytes, or leaves the file another process made
// meanwhile: the bytes go to a temporary file beside it, which is linked
// to path only when no file has that name, so nobody sees path incomplete.
// False with errno when neither.
bool CreateWhole(platform::FileSystem& fs, const std::string& path, const std::string& bytes,
                 unsigned mode);

// The byte-0 write lock of an area file, released on every way out.
class LockGuard {
 public:
  explicit LockGuard(platform::File& f) : f_(f), held_(platform::LockByteZero(f)) {}
  ~LockGuard() {
    if (held_) f_.UnlockByteZero();
  }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;
  bool held() const { return held_; }

 private:
  platform::File& f_;
  bool held_;
};

}  // namespace area
