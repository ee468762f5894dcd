#include "msgbase/area/area_files.h"

#include <unistd.h>

#include <cerrno>

namespace area {

bool CreateWhole(platform::FileSystem& fs, const std::string& path, const std::string& bytes,
                 unsigned mode) {
  const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
  fs.Remove(temp);  // left by a run of ours that stopped here
  auto f = fs.Open(temp, platform::OpenMode::CreateNew, mode);
  if (!f) return false;
  const bool written = f->WriteAt(0, bytes.data(), bytes.size()) && f->Sync();
  f.reset();
  int err = errno;
  bool made = false;
  if (written) {
    made = fs.Link(temp, path);
    err = errno;
    if (!made && err == EEXIST) made = true;  // another run's, whole
  }
  fs.Remove(temp);
  errno = err;
  return made;
}

}  // namespace area
