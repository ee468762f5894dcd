// A fixture for configuration tests: every global setting at its default,
// the screen output of Log captured, a fresh temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

#include "config/config_state.h"
#include "config/read_config.h"
#include "ftn/own_address.h"
#include "msgbase/special_bases.h"
#include "nodelist/node_lists.h"
#include "outbound/outbound_settings.h"
#include "run/log_stream.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "run/timestamp.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    capture_.emplace(2);
  }

  void TearDown() override {
    capture_.reset();
    ResetRunState();
  }

  // Everything Log has shown on the screen so far.
  std::string Screen() { return capture_->Screen(); }

  // Reads the text as the file "test.cfg".
  int Read(const std::string& text) { return ReadConfigText(text, "test.cfg"); }

  // The three-line report of an error on the given line of "test.cfg".
  static std::string Report(int line, const std::string& text, std::size_t caret,
                            const std::string& message) {
    return "\nError in 'test.cfg' Line: " + std::to_string(line) + "\n" + text + "\n" +
           std::string(caret, ' ') + "^ " + message + "\n";
  }

  TempDir dir_;
  std::optional<LogCapture> capture_;
};

inline const char* kSyntaxError = "Syntax error. Please, refer to documentation.";
