// A fresh nodelist set per test: settings reset, the log captured in a file
// at debug level, nodelists written into a temporary directory and the index
// kept there too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "nodelist/node_lists.h"
#include "platform/file_system.h"
#include "run/log_stream.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

class NodelistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    capture_.emplace(5, LogPath());
    NodeLists::SetIndexFile(tmp_ / "velkor.ndl");
  }
  void TearDown() override {
    capture_.reset();
    ResetRunState();
  }

  std::string LogPath() const { return tmp_ / "test.log"; }
  std::string IndexPath() const { return tmp_ / "velkor.ndl"; }

  // The log lines written so far, and a fresh log for what follows.
  std::vector<std::string> TakeLog() {
    std::vector<std::string> lines = LogLines(LogPath());
    Log.Close();
    std::remove(LogPath().c_str());
    Log.Open(LogPath());
    return lines;
  }

  // Writes a list (lines joined with CR LF) and returns its path.
  std::string WriteList(const std::string& name, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    std::string path = tmp_ / name;
    WriteFile(path, text);
    return path;
  }
  // Sets a file's modification time.
  static void SetTime(const std::string& path, std::time_t t) {
    ASSERT_TRUE(platform::SetFileTimes(path, t, t));
  }

  // Adds a nodelist record; fails the test on a refused statement.
  void AddList(const std::string& path, int zone = kNoZoneGiven) {
    std::string error;
    ASSERT_EQ(NodeLists::Add(path, zone, &error), 0) << error;
  }

  static FtnAddr Addr(const std::string& text) { return FtnAddr::FromText(text); }

  TempDir tmp_;
  std::optional<LogCapture> capture_;
};
