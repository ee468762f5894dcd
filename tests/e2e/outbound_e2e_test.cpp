// The outbound as runs share it, with the real binary: one busy flag per
// node held once in a scan, the outbound put in order at start after a
// killed run, and stale flags taken over by one run only.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <set>

#include "e2e/msg_file.h"
#include "support/file_util.h"
#include "support/journal_hash.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The mark of a Velkor run that was killed: a process id above the
// kernel's maximum cannot exist.
std::string StaleMark() {
  return "Velkor 99999999 on " + HostName() + "\n";
}

// A packed message as a packet holds it, with the subject and body given.
std::string Packed(const std::string& subject, const std::string& body) {
  std::string b("\x02\x00", 2);
  b += std::string(32, '\x01');
  b += std::string("Sysop") + '\0' + "Ivan" + '\0' + subject + '\0' + body + '\0';
  return b;
}

std::string PacketHeader() {
  std::string h(58, '\0');
  h[18] = 2;  // packet type 2
  return h;
}

class OutboundE2eTest : public ::testing::Test {
 protected:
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
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      const std::string rel = fs::relative(e.path(), dir.path()).string();
      if (e.is_regular_file() && rel.rfind("outbound", 0) == 0) out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  bool Logged(const std::string& line) { return LogHasLine(dir / "velkor.log", line); }
  TempDir dir;
};

TEST_F(OutboundE2eTest, NodeKeptOpenFromOneRouteIsNotBusyForAnotherRouteToIt) {
  MsgSpec normal = LocalNetmail(), hold = LocalNetmail(), other_zone = LocalNetmail();
  normal.subject = "normal";
  hold.subject = "hold";
  other_zone.subject = "hold";
  other_zone.to = "1:234/5";
  WriteMsgs(dir / "netmail", {normal, hold, other_zone});
  // The node comes as the addressee of "%", as a target written in the
  // rule, and as the node a message to another zone is routed via.
  Config("",
         "ScanDir: \"netmail\"\n"
         "Mask: * * * * \"normal\" *\nAction: Route Normal %\n"
         "Mask: * * * * \"hold\" *\nAction: Route Hold 2:5020/2\n");
  const RunResult r = Run();
  EXPECT_EQ(r.out.find("Busy"), std::string::npos) << r.out;
  EXPECT_FALSE(Logged("2:5020/2 is Busy now."));
  EXPECT_TRUE(MsgNames(dir / "netmail").empty());
  EXPECT_EQ(Outbound(), (Lines{"outbound/139c0002.hut", "outbound/139c0002.out"}));
  const std::string held = ReadFile(dir / "outbound/139c0002.hut");
  EXPECT_NE(held.find("\x01INTL 1:234/5 2:5020/1\r"), std::string::npos);
}

