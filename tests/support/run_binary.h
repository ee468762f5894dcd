// Runs the real velkor binary (or any program) in a directory and captures
// its screen output, error stream and exit status.
#pragma once

#include <map>
#include <string>
#include <vector>

struct RunResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status; 128+N when killed by signal N
};

struct RunOptions {
  RunOptions() = default;
  // Not explicit: call sites read RunVelkor(args, {dir}) or {dir, env}.
  RunOptions(std::string dir, std::map<std::string, std::string> environment = {})
      : cwd(std::move(dir)), env(std::move(environment)) {}

  std::string cwd;
  // Extra environment; TZ defaults to "UTC" unless given here.
  std::map<std::string, std::string> env;
  int timeout_seconds = 60;
};

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options);

// The velkor binary of this build.
RunResult RunVelkor(const std::vector<std::string>& args, const RunOptions& options);

// The same under a file-size limit of `bytes` (RLIMIT_FSIZE, as a service
// manager may set one), its signal left at its default action.
RunResult RunVelkorUnderFileSizeLimit(long bytes, const std::vector<std::string>& args,
                                      const RunOptions& options);

// Starts the velkor binary in dir (TZ "UTC", screen output discarded) and
// returns at once with its process id, for a test that signals it and waits
// for it itself.
int StartVelkor(const std::string& dir, const std::vector<std::string>& args);

// Paths of the build and of the shared material.
std::string VelkorBinary();
std::string SharedDir();
std::string SourceDir();

// This machine's name, as a Velkor process mark (busy flag, semaphore) names it.
std::string HostName();
