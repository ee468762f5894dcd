// The outbound Velkor writes, handed to real FTN programs from Debian: one
// binkd sends it to another (../shared/peers/binkd-pair.sh), CrashMail
// tosses what arrived into a *.MSG directory (crashmail-toss.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "e2e/netmail_dir.h"
#include "outbound/outbound_settings.h"
#include "outbound/pkt.h"
#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

struct PeerRun {
  int status = -1;
  Lines out;  // result lines of the script
  std::string err;
  // Fields after the keyword of every line that starts with it.
  Lines Values(const std::string& keyword) const {
    Lines values;
    for (const std::string& line : out) {
      if (line.rfind(keyword + " ", 0) == 0) values.push_back(line.substr(keyword.size() + 1));
    }
    return values;
  }
};

PeerRun Peer(const std::string& script, const std::vector<std::string>& args,
             const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  options.timeout_seconds = 600;  // the first run may install the peer
  RunResult r = RunProgram(SharedDir() + "/peers/" + script, args, options);
  PeerRun run;
  run.status = r.status;
  run.out = SplitLines(r.out);
  run.err = r.err;
  return run;
}

std::string Describe(const PeerRun& run) {
  std::string text = "status " + std::to_string(run.status) + "\n";
  for (const std::string& line : run.out) text += line + "\n";
  return text + run.err;
}

std::string KludgeText(const Kludges& lines) {
  std::string text;
  for (const Kludge& k : lines) {
    if (k.Deleted()) continue;
    text += *k.name;
    if (k.value) text += " " + *k.value;
    text += "\n";
  }
  return text;
}

class OutboundInteropTest : public ::testing::Test {
 protected:
  void Config(const std::string& extra, const std::string& rules) {
    WriteFile(dir / "velkor.cfg",
              "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
              "Outbound: \"" +
                  dir / "outbound" + "\"\n" + extra + "ScanDir: \"" + dir / "netmail" + "\"\n" +
                  rules);
  }
  RunResult Velkor() {
    RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }
  PeerRun Binkd(const std::vector<std::string>& options, const std::string& scratch) {
    std::vector<std::string> args = {"--scratch", dir / scratch};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir / "outbound");
    args.push_back(dir / "inbound");
    return Peer("binkd-pair.sh", args, dir.path());
  }
  PeerRun Toss(const std::vector<std::string>& options, const std::string& scratch) {
    std::vector<std::string> args = {"--scratch", dir / scratch};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir / "inbound");
    return Peer("crashmail-toss.sh", args, dir.path());
  }
  TempDir dir;
};

