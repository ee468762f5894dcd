// Routing netmail from a *.MSG base into the outbound with the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "e2e/netmail_dir.h"
#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

class RouteE2eTest : public ::testing::Test {
 protected:
  // A node 2:5020/1 whose rule routes everything in "netmail" with the
  // given action lines; extra global lines go first.
  void Config(const std::string& globals, const std::string& rules) {
    WriteFile(dir / "velkor.cfg",
              "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
              "Outbound: \"outbound\"\n" +
                  globals + rules);
  }
  RunResult Run() {
    RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }
  Lines Outbound() const {
    Lines out;
    if (!std::filesystem::exists(dir / "outbound")) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
      const std::string rel = std::filesystem::relative(e.path(), dir.path()).string();
      if (e.is_regular_file() && rel.rfind("outbound", 0) == 0) out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  bool Logged(const std::string& line) { return LogHasLine(dir / "velkor.log", line); }
  TempDir dir;
};

const char kRouteAll[] = "ScanDir: \"netmail\"\nMask: * * * * * *\n";

TEST_F(RouteE2eTest, PointAddressedMessageToThePointAndToItsNode) {
  const struct {
    const char* target;
    const char* packet;
  } cases[] = {
      {"%", "outbound/139c0002.pnt/00000007.cut"},
      {"%.0", "outbound/139c0002.cut"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(dir / "outbound");
    Netmail m;
    m.to = FtnAddr(2, 5020, 2, 7);
    WriteNetmails(dir / "netmail", {m});
    Config("", std::string(kRouteAll) + "Action: Route Crash " + c.target + "\n");
    Run();
    EXPECT_EQ(Outbound(), Lines{c.packet}) << c.target;
    EXPECT_TRUE(ReadNetmails(dir / "netmail").empty()) << "KillRoutedMessage: Always";
    const std::string bytes = ReadFile(dir / c.packet);
    EXPECT_NE(bytes.find("\x01TOPT 7\r"), std::string::npos);
    EXPECT_NE(bytes.find("line one\rline two\r\x01Via 2:5020/1 Velkor 3.01/W32 "),
              std::string::npos);
  }
}

TEST_F(RouteE2eTest, BusyDestinationKeepsItsMessageAndTheNextIsRouted) {
  Netmail busy, free;
  free.to = FtnAddr(2, 5020, 3, 0);
  free.subject = "For three";
  WriteNetmails(dir / "netmail", {busy, free});
  WriteFile(dir / "outbound/139c0002.bsy", "");
  Config("", std::string(kRouteAll) + "Action: Route Normal %\n");
  RunResult r = Run();
  EXPECT_NE(r.out.find("\n2:5020/2 is Busy now.\n"), std::string::npos) << r.out;
  EXPECT_TRUE(Logged("2:5020/2 is Busy now."));
  EXPECT_EQ(Outbound(), (Lines{"outbound/139c0002.bsy", "outbound/139c0003.out"}));
  const std::vector<cMSG> left = ReadNetmails(dir / "netmail");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Subject(), "Hello");
}

TEST_F(RouteE2eTest, KillRoutedMessageFlagDeletesOnlyKillSent) {
  Netmail keep, kill;
  keep.subject = "keep";
  kill.subject = "kill";
  kill.attr |= cMSG::KS;
  WriteNetmails(dir / "netmail", {keep, kill});
  Config("KillRoutedMessage: Flag\n", std::string(kRouteAll) + "Action: Route Normal %\n");
  Run();
  const std::vector<cMSG> left = ReadNetmails(dir / "netmail");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Subject(), "keep");
  EXPECT_EQ(Outbound(), Lines{"outbound/139c0002.out"});
}

TEST_F(RouteE2eTest, TrafficLogEntry) {
  Netmail m;
  m.to = FtnAddr(2, 5020, 7, 1);
  m.toName = "Postmaster";
  m.subject = "Test";
  m.body = std::string(133, 'b') + "\r";
  WriteNetmails(dir / "netmail", {m});
  Config("TrafficLog: \"traffic.log\"\n", std::string(kRouteAll) + "Action: Route Hold %.0\n");
  Run();
  const Lines lines = SplitLines(ReadFile(dir / "traffic.log"));
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("-{20} Packed on \\d\\d [A-Z][a-z]{2} "
                                                    "\\d{4} \\d\\d:\\d\\d:\\d\\d -{20}")))
      << lines[0];
  EXPECT_EQ(
      Lines(lines.begin() + 1, lines.end()),
      (Lines{"From : Sysop, 2:5020/1", "To   : Postmaster, 2:5020/7.1", "Subj : Test",
             "Date : 05 Mar 00  14:05:10", "Size : 134", "Via  : 2:5020/7", std::string(72, '-')}));
}

TEST_F(RouteE2eTest, MissingTrafficTemplateCostsOneLinePerMessage) {
  Netmail a, b;
  b.to = FtnAddr(2, 5020, 3, 0);
  WriteNetmails(dir / "netmail", {a, b});
  Config("TrafficLog: \"traffic.log\"\nTrafficLogTemplate: \"traffic.tpl\"\n",
         std::string(kRouteAll) + "Action: Route Normal %\n");
  Run();  // traffic.tpl does not exist
  const Lines log = LogLines(dir / "velkor.log");
  EXPECT_EQ(
      std::count(log.begin(), log.end(), "Unable to open trafficlog template file 'traffic.tpl'."),
      2);
  EXPECT_FALSE(Exists(dir / "traffic.log"));
  EXPECT_EQ(Outbound(), (Lines{"outbound/139c0002.out", "outbound/139c0003.out"}));
  EXPECT_TRUE(ReadNetmails(dir / "netmail").empty());
}

TEST_F(RouteE2eTest, AfterRouteBlockCopiesTheRoutedMessageWithOurVia) {
  Netmail m;
  WriteNetmails(dir / "netmail", {m});
  std::filesystem::create_directories(dir / "copies");
  Config("", "ScanDir: @AfterRoute\nMask: * * * * * *\nAction: Copy \"copies\"\n" +
                 std::string(kRouteAll) + "Action: Route Normal %\n");
  Run();
  EXPECT_TRUE(Logged(" Execute 'AfterRoute' ScanDir."));
  const std::vector<cMSG> copies = ReadNetmails(dir / "copies");
  ASSERT_EQ(copies.size(), 1u);
  const Kludge* via = nullptr;
  for (const Kludge& k : copies[0].vias) {
    if (k.name && *k.name == "\x01Via") via = &k;
  }
  ASSERT_NE(via, nullptr);
  EXPECT_EQ(via->value->rfind("2:5020/1 Velkor 3.01/W32 ", 0), 0u) << *via->value;
  EXPECT_EQ(Outbound(), Lines{"outbound/139c0002.out"});
}

TEST_F(RouteE2eTest, PollCreatesAnEmptyFlowFileAndLeavesAnExistingOne) {
  WriteNetmails(dir / "netmail", {Netmail{}});
  WriteFile(dir / "outbound/139c0008.flo", "/files/a.zip\n");
  Config("KillRoutedMessage: Never\n",
         std::string(kRouteAll) + "Action: Poll Crash 2:5020/9\nAction: Poll Normal 2:5020/8\n");
  Run();
  EXPECT_EQ(Outbound(), (Lines{"outbound/139c0008.flo", "outbound/139c0009.clo"}));
  EXPECT_EQ(ReadFile(dir / "outbound/139c0009.clo"), "");
  EXPECT_EQ(ReadFile(dir / "outbound/139c0008.flo"), "/files/a.zip\n");
  EXPECT_TRUE(Logged("Poll 2:5020/9"));
}

}  // namespace
