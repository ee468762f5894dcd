#include "run/process_mark.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "platform/whole_file.h"

namespace {

constexpr char kMarkWord[] = "Velkor ";

std::string HostName() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "localhost";
  return host;
}

}  // namespace

std::string ProcessMark() {
  static const std::string mark =
      kMarkWord + std::to_string(static_cast<long>(getpid())) + " on " + HostName() + "\n";
  // A forked child (the shell of a Call) never writes marks, so the cached
  // process id stays right.
  return mark;
}

int CreateMarkedFile(const std::string& path) {
  const int fd = platform::CreateExclusive(path);
  if (fd < 0) return errno;
  const std::string mark = ProcessMark();
  if (!platform::WriteAll(fd, mark.data(), mark.size())) {
    const int error = errno != 0 ? errno : EIO;
    ::close(fd);
    std::remove(path.c_str());
    return error;
  }
  if (::close(fd) != 0) {
    const int error = errno;
    std::remove(path.c_str());
    return error;
  }
  return 0;
}

MarkState ReadMark(const std::string& path, long* pid) {
  // Never blocks on something that is not a regular file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? MarkState::Missing : MarkState::Foreign;
  char buf[256];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return MarkState::Foreign;
  buf[n] = '\0';

  const std::size_t word = sizeof kMarkWord - 1;
  if (std::strncmp(buf, kMarkWord, word) != 0) return MarkState::Foreign;
  char* end = nullptr;
  const long recorded = std::strtol(buf + word, &end, 10);
  if (end == buf + word || recorded <= 0 || std::strncmp(end, " on ", 4) != 0)
    return MarkState::Foreign;
  const char* host = end + 4;
  const char* host_end = std::strchr(host, '\n');
  if (host_end == nullptr || std::string(host, host_end) != HostName()) return MarkState::Foreign;
  *pid = recorded;
  if (::kill(static_cast<pid_t>(recorded), 0) != 0 && errno == ESRCH) return MarkState::Stale;
  return MarkState::Alive;
}
