/*
 * Runs a program as a child process with a merged environment. It collects stdout and stderr
 * through two pipes, polled until both reach end of file or the timeout passes. It then reaps the
 * child and turns its wait status into an exit code. The velkor helpers wrap RunProgram with the
 * build's binary path, optionally under prlimit, while StartVelkor leaves waiting to its caller.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

// Marks the stream closed on end of file, or on any read error other than EINTR or EAGAIN; those
// two leave it open for the next poll.
void ReadAvailable(int fd, std::string* into, bool* open) {
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) {
    into->append(buf, static_cast<size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    *open = false;
  }
}

}  // namespace

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options) {
  RunResult result;
  int out_pipe[2], err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;

  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(static_cast<const char*>(*e), eq)] = eq + 1;
  }
  // The map takes the parent's variables, then TZ, then options.env, so a later value wins;
  // env_text is built before fork.
  env["TZ"] = "UTC";
  for (const auto& [k, v] : options.env) env[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    // Exit codes 126 and 127 tell a failed chdir or execve apart from the program's own status.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  bool out_open = true, err_open = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeout_seconds);
  while (out_open || err_open) {
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    // The 200 ms poll lets the deadline be checked even while the child writes nothing.
    int r = poll(fds, 2, 200);
    if (r > 0) {
      if (out_open && (fds[0].revents & (POLLIN | POLLHUP)))
        ReadAvailable(out_pipe[0], &result.out, &out_open);
      if (err_open && (fds[1].revents & (POLLIN | POLLHUP)))
        ReadAvailable(err_pipe[0], &result.err, &err_open);
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  if (WIFEXITED(wstatus))
    result.status = WEXITSTATUS(wstatus);
  else if (WIFSIGNALED(wstatus))
    result.status = 128 + WTERMSIG(wstatus);
  return result;
}

std::string VelkorBinary() {
  return VELKOR_BINARY;
}
std::string SharedDir() {
  return VELKOR_SHARED_DIR;
}
std::string SourceDir() {
  return VELKOR_SOURCE_DIR;
}

RunResult RunVelkor(const std::vector<std::string>& args, const RunOptions& options) {
  return RunProgram(VelkorBinary(), args, options);
}

RunResult RunVelkorUnderFileSizeLimit(long bytes, const std::vector<std::string>& args,
                                      const RunOptions& options) {
  std::vector<std::string> limited = {"--fsize=" + std::to_string(bytes), VelkorBinary()};
  limited.insert(limited.end(), args.begin(), args.end());
  // prlimit sets the limit, then runs velkor with the same arguments.
  return RunProgram("/usr/bin/prlimit", limited, options);
}

int StartVelkor(const std::string& dir, const std::vector<std::string>& args) {
  const std::string binary = VelkorBinary();
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("velkor"));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // Codes 120 and 121 mark a failed setup or exec; the caller must waitpid the returned pid
    // itself.
    if (chdir(dir.c_str()) != 0) _exit(120);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(120);
    setenv("TZ", "UTC", 1);
    execv(binary.c_str(), argv.data());
    _exit(121);
  }
  return pid;
}

std::string HostName() {
  char host[256] = {};
  // The buffer starts zeroed and one byte is held back, so the name stays terminated even when
  // truncated.
  gethostname(host, sizeof host - 1);
  return host;
}
