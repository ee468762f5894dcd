// The outbound Velkor writes, handed to real FTN programs from Debian: one
// binkd sends it to another (../shared/peers/binkd-pair.sh), CrashMail
// tosses what arrived into a *.MSG directory (crashmail-toss.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include "e2e/msg_file.h"
#include "ftn/own_address.h"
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
      // The test is a prefix match on the keyword followed by a blank, so "RESULT" does not match
      // a line starting "RESULTS". For "RECEIVED 0000abcd.pkt 60" the value returned is
      // "0000abcd.pkt 60".
      if (line.rfind(keyword + " ", 0) == 0) values.push_back(line.substr(keyword.size() + 1));
    }
    return values;
  }
};

// Runs a script from the shared peers directory with the given working directory. It splits stdout
// into lines and copies the status and stderr as RunProgram reports them.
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

// Puts the status, the stdout lines and stderr into one text, which is printed when a check fails.
std::string Describe(const PeerRun& run) {
  std::string text = "status " + std::to_string(run.status) + "\n";
  for (const std::string& line : run.out) text += line + "\n";
  return text + run.err;
}

// The full address of a stored message's sender (or addressee): the zone
// from INTL, net and node from the header, the point from FMPT (TOPT).
std::string FullAddress(const StoredMsg& msg, bool sender) {
  // Zone and point stay 0 when no INTL or FMPT/TOPT line is found. A point of 0 is left out, so
  // the result is "2:5020/1" and not "2:5020/1.0".
  int zone = 0, point = 0;
  for (const std::string& line : msg.ControlLines()) {
    int to_zone = 0, from_zone = 0;
    // INTL names the destination first and the origin second. For "INTL 1:280/5 2:5020/1", to_zone
    // becomes 1 and from_zone becomes 2; %*d skips net and node.
    if (std::sscanf(line.c_str(), "INTL %d:%*d/%*d %d:", &to_zone, &from_zone) == 2)
      zone = sender ? from_zone : to_zone;
    // A line that does not match leaves point as it was. Every control line is tried, so the last
    // FMPT (or TOPT) line wins.
    std::sscanf(line.c_str(), sender ? "FMPT %d" : "TOPT %d", &point);
  }
  std::string text = std::to_string(zone) + ":" +
                     std::to_string(sender ? msg.orig_net : msg.dest_net) + "/" +
                     std::to_string(sender ? msg.orig_node : msg.dest_node);
  if (point != 0) text += "." + std::to_string(point);
  return text;
}

// A local netmail to 2:5020/2 as an editor writes it.
MsgSpec Netmail(const std::string& subject) {
  MsgSpec m;
  m.from = "2:5020/1";
  m.to = "2:5020/2";
  m.from_name = "Sysop";
  m.to_name = "Node Two";
  m.subject = subject;
  // The mail is private and local. Each test changes only the fields its case needs.
  m.attr = kAttrPvt | kAttrLocal;
  m.body = {"line one", "line two"};
  // A fixed date lets every tossed copy be compared with FtsDate of the same value.
  m.date = 952265110;
  return m;
}

// The *.MSG files left in a directory.
std::size_t MsgCount(const std::string& dir) {
  // A directory that does not exist counts as holding no messages rather than failing the listing.
  return fs::exists(dir) ? MsgNames(dir).size() : 0;
}