TEST_F(OutboundInteropTest, BinkdDeliversEveryPacketAndFileAndCrashMailTossesThem) {
  WriteFile(dir / "files/kfs.bin", std::string(3000, 'k'));
  WriteFile(dir / "files/tfs.bin", std::string(2000, 't'));
  std::vector<Netmail> mails(6);
  mails[0].subject = "normal";
  mails[1].subject = "crash";
  mails[1].to = FtnAddr(2, 5020, 2, 7);
  mails[1].toName = "Point Seven";
  mails[2].subject = "direct";
  mails[2].to = FtnAddr(1, 280, 5, 0);
  mails[2].toName = "Zone One";
  mails[3].subject = "hold";
  mails[3].body = "first line\r\rafter an empty line\r";
  mails[4].subject = dir / "files/kfs.bin";
  mails[4].attr |= cMSG::Att | cMSG::KFS;
  mails[5].subject = dir / "files/tfs.bin";
  mails[5].attr |= cMSG::Att | cMSG::TFS;
  mails[5].from = FtnAddr(2, 5020, 1, 3);  // from a point of ours
  WriteNetmails(dir / "netmail", mails);
  Config("",
         "Mask: * * * * \"crash\" *\nAction: Route Crash %\n"
         "Mask: * * * * \"direct\" *\nAction: Route Direct %\n"
         "Mask: * * * * \"hold\" *\nAction: Route Hold %\n"
         "Mask: * * * * * *\nAction: Route Normal %\n");
  Velkor();
  ASSERT_TRUE(ReadNetmails(dir / "netmail").empty());
  ASSERT_EQ(FilesBelow(dir.path() + "/outbound"),
            (Lines{"139c0002.flo", "139c0002.hut", "139c0002.out", "139c0002.pnt/00000007.cut"}));
  ASSERT_EQ(FilesBelow(dir.path() + "/outbound.001"), Lines{"01180005.dut"});
  EXPECT_EQ(ReadFile(dir / "outbound/139c0002.flo"),
            "^" + dir / "files/kfs.bin\n#" + dir / "files/tfs.bin\n");
  std::multiset<std::string> packets;
  for (const char* p : {"outbound/139c0002.hut", "outbound/139c0002.out",
                        "outbound/139c0002.pnt/00000007.cut", "outbound.001/01180005.dut"}) {
    packets.insert(ReadFile(dir / p));
  }

  const PeerRun session = Binkd({"--b-aka", "2:5020/2.7", "--b-aka", "1:280/5"}, "binkd");
  ASSERT_EQ(session.status, 0) << Describe(session);
  EXPECT_EQ(session.Values("RESULT"), Lines{"ok"});
  EXPECT_EQ(session.Values("LEFT"), Lines{}) << Describe(session);

  // Every packet arrived byte for byte, and both files.
  std::multiset<std::string> received;
  for (const std::string& name : ListDir(dir / "inbound")) {
    if (name.size() == 12 && name.substr(8) == ".pkt")
      received.insert(ReadFile(dir / "inbound/" + name));
  }
  EXPECT_EQ(received, packets);
  EXPECT_EQ(ReadFile(dir / "inbound/kfs.bin"), std::string(3000, 'k'));
  EXPECT_EQ(ReadFile(dir / "inbound/tfs.bin"), std::string(2000, 't'));
  EXPECT_FALSE(Exists(dir / "files/kfs.bin")) << "the ^ file is deleted after sending";
  ASSERT_TRUE(Exists(dir / "files/tfs.bin"));
  EXPECT_EQ(ReadFile(dir / "files/tfs.bin"), "") << "the # file is truncated after sending";

  const PeerRun toss = Toss({"--aka", "2:5020/2"}, "crashmail");
  ASSERT_EQ(toss.status, 0) << Describe(toss);
  const std::string netmail = dir / "crashmail/areas/netmail";
  const std::vector<cMSG> tossed = ReadNetmails(netmail);
  ASSERT_EQ(tossed.size(), mails.size()) << Describe(toss);
  for (const Netmail& sent : mails) {
    const auto it = std::find_if(tossed.begin(), tossed.end(),
                                 [&](const cMSG& m) { return m.Subject() == sent.subject; });
    ASSERT_NE(it, tossed.end()) << sent.subject;
    const cMSG& got = *it;
    EXPECT_EQ(got.FromName(), sent.fromName) << sent.subject;
    EXPECT_EQ(got.ToName(), sent.toName) << sent.subject;
    EXPECT_EQ(got.fromAddr.Text(), sent.from.Text()) << sent.subject;
    EXPECT_EQ(got.toAddr.Text(), sent.to.Text()) << sent.subject;
    EXPECT_EQ(got.date, 952265110) << sent.subject;
    EXPECT_TRUE(got.Has(cMSG::Pvt)) << sent.subject;
    EXPECT_EQ(got.Has(cMSG::Att), (sent.attr & cMSG::Att) != 0) << sent.subject;
    ASSERT_TRUE(got.body.has_value()) << sent.subject;
    EXPECT_EQ(*got.body, sent.body) << sent.subject;

    const std::string kludges = KludgeText(got.kludges);
    const FtnAddr to_node(sent.to.zone, sent.to.net, sent.to.node, 0);
    EXPECT_NE(kludges.find("\x01INTL " + to_node.Text() + " 2:5020/1\n"), std::string::npos)
        << kludges;
    EXPECT_NE(kludges.find("\x01MSGID: " + sent.from.Text() + " "), std::string::npos) << kludges;
    if (ComponentNumber(sent.to.point) != 0) {
      EXPECT_NE(kludges.find("\x01TOPT 7\n"), std::string::npos) << kludges;
    }
    if (ComponentNumber(sent.from.point) != 0) {
      EXPECT_NE(kludges.find("\x01"
                             "FMPT 3\n"),
                std::string::npos)
          << kludges;
    }
    if (sent.attr & cMSG::KFS) {
      EXPECT_NE(kludges.find("\x01"
                             "FLAGS KFS\n"),
                std::string::npos);
    }
    if (sent.attr & cMSG::TFS) {
      EXPECT_NE(kludges.find("\x01"
                             "FLAGS TFS\n"),
                std::string::npos);
    }
    const std::string vias = KludgeText(got.vias);
    EXPECT_EQ(vias.rfind("\x01Via 2:5020/1 Velkor 3.01/W32 ", 0), 0u) << vias;
  }
}

