// End-to-end runs of the rules engine: a node directory with velkor.cfg,
// *.MSG bases and the log file "velkor.log", the real binary run there.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "msg_file.h"
#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

class RulesE2eTest : public ::testing::Test {
 protected:
  // Writes velkor.cfg: the node's address and the log file, then the text.
  void Config(const std::string& text) {
    WriteFile(dir_ / "velkor.cfg", "Address: 2:5020/1\nLogFile: \"velkor.log\"\n" + text);
  }

  // Creates directories (message bases, targets) below the node directory.
  void Dirs(std::initializer_list<const char*> names) {
    for (const char* name : names) std::filesystem::create_directories(dir_ / name);
  }

  RunResult Run(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {}) {
    RunResult r = RunVelkor(args, {dir_.path(), std::move(env)});
    return r;
  }

  // Runs as an ordinary user, so that file permissions hold (root reads and
  // writes any file): through setpriv as "nobody" when the test runs as
  // root. The node directory is opened to everybody; the caller sets the
  // permissions that matter. False (and the test skipped) without setpriv.
  bool RunUnprivileged(RunResult* result, const std::vector<std::string>& args = {}) {
    if (geteuid() != 0) {
      *result = Run(args);
      return true;
    }
    if (!Exists("/usr/bin/setpriv")) return false;
    if (chmod(dir_.path().c_str(), 0777) != 0) return false;
    std::vector<std::string> command = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        VelkorBinary()};
    command.insert(command.end(), args.begin(), args.end());
    *result = RunProgram("/usr/bin/setpriv", command, {dir_.path(), {}});
    return true;
  }

  // The log lines of all runs so far, without their time prefix.
  std::vector<std::string> Log() { return LogLines(dir_ / "velkor.log"); }
  bool Logged(const std::string& line) { return HasLine(Log(), line); }
  int CountLogged(const std::string& line) {
    auto log = Log();
    return static_cast<int>(std::count(log.begin(), log.end(), line));
  }

  // The message file dir/name, read; fails the test when it is not there.
  StoredMsg Msg(const std::string& base, const std::string& name) {
    StoredMsg msg;
    EXPECT_TRUE(ReadMsg(dir_ / (base + "/" + name), &msg)) << base << "/" << name;
    return msg;
  }
  std::vector<std::string> Names(const std::string& base) { return MsgNames(dir_ / base); }

  TempDir dir_;
};

using Files = std::vector<std::string>;
