// Netmail between zones written into *.MSG bases and packets: neither has a
// zone field, so the zones travel in the INTL line, whichever action writes.
#include <filesystem>

#include "rules_e2e_fixture.h"

namespace {

bool HasControlLine(const StoredMsg& msg, const std::string& line) {
  return HasLine(msg.ControlLines(), line);
}

// A bounce made with NewMsg from 2:5020/1 to 1:261/1300 and routed by the
// next block reaches zone 1: read back from its *.MSG base it still knows
// its zone.
TEST_F(RulesE2eTest, BounceToAnotherZoneIsReadBackInItsZoneAndRoutedThere) {
  Dirs({"net", "bounces"});
  WriteFile(dir_ / "bounce.tpl", "Your message could not be delivered.\n");
  MsgSpec lost{.from = "1:261/1300", .to = "2:5020/99", .attr = kAttrPvt};
  WriteMsg(dir_ / "net", 1, lost);
  Config(
      "Outbound: \"outbound\"\nKillRoutedMessage: Never\n"
      "ScanDir: \"net\"\nMask: * * * 2:5020/99 * *\n"
      "Action: NewMsg \"bounce.tpl\" \"bounces\" \"Velkor\" 2:5020/1 $ $ * *\n"
      "Action: Delete\n"
      "ScanDir: \"bounces\"\nMask: * * * * * *\nAction: Route Normal %\n");
  RunResult r = Run();
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_EQ(Names("bounces"), Files{"1.msg"});
  const StoredMsg bounce = Msg("bounces", "1.msg");
  EXPECT_TRUE(HasControlLine(bounce, "INTL 1:261/1300 2:5020/1")) << bounce.text;
  EXPECT_TRUE(Logged("Route message from 2:5020/1 to 1:261/1300 via 1:261/1300"));
  // Zone 1 lies in the outbound of the other zone.
  const std::string packet = ReadFile(dir_ / "outbound.001/01050514.out");
  EXPECT_NE(packet.find("\x01INTL 1:261/1300 2:5020/1\r"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir_ / "outbound/01050514.out"));
}

// A node with an address in each zone fills zones from its own addresses
// ("UseOwnZone"): plain netmail from 2:5020/10 to 1:261/1300 has both zones
// without any INTL line, and every action that writes it into a *.MSG base
// adds one. Within one zone nothing is added.
TEST_F(RulesE2eTest, EveryWriterAddsIntlToNetmailBetweenZones) {
  const struct {
    const char* action;
    const char* base;  // where the written message ends up
    const char* to;
    bool intl;
  } cases[] = {
      {"Copy \"out\"", "out", "1:261/1300", true},
      {"Move \"out\"", "out", "1:261/1300", true},
      {"Rewrite * * * * \"Rewritten\" *", "net", "1:261/1300", true},
      {"Split 2", "net", "1:261/1300", true},
      {"AddNote \"note.tpl\"", "net", "1:261/1300", true},
      {"NewMsg \"note.tpl\" \"out\" * * * * * *", "out", "1:261/1300", true},
      {"Copy \"out\"", "out", "2:5020/2", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir_ / "net");
    std::filesystem::remove_all(dir_ / "out");
    Dirs({"net", "out"});
    WriteFile(dir_ / "note.tpl", "A note.\n");
    MsgSpec plain{.from = "2:5020/10",
                  .to = c.to,
                  .body = {"one", "two", "three"},
                  .intl = false,
                  .msgid = false};
    WriteMsg(dir_ / "net", 1, plain);
    Config(std::string("Aka: 1:261/100 *:261/*\nUseOwnZone\nScanDir: \"net\"\nMask: * * * * * *\n") +
           "Action: " + c.action + "\n");
    RunResult r = Run();
    ASSERT_EQ(r.status, 0) << c.action << r.out;
    const Files written = Names(c.base);
    ASSERT_FALSE(written.empty()) << c.action;
    for (const std::string& name : written) {
      const StoredMsg m = Msg(c.base, name);
      const bool has_intl = HasControlLine(m, std::string("INTL ") + c.to + " 2:5020/10");
      EXPECT_EQ(has_intl, c.intl) << c.action << " " << name << ": " << m.text;
      if (!c.intl) {
        EXPECT_EQ(m.text.find("INTL"), std::string::npos) << c.action;
      }
    }
  }
}

// Routed into a packet and taken back with "-u" into the TempMail base, an
// inter-zone message keeps its zones both ways.
TEST_F(RulesE2eTest, InterZoneNetmailKeepsItsZonesThroughThePacketAndTheUnpack) {
  Dirs({"net", "temp"});
  MsgSpec plain{.from = "2:5020/10", .to = "1:261/1300", .intl = false, .msgid = false};
  WriteMsg(dir_ / "net", 1, plain);
  Config(
      "Aka: 1:261/100 *:261/*\nUseOwnZone\nOutbound: \"outbound\"\n"
      "ScanDir: \"net\"\nMask: * * * * * *\nAction: Route Hold 2:5020/50\n");
  ASSERT_EQ(Run().status, 0);
  const std::string packet = ReadFile(dir_ / "outbound/139c0032.hut");
  EXPECT_NE(packet.find("\x01INTL 1:261/1300 2:5020/10\r"), std::string::npos);

  // Without "UseOwnZone" the zones come from the INTL line alone.
  Config(
      "Outbound: \"outbound\"\nTempMail: \"temp\"\n"
      "ScanDir: \"temp\"\nMask: * * * 1:261/1300 * *\nAction: Ignore\n");
  ASSERT_EQ(Run({"-u"}).status, 0);
  ASSERT_EQ(Names("temp"), Files{"1.msg"});
  const StoredMsg back = Msg("temp", "1.msg");
  EXPECT_TRUE(HasControlLine(back, "INTL 1:261/1300 2:5020/10")) << back.text;
  EXPECT_TRUE(Logged("Ignore msg temp/1.msg"));
}

}  // namespace
