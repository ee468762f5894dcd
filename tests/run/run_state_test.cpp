#include "run/run_state.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/data_file.h"
#include "run/settings.h"
#include "run/timestamp.h"

namespace {

// Resets registered by this test file record the order they run in.
std::string g_order;

[[maybe_unused]] const bool kApp = RegisterRunState(RunLayer::App, [] { g_order += "app "; });
[[maybe_unused]] const bool kPlatform =
    RegisterRunState(RunLayer::Platform, [] { g_order += "platform "; });
[[maybe_unused]] const bool kRules = RegisterRunState(RunLayer::Rules, [] { g_order += "rules "; });

TEST(RunStateTest, ResetsHigherLayersFirst) {
  g_order.clear();
  ResetRunState();
  EXPECT_EQ(g_order, "app rules platform ");
}

TEST(RunStateTest, PutsTheRunGlobalsBack) {
  Cfg.LogLevel = 7;
  Cfg.SysopName = "Sysop";
  LastTime = 12345;
  platform::SetLockWait(5);
  ResetRunState();
  EXPECT_EQ(Cfg.LogLevel, -1);
  EXPECT_FALSE(Cfg.SysopName.has_value());
  EXPECT_EQ(LastTime, 0u);
  // The platform's setting, reset from this layer.
  EXPECT_EQ(platform::LockWait(), platform::kDefaultLockWaitMs);
}

}  // namespace
