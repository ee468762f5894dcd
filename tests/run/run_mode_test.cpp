/*
 * Checks that the run mode decides whether a run is read-only, and that WouldChange reports a
 * change as withheld exactly in the read-only modes but prints it only in a dry run. It also
 * checks that the summary line names every counter in a fixed order.
 */
#include "run/run_mode.h"

#include <gtest/gtest.h>

#include "run/run_counts.h"
#include "run/run_state.h"
#include "support/log_capture.h"

namespace {

// Every global at its start value before and after each test.
class RunModeTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
};

TEST_F(RunModeTest, GateOpensOnlyInReadOnlyRunsAndTracesOnlyDryRuns) {
  const struct {
    RunMode mode;
    bool read_only;
    const char* screen;
  } cases[] = {
      {RunMode::Normal, false, ""},
      {RunMode::Check, true, ""},
      {RunMode::DryRun, true, "   would delete x.msg\n"},
  };
  for (const auto& c : cases) {
    SetRunMode(c.mode);
    // A fresh capture for each case, so Screen holds only what this case's WouldChange printed.
    LogCapture capture;
    EXPECT_EQ(ReadOnlyRun(), c.read_only);
    EXPECT_EQ(WouldChange("delete x.msg"), c.read_only);
    EXPECT_EQ(capture.Screen(), c.screen);
  }
}

TEST(RunCountsTest, SummaryNamesEveryCount) {
  RunCounts c;
  c.scanned = 9;
  c.routed = 1;
  c.busy = 2;
  c.copied = 3;
  c.moved = 4;
  c.deleted = 5;
  c.bad = 6;
  c.skipped = 7;
  c.errors = 8;
  EXPECT_EQ(SummaryText(c),
            "Summary: 9 scanned, 1 routed, 2 busy, 3 copied, 4 moved, 5 deleted, 6 bad, "
            "7 skipped, 8 errors.");
}

}  // namespace
