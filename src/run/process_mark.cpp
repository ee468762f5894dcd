#include "run/process_mark.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/whole_file.h"

namespace {

constexpr char kMarkWord[] = "Velkor ";

std::string HostName() {
  char host[HOST_NAME_MAX + 1] = {};
  if (gethostname(host, sizeof host - 1) != 0) return "localhost";
  return host;
}

}  // namespace

std::string ProcessMarkOf(long pid) {
  return kMarkWord + std::to_string(pid) + " on " + HostName() + "\n";
}

std::string ProcessMark() {
  // Made again in a forked child, so that a child that writes marks never
  // writes its parent's.
  static pid_t marked = 0;
  static std::string mark;
  const pid_t pid = getpid();
  if (pid != marked) {
    mark = ProcessMarkOf(static_cast<long>(pid));
    marked = pid;
  }
  return mark;
}

int CreateMarkedFile(const std::string& path) {
  // The mark is in the file from the moment it has its name: a run killed
  // while it creates one leaves no empty flag that would read as another
  // program's and hold the link for good.
  return platform::CreateExclusiveWhole(path, ProcessMark());
}

bool ProcessGone(long pid) {
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

MarkState ReadMark(const std::string& path, long* pid) {
  // Never blocks on something that is not a regular file.
  char buf[256];
  const long n = platform::ReadFileStart(path, buf, sizeof buf - 1);
  if (n < 0 && errno == ENOENT) return MarkState::Missing;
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
  if (ProcessGone(recorded)) return MarkState::Stale;
  return MarkState::Alive;
}

namespace {

// The file at path is ours: it carries this very process's mark.
bool CarriesOwnMark(const std::string& path) {
  long pid = 0;
  return ReadMark(path, &pid) == MarkState::Alive && pid == static_cast<long>(getpid());
}

}  // namespace

TakeResult TakeMarkedFile(const std::string& path, long* stale_pid, MarkState* state,
                          int* error) {
  *error = 0;
  *stale_pid = 0;
  *state = MarkState::Missing;
  // A file that goes between the creation and the look is tried once more.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int created = CreateMarkedFile(path);
    if (created == 0) return TakeResult::Created;
    if (created != EEXIST) {
      *error = created;
      return TakeResult::Failed;
    }
    long pid = 0;
    *state = ReadMark(path, &pid);
    if (*state == MarkState::Missing) continue;
    if (*state != MarkState::Stale) return TakeResult::Held;

    // Runs that found the same stale file take turns here; the second one
    // finds the first one's live mark and leaves it.
    const std::string::size_type sep = platform::LastSeparator(path);
    const platform::DirectoryLock turn(sep == std::string::npos ? "." : path.substr(0, sep + 1));
    if (!turn.Held()) {
      *error = errno;
      return TakeResult::Failed;
    }
    long again = 0;
    *state = ReadMark(path, &again);
    if (*state == MarkState::Missing) continue;
    if (*state != MarkState::Stale || again != pid) return TakeResult::Held;
    if (!platform::RemoveFile(path) && errno != ENOENT) {
      *error = errno;
      return TakeResult::Failed;
    }
    const int own = CreateMarkedFile(path);
    if (own == EEXIST) {
      *state = ReadMark(path, &again);
      return TakeResult::Held;
    }
    if (own != 0) {
      *error = own;
      return TakeResult::Failed;
    }
    // Checked once more: the file now there is this process's own, not one
    // that a program outside these turns put in its place.
    if (!CarriesOwnMark(path)) {
      *state = ReadMark(path, &again);
      return TakeResult::Held;
    }
    *stale_pid = pid;
    return TakeResult::TookOver;
  }
  *state = MarkState::Foreign;
  return TakeResult::Held;
}