TEST_F(OutboundE2eTest, StartRecoversStaleFlagsOfTheWholeOutboundAndLeavesOthers) {
  const std::string whole = PacketHeader() + Packed("first", "one");
  // A run killed inside an append: the message behind the end word is cut
  // short.
  WriteFile(dir / "outbound/139c0005.out", whole + std::string(2, '\0') + Packed("cut", "tw"));
  WriteFile(dir / "outbound/139c0005.bsy", StaleMark());
  WriteFile(dir / "outbound/139c0005.out.tmp", "half a packet");
  WriteFile(dir / "outbound/139c0005.flo.99999999.tmp", "half a flow file");
  // A flow file's temporary left where no flag is, and one of a live run.
  WriteFile(dir / "outbound/139c0002.pnt/00000008.hlo.99999999.tmp", "half a flow file");
  const std::string live_temp = "outbound/139c000a.clo." + std::to_string(getpid()) + ".tmp";
  WriteFile(dir / live_temp, "being written");
  WriteFile(dir / "outbound.003/00010002.bsy", StaleMark());
  WriteFile(dir / "outbound/139c0002.pnt/00000007.bsy", StaleMark());
  WriteFile(dir / "outbound/2.5020.8.0.bsy", StaleMark());  // an ASO name
  // Another program's flags, and a flag of a run that is alive (this test).
  WriteFile(dir / "outbound/139c0006.bsy", "");
  WriteFile(dir / "outbound/139c0009.BSY", StaleMark());
  const std::string live = "Velkor " + std::to_string(getpid()) + " on " + HostName() + "\n";
  WriteFile(dir / "outbound/139c0007.bsy", live);
  // No message goes to any of them.
  WriteMsgs(dir / "netmail", {});
  Config("Semaphore: 5 \"velkor.sem\"\n", "ScanDir: \"netmail\"\nMask: * * * * * *\n"
                                          "Action: Route Normal %\n");
  Run();

  EXPECT_EQ(Outbound(),
            (Lines{"outbound/139c0005.out", "outbound/139c0006.bsy", "outbound/139c0007.bsy",
                   "outbound/139c0009.BSY", live_temp}));
  EXPECT_EQ(ReadFile(dir / "outbound/139c0005.out"), whole + std::string(2, '\0'));
  EXPECT_EQ(ReadFile(dir / "outbound/139c0006.bsy"), "");
  EXPECT_EQ(ReadFile(dir / "outbound/139c0007.bsy"), live);
  for (const char* flag : {"outbound/139c0005.bsy", "outbound.003/00010002.bsy",
                           "outbound/139c0002.pnt/00000007.bsy", "outbound/2.5020.8.0.bsy"}) {
    EXPECT_TRUE(Logged(std::string("Stale busy flag '") + flag + "' of process 99999999 removed."))
        << flag;
  }
  EXPECT_TRUE(Logged("Packet 'outbound/139c0005.out' cut back to its last whole message."));
  EXPECT_TRUE(Logged("Stale temporary file 'outbound/139c0005.out.tmp' removed."));
  for (const char* temp : {"outbound/139c0005.flo.99999999.tmp",
                           "outbound/139c0002.pnt/00000008.hlo.99999999.tmp"}) {
    EXPECT_TRUE(Logged(std::string("Temporary file '") + temp + "' of a stopped run removed."))
        << temp;
  }
}

TEST_F(OutboundE2eTest, ReadOnlyRunsLeaveStaleFlagsAlone) {
  WriteFile(dir / "outbound/139c0005.bsy", StaleMark());
  WriteMsgs(dir / "netmail", {});
  Config("", "ScanDir: \"netmail\"\nMask: * * * * * *\nAction: Route Normal %\n");
  for (const char* option : {"-n", "-d"}) {
    RunVelkor({option, "-c", "velkor.cfg"}, {dir.path()});
    EXPECT_EQ(ReadFile(dir / "outbound/139c0005.bsy"), StaleMark()) << option;
  }
}

// Runs started at once (no semaphore), each with its own messages for the
// one node whose stale flag they all find: one of them takes it over, the
// others find it busy, and the packet is never written by two at a time.
TEST_F(OutboundE2eTest, RunsStartedAtOnceTakeAStaleFlagOverOnce) {
  constexpr int kRuns = 4;
  constexpr int kMessages = 60;
  WriteFile(dir / "outbound/139c0002.bsy", StaleMark());
  for (int run = 0; run < kRuns; ++run) {
    const fs::path home = dir / ("run" + std::to_string(run));
    std::vector<MsgSpec> mails;
    for (int n = 0; n < kMessages; ++n) {
      MsgSpec m = LocalNetmail();
      m.subject = "run " + std::to_string(run) + " message " + std::to_string(n);
      mails.push_back(m);
    }
    WriteMsgs(home / "netmail", mails);
    WriteFile(home / "velkor.cfg",
              "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
              "Outbound: \"" +
                  (dir / "outbound") +
                  "\"\nScanDir: \"netmail\"\nMask: * * * * * *\nAction: Route Normal %\n");
  }
  std::vector<pid_t> pids;
  for (int run = 0; run < kRuns; ++run)
    pids.push_back(StartVelkor(dir / ("run" + std::to_string(run)), {"-c", "velkor.cfg"}));
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  int takeovers = 0;
  std::multiset<std::string> expected;  // subjects of the messages routed
  for (int run = 0; run < kRuns; ++run) {
    const fs::path home = dir / ("run" + std::to_string(run));
    takeovers += LogHasLine(home / "velkor.log",
                            "Stale busy flag '" + (dir / "outbound/139c0002.bsy") +
                                "' of process 99999999 removed.");
    std::set<std::string> left;
    for (const std::string& name : MsgNames(home / "netmail")) {
      StoredMsg m;
      ASSERT_TRUE(ReadMsg(home / "netmail" / name, &m));
      left.insert(m.subject);
    }
    for (int n = 0; n < kMessages; ++n) {
      const std::string subject = "run " + std::to_string(run) + " message " + std::to_string(n);
      if (left.count(subject) == 0) expected.insert(subject);
    }
  }
  EXPECT_EQ(takeovers, 1);
  EXPECT_FALSE(fs::exists(dir / "outbound/139c0002.bsy"));

  // Every routed message is in the packet once, whole.
  const std::string packet = ReadFile(dir / "outbound/139c0002.out");
  ASSERT_GE(packet.size(), 60u);
  std::multiset<std::string> found;
  std::size_t at = 58;
  while (at + 34 <= packet.size() && packet[at] == 2 && packet[at + 1] == 0) {
    at += 34;
    std::string fields[4];
    for (std::string& field : fields) {
      const std::size_t nul = packet.find('\0', at);
      ASSERT_NE(nul, std::string::npos);
      field = packet.substr(at, nul - at);
      at = nul + 1;
    }
    found.insert(fields[2]);
  }
  EXPECT_EQ(at + 2, packet.size()) << "the packet ends in its end word after whole messages";
  EXPECT_EQ(found, expected);
}

