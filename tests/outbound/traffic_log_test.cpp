/*
 * Checks the traffic log, where each message gets a text entry. FixedTrafficEntry builds an
 * eight-line block from the message, the link it leaves by and a packing time. TrafficLogEntry
 * appends that block to the file in Cfg.TrafficLog, does nothing when no file is set, and uses a
 * template file's text instead when Cfg.TrafficLogTemplate is set.
 */
#include "outbound/traffic_log.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "outbound_fixture.h"

namespace {

class TrafficLogTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    // TZ is pinned to UTC so that the "Packed on" and "Date" lines come out the same on any host;
    // tzset makes the C library pick up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    // The body is 133 bytes plus a CR, which is the 134 the Size line expects; the kludge and the
    // line in vias add nothing to it.
    msg = Netmail(FtnAddr(2, 5020, 7, 1), std::string(133, 'b') + "\r");
    msg.fromAddr = FtnAddr(2, 5020, 100, 0);
    msg.kludges.Add(
        "\x01"
        "FMPT 3");  // control lines are not counted
    msg.vias.Add("--- tearline");
    msg.date = 952265110;
  }
  cMSG msg;
};

TEST_F(TrafficLogTest, FixedEntryLayout) {
  // The third argument is the packing time shown in the first line, and the second becomes the Via
  // line, while To keeps the point address of the message itself.
  EXPECT_EQ(FixedTrafficEntry(msg, FtnAddr(2, 5020, 7, 0), 952265253),
            "-------------------- Packed on 05 Mar 2000 14:07:33 --------------------\n"
            "From : Sysop, 2:5020/100\n"
            "To   : Postmaster, 2:5020/7.1\n"
            "Subj : Test\n"
            "Date : 05 Mar 00  14:05:10\n"
            "Size : 134\n"
            "Via  : 2:5020/7\n"
            "------------------------------------------------------------------------\n");
}

TEST_F(TrafficLogTest, MessageWithoutBodyHasSizeZero) {
  cMSG empty = Netmail(FtnAddr(2, 5020, 7, 0));
  // Without a body, and with the Empty attribute set, the Size line must still be written, as 0.
  empty.body.reset();
  empty.attr |= cMSG::Empty;
  const std::string entry = FixedTrafficEntry(empty, FtnAddr(2, 5020, 7, 0), 0);
  EXPECT_NE(entry.find("\nSize : 0\n"), std::string::npos) << entry;
}

TEST_F(TrafficLogTest, EntriesAreAppendedToTheFile) {
  TrafficLogEntry(msg, FtnAddr(2, 5020, 7, 0));  // no traffic log: nothing
  EXPECT_EQ(Tree(), std::vector<std::string>{});

  Cfg.TrafficLog = dir / "traffic.log";
  TrafficLogEntry(msg, FtnAddr(2, 5020, 7, 0));
  TrafficLogEntry(msg, FtnAddr(2, 5020, 7, 0));
  const std::vector<std::string> lines = SplitLines(ReadFile(dir / "traffic.log"));
  // Each entry is eight lines, so two calls give 16, and lines[8] is where the second entry
  // begins.
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[0].substr(0, 31), "-------------------- Packed on ");
  EXPECT_EQ(lines[1], "From : Sysop, 2:5020/100");
  EXPECT_EQ(lines[6], "Via  : 2:5020/7");
  EXPECT_EQ(lines[8].substr(0, 31), lines[0].substr(0, 31));
}

TEST_F(TrafficLogTest, UnwritableTrafficLogCostsOnlyALogLine) {
  // The directory does not exist, so the open fails; the call must still return, with only one
  // error line in the log.
  Cfg.TrafficLog = dir / "no/such/dir/traffic.log";
  TrafficLogEntry(msg, FtnAddr(2, 5020, 7, 0));
  EXPECT_EQ(LogNow(),
            std::vector<std::string>{"Unable to open file '" + dir / "no/such/dir/traffic.log" +
                                     "': No such file or directory"});
}

TEST_F(TrafficLogTest, TemplateDecidesTheText) {
  Cfg.TrafficLog = dir / "traffic.log";
  Cfg.TrafficLogTemplate = dir / "traffic.tpl";
  // The template replaces the fixed layout entirely, and its @ words are filled from the message,
  // once for each call.
  WriteFile(dir / "traffic.tpl", "@FromName -> @ToName (@ToAddr)\n");
  TrafficLogEntry(msg, FtnAddr(2, 5020, 7, 0));
  TrafficLogEntry(msg, FtnAddr(2, 5020, 7, 0));
  EXPECT_EQ(ReadFile(dir / "traffic.log"),
            "Sysop -> Postmaster (2:5020/7.1)\nSysop -> Postmaster (2:5020/7.1)\n");
}

TEST_F(TrafficLogTest, MissingTemplateLogsOneErrorPerMessage) {
  Cfg.TrafficLog = dir / "traffic.log";
  Cfg.TrafficLogTemplate = dir / "missing.tpl";
  TrafficLogEntry(msg, FtnAddr(2, 5020, 7, 0));
  TrafficLogEntry(msg, FtnAddr(2, 5020, 7, 0));
  const std::string line = "Unable to open trafficlog template file '" + dir / "missing.tpl'.";
  EXPECT_EQ(LogNow(), (std::vector<std::string>{line, line}));
  // A missing template does not fall back to the fixed layout: the log file is never created.
  EXPECT_FALSE(Exists(dir / "traffic.log"));
}

}  // namespace
