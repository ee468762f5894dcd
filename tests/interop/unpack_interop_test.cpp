// Packet bases and the outbound unpack against real FTN programs: real
// packets and CrashMail's packets read as a base, packets left by a delete
// rule read by pktdump.py and CrashMail, CrashMail's outbound unpacked and
// routed again, and binkd delivering the result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e/msg_file.h"
#include "ftn/fts_date.h"
#include "message/cmsg.h"
#include "msgbase/pkt_base.h"
#include "run/log_stream.h"
#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Unlike the peer helper in the other tests, this takes the program's full path and returns
// RunProgram's result unchanged.
RunResult Peer(const std::string& program, const std::vector<std::string>& args,
               const std::string& cwd) {
  RunOptions options;
  options.cwd = cwd;
  options.timeout_seconds = 600;  // the first run may install the peer
  return RunProgram(program, args, options);
}

// pktdump.py's reading of packets, one line per field: "MSG <n>", then
// "FROM", "TO", "FROMNAME", "TONAME", "SUBJECT", "DATE", "ATTR" and one "LINE"
// per text line (control lines with their byte 1).
Lines DumpPackets(const Lines& files, const std::string& cwd) {
  // Runs pktdump.py with --json on the given packets and prints each message in the same "KIND
  // value" lines WalkPackets builds, so Only can compare the two by kind. The message count runs
  // on across all packets.
  const std::string script =
      "import json,subprocess,sys\n"
      "out=subprocess.run([sys.executable,sys.argv[1],'--json']+sys.argv[2:],"
      "capture_output=True,text=True).stdout\n"
      "n=0\n"
      "for p in json.loads(out):\n"
      "  for m in p['messages']:\n"
      "    n+=1\n"
      "    print('MSG',n)\n"
      "    for k,v in (('FROM','from'),('TO','to'),('FROMNAME','from_name'),"
      "('TONAME','to_name'),('SUBJECT','subject'),('DATE','date'),('ATTR','attr')):\n"
      "      print(k,m[v])\n"
      "    for l in m['lines']: print('LINE',l)\n";
  // Under "python3 -c", sys.argv[1] is the pktdump.py path and the remaining arguments are the
  // packet files.
  std::vector<std::string> args = {"-c", script, SharedDir() + "/peers/pktdump.py"};
  args.insert(args.end(), files.begin(), files.end());
  RunResult r = Peer("/usr/bin/python3", args, cwd);
  // EXPECT rather than ASSERT, so the caller still gets whatever lines were printed.
  EXPECT_EQ(r.status, 0) << r.err;
  return SplitLines(r.out);
}

// The same fields as Velkor's packet base reads them.
Lines WalkPackets(const std::string& dir) {
  Lines out;
  PKTBASE base;
  // Uses the same "##" directory form as the ScanDir lines in the configs below; Set is expected
  // to return 1.
  EXPECT_EQ(base.Set("##" + dir, ForScan), 1);
  // If the base cannot be rewound to a message, the result is empty.
  if (base.Rewind() != WalkResult::AtMessage) return out;
  int n = 0;
  cMSG msg;
  do {
    // In a do-while, continue jumps to the Next() condition, so a message that fails to read is
    // skipped and the walk still moves on.
    if (base.ReadMsg(msg) != ReadResult::Read) continue;
    // n counts only messages that were read, so a skipped message shifts the numbers against
    // pktdump's count.
    out.push_back("MSG " + std::to_string(++n));
    out.push_back("FROM " + msg.fromAddr.Text());
    out.push_back("TO " + msg.toAddr.Text());
    out.push_back("FROMNAME " + msg.FromName());
    out.push_back("TONAME " + msg.ToName());
    out.push_back("SUBJECT " + msg.Subject());
    out.push_back("DATE " + FtsDateText(msg.date));
    out.push_back("ATTR " + std::to_string(msg.ToFtsAttr()));
    // Deleted kludges are skipped. A missing or empty value gives the bare name with no trailing
    // blank.
    auto lines_of = [&out](const Kludges& list) {
      for (const Kludge& k : list) {
        if (k.Deleted()) continue;
        // As the line is written: the name, a blank and the value.
        std::string line = *k.name;
        if (k.value && !k.value->empty()) line += " " + *k.value;
        out.push_back("LINE " + line);
      }
    };
    // Lines come out in this order: kludges, then body lines, then Via lines.
    lines_of(msg.kludges);
    if (msg.body) {
      std::string line;
      // The body is split at CR: "a\rb" gives "LINE a" and "LINE b", and "a\r\r" gives "a" and an
      // empty line. Text after the last CR is written only if it is not empty.
      for (char c : *msg.body) {
        if (c != '\r') {
          line += c;
          continue;
        }
        out.push_back("LINE " + line);
        line.clear();
      }
      if (!line.empty()) out.push_back("LINE " + line);
    }
    lines_of(msg.vias);
  } while (base.Next() == WalkResult::AtMessage);
  base.Close();
  return out;
}