TEST_F(OutboundInteropTest, BusyFlagKeepsVelkorAndBinkdApart) {
  WriteNetmails(dir / "netmail", {Netmail{}});
  Config("", "Mask: * * * * * *\nAction: Route Normal %\n");
  // binkd holds the destination: Velkor writes nothing for it.
  WriteFile(dir / "outbound/139c0002.bsy", "");
  RunResult r = Velkor();
  EXPECT_NE(r.out.find("\n2:5020/2 is Busy now.\n"), std::string::npos) << r.out;
  EXPECT_EQ(FilesBelow(dir / "outbound"), Lines{"139c0002.bsy"});
  EXPECT_EQ(ReadNetmails(dir / "netmail").size(), 1u);

  fs::remove(dir / "outbound/139c0002.bsy");
  Velkor();
  ASSERT_EQ(FilesBelow(dir / "outbound"), Lines{"139c0002.out"});
  const std::string packet = ReadFile(dir / "outbound/139c0002.out");

  // Velkor holds the destination: binkd does not send.
  std::string error;
  ASSERT_TRUE(SetMainAddress(FtnAddr(2, 5020, 1, 0), &error));
  SetOutboundDirectory(dir / "outbound");
  {
    PKT writer;
    ASSERT_TRUE(writer.SetDestination(FtnAddr(2, 5020, 2, 0)));
    ASSERT_TRUE(writer.Lock());
    ASSERT_TRUE(Exists(dir / "outbound/139c0002.bsy"));
    const PeerRun held = Binkd({}, "binkd-held");
    EXPECT_EQ(held.Values("RECEIVED"), Lines{}) << Describe(held);
    EXPECT_EQ(ReadFile(dir / "outbound/139c0002.out"), packet);
    writer.Close();
  }
  ResetOutboundSettings();
  ClearOwnAddresses();

  const PeerRun free = Binkd({}, "binkd-free");
  ASSERT_EQ(free.status, 0) << Describe(free);
  const Lines received = free.Values("RECEIVED");
  ASSERT_EQ(received.size(), 1u) << Describe(free);
  EXPECT_EQ(ReadFile(dir / "inbound/" + received[0].substr(0, received[0].find(' '))), packet);
}

TEST_F(OutboundInteropTest, PacketPasswordIsAcceptedByTheReceivingSide) {
  WriteNetmails(dir / "netmail", {Netmail{}});
  Config("Password: \"secret\" 2:5020/2\n", "Mask: * * * * * *\nAction: Route Crash %\n");
  Velkor();
  const std::string packet = ReadFile(dir / "outbound/139c0002.cut");
  ASSERT_GT(packet.size(), 60u);
  EXPECT_EQ(packet.substr(26, 8), std::string("SECRET\0\0", 8));

  const PeerRun session = Binkd({"--password", "SECRET"}, "binkd");
  ASSERT_EQ(session.status, 0) << Describe(session);
  ASSERT_EQ(session.Values("RECEIVED").size(), 1u) << Describe(session);

  const struct {
    const char* password;
    const char* imported;
  } cases[] = {{"SECRET", "1"}, {"WRONG", "0"}};  // the second shows the check is made
  for (const auto& c : cases) {
    const PeerRun toss = Toss({"--secure", "--aka", "2:5020/2", "--extra",
                               std::string("NODE 2:5020/1 \"\" \"") + c.password + "\""},
                              std::string("crashmail-") + c.password);
    ASSERT_EQ(toss.status, 0) << Describe(toss);
    bool found = false;
    for (const std::string& area : toss.Values("AREA")) {
      if (area.rfind("NETMAIL ", 0) != 0) continue;
      found = true;
      EXPECT_EQ(area.substr(area.rfind(' ') + 1), c.imported) << c.password << "\n"
                                                              << Describe(toss);
    }
    EXPECT_TRUE(found) << Describe(toss);
  }
}

}  // namespace
