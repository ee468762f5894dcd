// A test of the storage engines: every global at its start value before and
// after (ResetRunState, which also puts the lock wait back), and a byte-0
// lock that another holder keeps waited for 300 ms, not the 30 s of a run.
#pragma once

#include <gtest/gtest.h>

#include "platform/data_file.h"
#include "run/run_state.h"

class ShortLockWaitTest : public testing::Test {
 protected:
  static constexpr int kShortLockWaitMs = 300;

  void SetUp() override {
    ResetRunState();
    platform::SetLockWait(kShortLockWaitMs);
  }
  void TearDown() override { ResetRunState(); }
};
