// ResetRunState() over every layer up to the configuration: what a read
// configuration and a scan leave behind is gone afterwards.
#include "run/run_state.h"

#include <gtest/gtest.h>

#include <string>

#include "config_fixture.h"
#include "ftn/own_address.h"
#include "msgbase/special_bases.h"
#include "nodelist/node_lists.h"
#include "outbound/outbound_settings.h"
#include "rules/rules_clock.h"
#include "rules/scan_dir.h"
#include "run/settings.h"
#include "run/timestamp.h"
#include "support/file_util.h"

namespace {

// Uses the configuration fixture unchanged; the test itself reads a configuration and then resets.
class RunStateResetTest : public ConfigTest {};

TEST_F(RunStateResetTest, ForgetsWhatAConfigurationSet) {
  const std::string base = dir_ / "net";
  WriteFile(base + "/1.MSG", std::string(190, '\0'));
  const std::string outbound = dir_ / "out";
  WriteFile(outbound + "/keep", "");
  ASSERT_EQ(Read("Address: 2:5020/1\n"
                 "Aka: 2:5020/2 *\n"
                 "Outbound: \"" +
                 outbound +
                 "\"\n"
                 "Password: \"SECRET\" 2:5020/3\n"
                 "NodelistPath: \"" +
                 std::string(dir_.path()) +
                 "\"\n"
                 "SysopName: \"Sysop\"\n"
                 "ScanDir: \"" +
                 base +
                 "\"\n"
                 "Mask: * * * * * *\n"
                 "Action: Delete\n"),
            0)
      << Screen();
  ASSERT_FALSE(ScanDirList.Empty());
  ASSERT_TRUE(MainAddress.IsValid());
  // LastTime and the rules clock are set to 100 by hand, so the reset has non-default values to
  // clear.
  LastTime = 100;
  SetRulesNow(100);

  ResetRunState();

  EXPECT_TRUE(ScanDirList.Empty());
  EXPECT_EQ(BeforeRouteDir, nullptr);
  EXPECT_FALSE(MainAddress.IsValid());
  EXPECT_TRUE(AkaList.Empty());
  EXPECT_FALSE(HasOutbound());
  // The password read for 2:5020/3 no longer answers after the reset.
  EXPECT_FALSE(PasswordFor(FtnAddr(2, 5020, 3, 0)).has_value());
  EXPECT_FALSE(NodelistCfg.NodelistPath.has_value());
  EXPECT_FALSE(Cfg.SysopName.has_value());
  // The reader's per-block settings pointer is cleared together with the blocks.
  EXPECT_EQ(ConfigRead.block_settings, nullptr);
  EXPECT_EQ(LastTime, 0u);
  // After the reset the rules clock no longer reports the pinned value of 100.
  EXPECT_NE(RulesNow(), 100);
  EXPECT_EQ(TempMailBase, nullptr);
  EXPECT_EQ(BadBase, nullptr);
}

}  // namespace
