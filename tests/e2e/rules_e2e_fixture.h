// End-to-end runs of the rules engine: a node directory with velkor.cfg,
// *.MSG bases and the log file "velkor.log", the real binary run there.
#pragma once

#include <gtest/gtest.h>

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

  // The log lines of all runs so far, without their time prefix.
  std::vector<std::string> Log() { return LogLines(dir_ / "velkor.log"); }
  bool Logged(const std::string& line) {
    auto log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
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
