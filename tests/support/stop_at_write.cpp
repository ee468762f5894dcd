/*
 * Forks a child that runs op over a FaultyFileSystem set to end it at write n. The child sends its
 * write count through a pipe and puts op's result in its exit status. The parent maps that status
 * to a ChildRun.
 */
#include "support/stop_at_write.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/faulty_file_system.h"

ChildRun RunStoppedAtWrite(int n, const std::function<bool(platform::FileSystem&)>& op) {
  ChildRun run;
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return run;
  // What the parent has buffered must not come out twice.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    return run;
  }
  if (child == 0) {
    ::close(pipe_ends[0]);
    FaultyFileSystem fs;
    if (n >= 0) fs.FailWrite(n, FaultyFileSystem::After::Exit);
    const bool done = op(fs);
    const int writes = fs.Writes();
    // Exit 3 marks a count that could not be sent, which the parent reports as Crashed.
    const bool told = ::write(pipe_ends[1], &writes, sizeof writes) == sizeof writes;
    _exit(!told ? 3 : done ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  int writes = 0;
  // The parent's write end is closed, so this read returns early when the child ends without
  // writing.
  const bool told = ::read(pipe_ends[0], &writes, sizeof writes) == sizeof writes;
  ::close(pipe_ends[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    const int code = WEXITSTATUS(status);
    // Stopped leaves writes at 0, since the child ended before sending its count.
    if (code == FaultyFileSystem::kExitStatus) {
      run.end = ChildRun::End::Stopped;
    } else if (told && (code == 0 || code == 1)) {
      run.end = code == 0 ? ChildRun::End::Completed : ChildRun::End::Refused;
      run.writes = writes;
    }
  }
  return run;
}

const char* EndText(ChildRun::End end) {
  switch (end) {
    case ChildRun::End::Completed:
      return "completed";
    case ChildRun::End::Refused:
      return "refused";
    case ChildRun::End::Stopped:
      return "stopped";
    case ChildRun::End::Crashed:
      return "crashed";
  }
  return "?";
}
