/*
 * Keeps a nonblocking inotify descriptor on one directory and drains its queue of created or
 * moved-in names on demand. Start replaces any earlier watch and clears lost_. TakeNewNames reads
 * events until the kernel queue is empty. It sets lost_ when any event says the list can no longer
 * be trusted, and lost_ stays set until the next Start, since Stop leaves it alone.
 */
#include "platform/directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace platform {

bool DirectoryWatch::Start(const std::string& dir) {
  Stop();
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  if (::inotify_add_watch(fd, dir.c_str(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR) < 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  lost_ = false;
  return true;
}

void DirectoryWatch::Stop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool DirectoryWatch::TakeNewNames(std::vector<std::string>* names) {
  if (fd_ < 0) return false;
  alignas(inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // EAGAIN: nothing more
    for (ssize_t at = 0; at < n;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      const char* name = buffer + at + sizeof event;
      // A full queue dropped events; a removed or unmounted directory ends
      // the watch.
      if (event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_UNMOUNT))
        lost_ = true;
      else if (event.len > 0)
        names->emplace_back(name, strnlen(name, event.len));
      // Each record is the fixed header plus len bytes of zero-padded name, so the next event
      // begins right after them.
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
    // Room left for another event: the queue was empty.
    if (static_cast<std::size_t>(n) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) break;
  }
  return !lost_;
}

}  // namespace platform
