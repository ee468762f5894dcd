// A test over the run's global state: every global at its start value
// before and after the test (ResetRunState), TZ=UTC, and the log captured at
// full detail into a file of the test's own temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "run/run_state.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

class LoggedRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ResetRunState();
    capture_.emplace(9, LogPath());
  }
  void TearDown() override {
    capture_.reset();
    ResetRunState();
  }

  std::string LogPath() const { return tmp_ / "test.log"; }
  std::vector<std::string> LogNow() const { return LogLines(LogPath()); }

  TempDir tmp_;
  std::optional<LogCapture> capture_;
};
