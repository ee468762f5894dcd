// Names that appear in a directory, reported as they come (inotify). A
// listing made once stays current with a cheap read instead of a lookup of
// every name it might miss; the *.MSG base uses it to see files another
// program creates while it writes new ones.
#pragma once

#include <string>
#include <vector>

namespace platform {

class DirectoryWatch {
 public:
  DirectoryWatch() = default;
  ~DirectoryWatch() { Stop(); }
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Watches dir for names created in it or moved into it from now on. False
  // (and no watch) when the system refuses one, e.g. at the limit of watches.
  bool Start(const std::string& dir);
  void Stop();
  bool Active() const { return fd_ >= 0; }

  // Adds the names that appeared since Start or the last call to *names.
  // False when the watch cannot vouch for them: it is not active, or events
  // were lost (a full queue, the directory gone); the caller must then look
  // for itself.
  bool TakeNewNames(std::vector<std::string>* names);

 private:
  int fd_ = -1;
  bool lost_ = false;
};

}  // namespace platform