// Lines of one kind ("LINE", "SUBJECT", ...) with the kind cut off.
Lines Only(const Lines& lines, const std::string& kind) {
  Lines out;
  for (const std::string& l : lines) {
    if (l.rfind(kind + " ", 0) == 0) out.push_back(l.substr(kind.size() + 1));
  }
  return out;
}

class UnpackInteropTest : public ::testing::Test {
 protected:
  // The log threshold is lowered for each test and set back to 2 afterwards.
  void SetUp() override { Log.SetThreshold(0); }
  void TearDown() override { Log.SetThreshold(2); }
  RunResult Velkor(const std::string& config, const std::vector<std::string>& extra = {}) {
    WriteFile(dir / "velkor.cfg",
              "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
              "Outbound: \"" +
                  dir / "outbound" + "\"\nKillRoutedMessage: Always\n" + config);
    std::vector<std::string> args = {"-c", "velkor.cfg"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = RunVelkor(args, {dir.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }
  // Every header field, address, control line and body line equal, packet
  // by packet.
  void ExpectSameAsPktdump(const std::string& in) {
    const Lines files = FilesBelow(in);
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) {
      SCOPED_TRACE(f);
      // Each packet is copied alone into dir/one, so WalkPackets sees only that packet and its
      // numbering starts again at 1.
      const std::string one = dir / ("one/" + f);
      fs::remove_all(dir / "one");
      fs::create_directories(dir / "one");
      fs::copy_file(in + "/" + f, one);
      const Lines theirs = DumpPackets({one}, dir.path());
      const Lines ours = WalkPackets(dir / "one");
      // At least one message must be found, so two empty dumps cannot pass as equal.
      ASSERT_FALSE(Only(theirs, "MSG").empty());
      for (const char* kind :
           {"MSG", "FROM", "TO", "FROMNAME", "TONAME", "SUBJECT", "DATE", "ATTR"}) {
        EXPECT_EQ(Only(ours, kind), Only(theirs, kind)) << kind;
      }
      // Empty text lines are not kept apart from the body's line ends.
      auto text = [](const Lines& all) {
        Lines out;
        for (const std::string& l : Only(all, "LINE")) {
          // Empty LINE entries are dropped on both sides before the text lines are compared in
          // order.
          if (!l.empty()) out.push_back(l);
        }
        return out;
      };
      EXPECT_EQ(text(ours), text(theirs));
    }
  }
  TempDir dir;
};

TEST_F(UnpackInteropTest, RealPacketsReadAsABaseWithEveryField) {
  fs::create_directories(dir / "in");
  // Only files with a .pkt extension are copied from the shared real packets.
  for (const auto& e : fs::directory_iterator(SharedDir() + "/data/real/packets")) {
    if (e.path().extension() == ".pkt") {
      fs::copy_file(e.path(), dir / ("in/" + e.path().filename().string()));
    }
  }
  ExpectSameAsPktdump(dir / "in");
}

TEST_F(UnpackInteropTest, CrashWritePacketsWithPointsAndZonesReadWithEveryField) {
  struct Case {
    const char* from;
    const char* to;
    const char* subject;
  } cases[] = {
      {"2:5020/7.3", "1:280/5.2", "point to point"},
      {"3:633/1", "2:5020/1", "other zone"},
  };
  fs::create_directories(dir / "in");
  for (const Case& c : cases) {
    RunResult r = Peer(SharedDir() + "/peers/crashwrite.sh",
                       {"--from", c.from, "--to", c.to, "--subject", c.subject, "--from-name",
                        "Remote Sysop", "--text", "first line\\nsecond line", dir / "cw"},
                       dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // crashwrite.sh names the packet it wrote in a single "PACKET <path>" line.
    const Lines packet = Only(SplitLines(r.out), "PACKET");
    ASSERT_EQ(packet.size(), 1u) << r.out;
    // Fixed names give a fixed reading order: a.pkt for the "point to point" case and b.pkt for
    // "other zone".
    fs::rename(packet[0], dir / ("in/" + std::string(c.subject[0] == 'p' ? "a" : "b") + ".pkt"));
  }
  ExpectSameAsPktdump(dir / "in");
  const Lines ours = WalkPackets(dir / "in");
  Lines from = Only(ours, "FROM");
  Lines to = Only(ours, "TO");
  // Sorted, so the check does not depend on the order the packets are read in.
  std::sort(from.begin(), from.end());
  std::sort(to.begin(), to.end());
  EXPECT_EQ(from, (Lines{"2:5020/7.3", "3:633/1"}));
  EXPECT_EQ(to, (Lines{"1:280/5.2", "2:5020/1"}));
}

TEST_F(UnpackInteropTest, PacketsLeftByADeleteRuleReadByPktdumpAndCrashMail) {
  fs::create_directories(dir / "in");
  fs::copy_file(SharedDir() + "/data/real/packets/0e7c5b69.pkt", dir / "in/0e7c5b69.pkt");
  // The real packet holds three messages; the middle subject selects the one to delete.
  const Lines before = Only(DumpPackets({dir / "in/0e7c5b69.pkt"}, dir.path()), "SUBJECT");
  ASSERT_EQ(before.size(), 3u);
  Velkor("ScanDir: \"##" + dir / "in" + "\"\nMask: * * * * \"" + before[1] +
         "\" *\nAction: Delete\n");
  // The packet keeps its name; the next check shows it was rewritten without the deleted message.
  EXPECT_EQ(FilesBelow(dir / "in"), Lines{"0e7c5b69.pkt"});
  EXPECT_EQ(Only(DumpPackets({dir / "in/0e7c5b69.pkt"}, dir.path()), "SUBJECT"),
            (Lines{before[0], before[2]}));
  RunResult toss = Peer(SharedDir() + "/peers/crashmail-toss.sh",
                        {"--scratch", dir / "toss", dir / "in"}, dir.path());
  EXPECT_EQ(toss.status, 0) << toss.out << toss.err;
  const Lines areas = Only(SplitLines(toss.out), "AREA");
  const bool two = std::any_of(areas.begin(), areas.end(), [](const std::string& a) {
    // An AREA line for TEST ending in " 2" means both remaining messages were tossed.
    return a.rfind("TEST ", 0) == 0 && a.substr(a.size() - 2) == " 2";
  });
  EXPECT_TRUE(two) << toss.out;
}

TEST_F(UnpackInteropTest, CrashMailOutboundUnpackedRoutedAgainAndDeliveredByBinkd) {
  WriteFile(dir / "files/report.txt", "attached data\n");
  std::vector<MsgSpec> mails(4, LocalNetmail());
  mails[0].subject = "to node two";
  mails[1].subject = "to a point";
  mails[1].to = "2:5020/2.7";
  mails[2].subject = "other zone";
  mails[2].to = "1:280/5";
  mails[3].subject = dir / "files/report.txt";
  mails[3].attr |= kAttrFile;
  mails[3].to = "2:5020/6";
  WriteMsgs(dir / "netmail", mails);
  // CrashMail exports the four netmails into dir/outbound; at least four files are required.
  RunResult ex = Peer(SharedDir() + "/peers/crashmail-export.sh",
                      {"--scratch", dir / "cm", dir / "netmail", dir / "outbound"}, dir.path());
  ASSERT_EQ(ex.status, 0) << ex.out << ex.err;
  const Lines exported = FilesBelow(dir / "outbound");
  ASSERT_GE(exported.size(), 4u) << ex.out;
  // Busy by binkd: passed over, left as it is.
  WriteFile(dir / "outbound.001/01180005.bsy", "1234\n");
  const std::string zone_packet = ReadFile(dir / "outbound.001/01180005.out");
  ASSERT_FALSE(zone_packet.empty()) << ex.out;

  fs::create_directories(dir / "temp");
  // -u unpacks the outbound into TempMail as *.MSG files.
  Velkor("TempMail: \"" + dir / "temp" + "\"\nFileInbound: \"" + dir / "cm/packets" + "\"\n",
         {"-u"});
  Lines subjects;
  for (const std::string& name : MsgNames(dir / "temp")) {
    StoredMsg m;
    ASSERT_TRUE(ReadMsg(dir / "temp" + "/" + name, &m)) << name;
    subjects.push_back(m.subject);
  }
  std::sort(subjects.begin(), subjects.end());
  // The attach is unpacked with "report.txt" as its subject. The zone-one mail stays in its
  // flagged packet.
  EXPECT_EQ(subjects, (Lines{"report.txt", "to a point", "to node two"}));
  // Everything unpacked was removed from dir/outbound.
  EXPECT_EQ(FilesBelow(dir / "outbound"), Lines{});
  EXPECT_EQ(ReadFile(dir / "outbound.001/01180005.out"), zone_packet);
  EXPECT_TRUE(Exists(dir / "outbound.001/01180005.bsy"));
  // Everything to node 2 now; binkd delivers it.
  Velkor("FileInbound: \"" + dir / "cm/packets" + "\"\nScanDir: \"" + dir / "temp" +
         "\"\nMask: * * * * * *\nAction: Route Crash 2:5020/2\n");
  EXPECT_TRUE(MsgNames(dir / "temp").empty());
  // The attach ends up in the .clo and the three messages in one .cut packet.
  EXPECT_EQ(FilesBelow(dir / "outbound"), (Lines{"139c0002.clo", "139c0002.cut"}));
  // Each message carries one Via line of Velkor's.
  const Lines text = Only(DumpPackets({dir / "outbound/139c0002.cut"}, dir.path()), "LINE");
  const auto vias = std::count_if(text.begin(), text.end(), [](const std::string& l) {
    return l.rfind("\x01Via 2:5020/1 Velkor ", 0) == 0;
  });
  // Three messages, each with exactly one Via line written by Velkor.
  EXPECT_EQ(vias, 3);
  RunResult bp = Peer(SharedDir() + "/peers/binkd-pair.sh",
                      {"--scratch", dir / "bp", dir / "outbound", dir / "inbound"}, dir.path());
  EXPECT_EQ(bp.status, 0) << bp.out << bp.err;
  Lines arrived;
  for (const std::string& f : FilesBelow(dir / "inbound")) {
    // Only files ending in .pkt are collected; report.txt arrives beside them and is checked next.
    if (f.size() > 4 && f.substr(f.size() - 4) == ".pkt") arrived.push_back(dir / ("inbound/" + f));
  }
  EXPECT_EQ(ReadFile(dir / "inbound/report.txt"), "attached data\n");
  ASSERT_EQ(arrived.size(), 1u) << bp.out;
  Lines got = Only(DumpPackets(arrived, dir.path()), "SUBJECT");
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Lines{"report.txt", "to a point", "to node two"}));
}

}  // namespace