// Each test gets a fresh TempDir. Config writes velkor.cfg there, and Velkor runs with that
// directory as its working directory. Binkd sends dir/outbound to dir/inbound, and Toss tosses
// dir/inbound into a scratch directory.
class OutboundInteropTest : public ::testing::Test {
 protected:
  // Every config uses own address 2:5020/1 and scans dir/netmail. extra goes between the Outbound
  // and ScanDir lines, and the routing rules come after ScanDir.
  void Config(const std::string& extra, const std::string& rules) {
    WriteFile(dir / "velkor.cfg",
              "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
              "Outbound: \"" +
                  dir / "outbound" + "\"\n" + extra + "ScanDir: \"" + dir / "netmail" + "\"\n" +
                  rules);
  }
  RunResult Velkor() {
    // The working directory is the temp dir, so the relative "velkor.cfg" and "velkor.log" resolve
    // inside it.
    RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
    // EXPECT rather than ASSERT, so the caller still gets the output to check or print.
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }
  PeerRun Binkd(const std::vector<std::string>& options, const std::string& scratch) {
    // The script's own options come first; the outbound and inbound directories follow as the last
    // two arguments.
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
  // Six copies of the same netmail; each entry then gets its own subject and, where needed, its
  // own addresses or flags.
  std::vector<MsgSpec> mails(6, Netmail(""));
  mails[0].subject = "normal";
  mails[1].subject = "crash";
  mails[1].to = "2:5020/2.7";
  mails[1].to_name = "Point Seven";
  mails[2].subject = "direct";
  mails[2].to = "1:280/5";
  mails[2].to_name = "Zone One";
  mails[3].subject = "hold";
  mails[3].body = {"first line", "", "after an empty line"};
  // A file attach carries the file's path as its subject. KFS is expected to become a "^" line in
  // the .flo, and TFS a "#" line, as checked below.
  mails[4].subject = dir / "files/kfs.bin";
  mails[4].attr |= kAttrFile;
  mails[4].kludges = {"FLAGS KFS"};
  mails[5].subject = dir / "files/tfs.bin";
  mails[5].attr |= kAttrFile;
  mails[5].kludges = {"FLAGS TFS"};
  // Sent from a point, so the tossed copy must carry FMPT 3 and a MSGID starting with 2:5020/1.3.
  mails[5].from = "2:5020/1.3";              // from a point of ours
  // The MSGID lines must then be written by Velkor; the loop below expects each to start with the
  // sender's full address.
  for (MsgSpec& m : mails) m.msgid = false;  // Velkor makes them
  WriteMsgs(dir / "netmail", mails);
  // The first three masks pick the mail by subject. The last mask matches any message and routes
  // it Normal, which covers the plain mail and both attaches.
  Config("",
         "Mask: * * * * \"crash\" *\nAction: Route Crash %\n"
         "Mask: * * * * \"direct\" *\nAction: Route Direct %\n"
         "Mask: * * * * \"hold\" *\nAction: Route Hold %\n"
         "Mask: * * * * * *\nAction: Route Normal %\n");
  Velkor();
  // All six messages left the scan directory.
  ASSERT_EQ(MsgCount(dir / "netmail"), 0u);
  ASSERT_EQ(FilesBelow(dir.path() + "/outbound"),
            (Lines{"139c0002.flo", "139c0002.hut", "139c0002.out", "139c0002.pnt/00000007.cut"}));
  ASSERT_EQ(FilesBelow(dir.path() + "/outbound.001"), Lines{"01180005.dut"});
  EXPECT_EQ(ReadFile(dir / "outbound/139c0002.flo"),
            "^" + dir / "files/kfs.bin\n#" + dir / "files/tfs.bin\n");
  // binkd stores what it receives under its own names. The packets are therefore compared by
  // content as a multiset, which still counts two byte-equal packets twice.
  std::multiset<std::string> packets;
  for (const char* p : {"outbound/139c0002.hut", "outbound/139c0002.out",
                        "outbound/139c0002.pnt/00000007.cut", "outbound.001/01180005.dut"}) {
    packets.insert(ReadFile(dir / p));
  }

  // The extra AKAs let the receiving side take the packets for 2:5020/2.7 and 1:280/5 as well as
  // for 2:5020/2.
  const PeerRun session = Binkd({"--b-aka", "2:5020/2.7", "--b-aka", "1:280/5"}, "binkd");
  ASSERT_EQ(session.status, 0) << Describe(session);
  EXPECT_EQ(session.Values("RESULT"), Lines{"ok"});
  // LEFT lines report what stayed behind in the outbound; every packet and file must have been
  // sent.
  EXPECT_EQ(session.Values("LEFT"), Lines{}) << Describe(session);

  // Every packet arrived byte for byte, and both files.
  std::multiset<std::string> received;
  for (const std::string& name : ListDir(dir / "inbound")) {
    // A received packet is an eight-character name plus ".pkt", which is 12 characters.
    if (name.size() == 12 && name.substr(8) == ".pkt")
      received.insert(ReadFile(dir / "inbound/" + name));
  }
  EXPECT_EQ(received, packets);
  EXPECT_EQ(ReadFile(dir / "inbound/kfs.bin"), std::string(3000, 'k'));
  EXPECT_EQ(ReadFile(dir / "inbound/tfs.bin"), std::string(2000, 't'));
  // kfs.bin was listed with "^" in the .flo and tfs.bin with "#", so the two files must end up in
  // different states.
  EXPECT_FALSE(Exists(dir / "files/kfs.bin")) << "the ^ file is deleted after sending";
  ASSERT_TRUE(Exists(dir / "files/tfs.bin"));
  EXPECT_EQ(ReadFile(dir / "files/tfs.bin"), "") << "the # file is truncated after sending";

  // Tossed as 2:5020/2. The size check below requires all six messages in the netmail area,
  // including those for the point and for zone one.
  const PeerRun toss = Toss({"--aka", "2:5020/2"}, "crashmail");
  ASSERT_EQ(toss.status, 0) << Describe(toss);
  const std::string netmail = dir / "crashmail/areas/netmail";
  std::vector<StoredMsg> tossed;
  for (const std::string& name : MsgNames(netmail)) {
    tossed.emplace_back();
    ASSERT_TRUE(ReadMsg(netmail + "/" + name, &tossed.back())) << name;
  }
  ASSERT_EQ(tossed.size(), mails.size()) << Describe(toss);
  for (const MsgSpec& sent : mails) {
    // Tossed files come in no fixed order, so each sent message is found by its subject; all six
    // subjects differ.
    const auto it = std::find_if(tossed.begin(), tossed.end(),
                                 [&](const StoredMsg& m) { return m.subject == sent.subject; });
    ASSERT_NE(it, tossed.end()) << sent.subject;
    const StoredMsg& got = *it;
    EXPECT_EQ(got.from_name, sent.from_name) << sent.subject;
    EXPECT_EQ(got.to_name, sent.to_name) << sent.subject;
    EXPECT_EQ(FullAddress(got, true), sent.from) << sent.subject;
    EXPECT_EQ(FullAddress(got, false), sent.to) << sent.subject;
    EXPECT_EQ(got.date, FtsDate(952265110)) << sent.subject;
    EXPECT_TRUE(got.attr & kAttrPvt) << sent.subject;
    EXPECT_EQ((got.attr & kAttrFile) != 0, (sent.attr & kAttrFile) != 0) << sent.subject;
    EXPECT_EQ(got.BodyLines(), sent.body) << sent.subject;

    const Lines control = got.ControlLines();
    auto has = [&control](const std::string& line) {
      return std::find(control.begin(), control.end(), line) != control.end();
    };
    // INTL carries only the node. For "2:5020/2.7" this gives "2:5020/2", and the point travels in
    // TOPT.
    const std::string to_node = sent.to.substr(0, sent.to.find('.'));
    EXPECT_TRUE(has("INTL " + to_node + " 2:5020/1")) << sent.subject;
    EXPECT_TRUE(std::any_of(control.begin(), control.end(), [&](const std::string& line) {
      // The MSGID must begin with the sender's full address and a blank, e.g. "MSGID: 2:5020/1.3 "
      // for the mail from the point.
      return line.rfind("MSGID: " + sent.from + " ", 0) == 0;
    })) << sent.subject;
    if (sent.to.find('.') != std::string::npos) {
      // The only mail to a point goes to point 7.
      EXPECT_TRUE(has("TOPT 7")) << sent.subject;
    }
    if (sent.from.find('.') != std::string::npos) {
      EXPECT_TRUE(has("FMPT 3")) << sent.subject;
    }
    for (const std::string& flags : sent.kludges) EXPECT_TRUE(has(flags)) << sent.subject;
    // Our Via line is the first after the text.
    const auto via = std::find_if(control.begin(), control.end(), [](const std::string& line) {
      return line.rfind("Via ", 0) == 0;
    });
    ASSERT_NE(via, control.end()) << sent.subject;
    EXPECT_EQ(via->rfind("Via 2:5020/1 Velkor 3.01/W32 ", 0), 0u) << *via;
  }
}

TEST_F(OutboundInteropTest, BusyFlagKeepsVelkorAndBinkdApart) {
  WriteMsgs(dir / "netmail", {Netmail("Hello")});
  Config("", "Mask: * * * * * *\nAction: Route Normal %\n");
  // binkd holds the destination: Velkor writes nothing for it.
  WriteFile(dir / "outbound/139c0002.bsy", "");
  RunResult r = Velkor();
  // The line names the flag and its age.
  EXPECT_NE(r.out.find("\n2:5020/2 is Busy now. (flag '" + std::string(dir / "outbound/139c0002.bsy") +
                       "', "),
            std::string::npos)
      << r.out;
  // Nothing is written beside the flag, and the message stays in the scan directory.
  EXPECT_EQ(FilesBelow(dir / "outbound"), Lines{"139c0002.bsy"});
  EXPECT_EQ(MsgCount(dir / "netmail"), 1u);

  // Once the flag is gone, the same configuration routes the message into a normal .out packet.
  fs::remove(dir / "outbound/139c0002.bsy");
  Velkor();
  ASSERT_EQ(FilesBelow(dir / "outbound"), Lines{"139c0002.out"});
  const std::string packet = ReadFile(dir / "outbound/139c0002.out");

  // Velkor holds the destination: binkd does not send.
  std::string error;
  // These calls set process-wide state that PKT uses. ResetOutboundSettings and ClearOwnAddresses
  // below undo it, so it does not reach other tests.
  ASSERT_TRUE(SetMainAddress(FtnAddr(2, 5020, 1, 0), &error));
  SetOutboundDirectory(dir / "outbound");
  {
    PKT writer;
    ASSERT_TRUE(writer.SetDestination(FtnAddr(2, 5020, 2, 0)));
    // Lock is expected to create the .bsy flag (checked on the next line), which binkd must
    // honour.
    ASSERT_TRUE(writer.Lock());
    ASSERT_TRUE(Exists(dir / "outbound/139c0002.bsy"));
    const PeerRun held = Binkd({}, "binkd-held");
    EXPECT_EQ(held.Values("RECEIVED"), Lines{}) << Describe(held);
    // binkd left the packet in place, byte for byte.
    EXPECT_EQ(ReadFile(dir / "outbound/139c0002.out"), packet);
    // After Close the next binkd run receives the packet, which shows the hold has ended.
    writer.Close();
  }
  ResetOutboundSettings();
  ClearOwnAddresses();

  const PeerRun free = Binkd({}, "binkd-free");
  ASSERT_EQ(free.status, 0) << Describe(free);
  const Lines received = free.Values("RECEIVED");
  ASSERT_EQ(received.size(), 1u) << Describe(free);
  // The first field of a RECEIVED line is the file name in inbound, up to the first blank.
  EXPECT_EQ(ReadFile(dir / "inbound/" + received[0].substr(0, received[0].find(' '))), packet);
}

TEST_F(OutboundInteropTest, PacketPasswordIsAcceptedByTheReceivingSide) {
  WriteMsgs(dir / "netmail", {Netmail("Hello")});
  // The password is configured for 2:5020/2, and Crash routing puts the packet in a .cut file.
  Config("Password: \"secret\" 2:5020/2\n", "Mask: * * * * * *\nAction: Route Crash %\n");
  Velkor();
  const std::string packet = ReadFile(dir / "outbound/139c0002.cut");
  // The packet must be long enough to hold the header's 8-byte password field at offsets 26 to 33.
  ASSERT_GT(packet.size(), 60u);
  // The configured "secret" appears in upper case and is padded with NUL bytes to 8.
  EXPECT_EQ(packet.substr(26, 8), std::string("SECRET\0\0", 8));

  // The binkd session uses the same password.
  const PeerRun session = Binkd({"--password", "SECRET"}, "binkd");
  ASSERT_EQ(session.status, 0) << Describe(session);
  ASSERT_EQ(session.Values("RECEIVED").size(), 1u) << Describe(session);

  const struct {
    const char* password;
    const char* imported;
  } cases[] = {{"SECRET", "1"}, {"WRONG", "0"}};  // the second shows the check is made
  for (const auto& c : cases) {
    // --secure makes CrashMail compare the packet password with the NODE line. Each password gets
    // its own scratch directory, so the two runs don't share state.
    const PeerRun toss = Toss({"--secure", "--aka", "2:5020/2", "--extra",
                               std::string("NODE 2:5020/1 \"\" \"") + c.password + "\""},
                              std::string("crashmail-") + c.password);
    ASSERT_EQ(toss.status, 0) << Describe(toss);
    bool found = false;
    for (const std::string& area : toss.Values("AREA")) {
      // The last field of a NETMAIL AREA line is the number of messages imported there: "1" for
      // the right password, "0" for the wrong one.
      if (area.rfind("NETMAIL ", 0) != 0) continue;
      found = true;
      EXPECT_EQ(area.substr(area.rfind(' ') + 1), c.imported) << c.password << "\n"
                                                              << Describe(toss);
    }
    EXPECT_TRUE(found) << Describe(toss);
  }
}

TEST_F(OutboundInteropTest, CrashMailTossesAPacketWithFullWidthHeaderFields) {
  // 72 'S' and 36 'F' and 'T' fill the subject and name fields of the header completely.
  MsgSpec wide = Netmail(std::string(72, 'S'));  // Rewrite makes such subjects
  wide.from_name = std::string(36, 'F');
  wide.to_name = std::string(36, 'T');
  fs::create_directories(dir / "netmail");
  // Numbers 2 and 3 fix the order, so the wide message comes first in the packet.
  WriteMsg(dir / "netmail", 2, wide);
  WriteMsg(dir / "netmail", 3, Netmail("after it"));
  Config("", "Mask: * * * * * *\nAction: Route Normal %\n");
  Velkor();
  ASSERT_EQ(FilesBelow(dir / "outbound"), Lines{"139c0002.out"});
  // The packet as the mailer would deliver it.
  WriteFile(dir / "inbound/0000abcd.pkt", ReadFile(dir / "outbound/139c0002.out"));

  const PeerRun toss = Toss({"--aka", "2:5020/2"}, "crashmail");
  // Before the fix CrashMail refused the packet ("Header strings too long").
  ASSERT_EQ(toss.status, 0) << Describe(toss);
  const std::string area = dir / "crashmail/areas/netmail";
  const Lines names = MsgNames(area);
  ASSERT_EQ(names.size(), 2u) << Describe(toss);
  std::set<std::string> subjects;
  for (const std::string& name : names) {
    StoredMsg got;
    ASSERT_TRUE(ReadMsg(area + "/" + name, &got));
    subjects.insert(got.subject);
    if (got.subject != "after it") {
      // The tossed names are one character shorter than written: 35 of 36.
      EXPECT_EQ(got.from_name, std::string(35, 'F'));
      EXPECT_EQ(got.to_name, std::string(35, 'T'));
    }
  }
  // 71 of the 72 'S' remain. "after it" is tossed too, which shows the reader kept its place after
  // the wide header.
  EXPECT_EQ(subjects, (std::set<std::string>{std::string(71, 'S'), "after it"}));
}

TEST_F(OutboundInteropTest, BinkdSendsAZonelessNetmailAndACyrillicNamedAttach) {
  // Plain FTS-0001 netmail: no INTL, no MSGID, no "UseOwnZone".
  MsgSpec zoneless = Netmail("no zone");
  // With no INTL line the netmail carries no zone of its own.
  zoneless.intl = false;
  zoneless.msgid = false;
  // "файл.zip": CP866 in the subject, UTF-8 on disk, below a relative FileInbound.
  const std::string utf8_name = "\xd1\x84\xd0\xb0\xd0\xb9\xd0\xbb.zip";
  WriteFile(dir / "files/" + utf8_name, std::string(1500, 'z'));
  MsgSpec attach = Netmail("\xe4\xa0\xa9\xab.zip");
  attach.attr |= kAttrFile;
  fs::create_directories(dir / "netmail");
  WriteMsg(dir / "netmail", 2, zoneless);
  WriteMsg(dir / "netmail", 3, attach);
  // The relative FileInbound resolves against the working directory dir, which is where the
  // attached file was written. To find it, Velkor must map the subject's name to the file system's
  // charset.
  Config("FileInbound: \"files\"\n", "Mask: * * * * * *\nAction: Route Normal %\n");
  const RunResult run =
      RunVelkor({"-c", "velkor.cfg"},
                {dir.path(), {{"VELKOR_OEM_CHARSET", "CP866"}, {"VELKOR_FS_CHARSET", "UTF-8"}}});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  ASSERT_EQ(FilesBelow(dir / "outbound"), (Lines{"139c0002.flo", "139c0002.out"}));
  // The zoneless netmail must not produce a separate outbound.000 directory.
  ASSERT_FALSE(fs::exists(dir / "outbound.000"));

  const PeerRun session = Binkd({}, "binkd");
  ASSERT_EQ(session.status, 0) << Describe(session);
  EXPECT_EQ(session.Values("LEFT"), Lines{}) << Describe(session);
  std::string packet;
  bool file_arrived = false;
  for (const std::string& name : ListDir(dir / "inbound")) {
    const std::string bytes = ReadFile(dir / "inbound/" + name);
    if (name.size() == 12 && name.substr(8) == ".pkt") packet = bytes;
    // The attach must arrive under the same UTF-8 name, with all 1500 bytes intact.
    if (name == utf8_name) file_arrived = bytes == std::string(1500, 'z');
  }
  EXPECT_TRUE(file_arrived) << Describe(session);
  EXPECT_NE(packet.find("no zone"), std::string::npos) << Describe(session);
  // The delivered packet carries a MSGID line from 2:5020/1.
  EXPECT_NE(packet.find("\x01MSGID: 2:5020/1 "), std::string::npos);
}

}  // namespace