// A killed run's journal (of a version that hashed byte by byte, which the
// recovery still settles): it recorded the append of `message` (without its
// end word) at `start` of the packet, from the source file.
void WriteJournal(const std::string& path, const std::string& source, const std::string& packet,
                  long long old_size, long long start, const std::string& message, bool attached) {
  WriteFile(path, StaleMark() + "route\n" + source + "\n" + packet + "\n" +
                      std::to_string(old_size) + "\n" + std::to_string(start) + "\n" +
                      std::to_string(message.size() + 2) + "\n" + EarlierJournalHash(message) +
                      (attached ? " 1\n" : " 0\n") + "end\n");
}

TEST_F(OutboundE2eTest, StartSettlesTheRouteJournalOfAKilledRun) {
  const std::string header = PacketHeader();
  const std::string first = Packed("first", "one"), second = Packed("second", "two");
  const std::string third = Packed("third", "three");
  const std::string end(2, '\0');
  const struct {
    const char* what;
    std::string packet;  // as the kill left it
    bool attached;
    bool source_stays;
    std::string packet_after;
  } cases[] = {
      {"whole: the source goes", header + first + second + end, false, false,
       header + first + second + end},
      {"cut short: the source stays", header + first + end + second.substr(2, 10), false, true,
       header + first + end},
      {"whole, files not yet listed: taken out", header + first + second + end, true, true,
       header + first + end},
      // Mail a later run appended under the taken-over flag is never cut off
      // with it: the message stays in the packet and its source stays.
      {"whole, files not yet listed, later mail behind it: nothing cut",
       header + first + second + third + end, true, true, header + first + second + third + end},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir / "outbound");
    fs::remove_all(dir / "netmail");
    WriteMsgs(dir / "netmail", {LocalNetmail()});
    fs::rename(dir / "netmail/1.msg", dir / "netmail/5.msg");
    WriteFile(dir / "outbound/139c0002.out", c.packet);
    WriteFile(dir / "outbound/139c0002.bsy", StaleMark());
    const long long old_size = static_cast<long long>((header + first + end).size());
    WriteJournal(dir / "velkor.99999999.route", "netmail/5.msg", "outbound/139c0002.out",
                 old_size, old_size - 2, second.substr(0, second.size()), c.attached);
    // A rule that routes nothing: only the start-up recovery runs.
    Config("", "ScanDir: \"netmail\"\nMask: * * \"Nobody\" * * *\nAction: Route Normal %\n");
    Run();
    EXPECT_EQ(fs::exists(dir / "netmail/5.msg"), c.source_stays) << c.what;
    EXPECT_EQ(ReadFile(dir / "outbound/139c0002.out"), c.packet_after) << c.what;
    EXPECT_FALSE(fs::exists(dir / "velkor.99999999.route")) << c.what;
    EXPECT_FALSE(fs::exists(dir / "outbound/139c0002.bsy")) << c.what;
  }
}

}  // namespace
