// The outbound unpack ("-u", "Unpack" blocks) and packet bases ("#dir")
// with the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "e2e/msg_file.h"
#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "msgbase/packet_format.h"
#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

using Lines = std::vector<std::string>;

class UnpackE2eTest : public ::testing::Test {
 protected:
  // Rewrites velkor.cfg from scratch each time, so a test can change its rules between two runs;
  // the fixed part makes us 2:5020/1, writes the log to velkor.log and sets the outbound to
  // "outbound", and the caller's lines follow it.
  void Config(const std::string& rest) {
    WriteFile(dir / "velkor.cfg",
              "Address: 2:5020/1\nLogFile: \"velkor.log\"\nLogLevel: 2\n"
              "Outbound: \"outbound\"\nKillRoutedMessage: Always\n" +
                  rest);
  }
  // "-c velkor.cfg" always comes first and the caller's flags follow it. A non-zero exit fails the
  // test and prints both output streams. A test that expects the binary to fail calls RunVelkor
  // directly instead.
  RunResult Run(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"-c", "velkor.cfg"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = RunVelkor(args, {dir.path()});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return r;
  }
  // Paths are made relative to the temp directory, so they read like "outbound/139c0002.cut". They
  // are sorted because recursive_directory_iterator has no fixed order. A directory that was never
  // created gives an empty list.
  Lines Files(const std::string& top) const {
    Lines out;
    if (!std::filesystem::exists(dir / top)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir / top)) {
      if (e.is_regular_file()) {
        out.push_back(std::filesystem::relative(e.path(), dir.path()).string());
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // Subjects of the messages in a packet, in order.
  static Lines PacketSubjects(const std::string& bytes) {
    Lines out;
    // Input shorter than a packet header yields no subjects rather than a read past the end.
    if (bytes.size() < kPktHeaderSize) return out;
    MemoryPacketSource source(bytes);
    char header[kPktHeaderSize];
    // The header is read only to move the source past it to the first message.
    source.Read(header, sizeof header);
    PackedMsg m;
    while (ReadPackedMessage(source, &m) == PackedRead::Message) out.push_back(m.subject);
    return out;
  }
  // A packet from 2:5020/7 to us (2:5020/1) in the inbound, as a mailer
  // drops it, with the password (none: null) and messages of these subjects.
  void DropPacket(const std::string& name, const char* password, const Lines& subjects) {
    std::string error;
    // Our main address is the sender's while the messages are packed, and ClearOwnAddresses at the
    // end resets it so the binary's run is not affected; the error text is not checked.
    SetMainAddress(FtnAddr(2, 5020, 7, 0), &error);
    std::tm t{};
    // All other time fields stay zero; std::tm counts tm_year from 1900.
    t.tm_year = 126;
    unsigned char header[kPktHeaderSize];
    EncodePktHeader(MakePktHeader(FtnAddr(2, 5020, 7, 0), FtnAddr(2, 5020, 1, 0), t, password),
                    header);
    std::string bytes(reinterpret_cast<char*>(header), sizeof header);
    for (const std::string& subject : subjects) {
      cMSG msg;
      msg.fromAddr = FtnAddr(2, 5020, 7, 0);
      msg.toAddr = FtnAddr(2, 5020, 1, 0);
      msg.SetFromName("Remote");
      msg.SetToName("Sysop");
      msg.SetSubject(subject);
      msg.date = 952265110;
      msg.SetBody("text\r");
      std::string packed;
      ASSERT_TRUE(PackMessage(msg, &packed));
      bytes += packed;
    }
    // Two zero bytes after the last message end the packet.
    bytes += std::string(2, '\0');
    WriteFile(dir / ("inbound/" + name), bytes);
    ClearOwnAddresses();
  }
  // Subjects of the *.MSG files of a directory, sorted.
  Lines StoredSubjects(const std::string& sub) const {
    Lines out;
    for (const std::string& name : MsgNames(dir / sub)) {
      StoredMsg stored;
      // EXPECT rather than ASSERT, so an unreadable file is reported while the remaining files are
      // still collected.
      EXPECT_TRUE(ReadMsg(dir / sub + "/" + name, &stored)) << name;
      out.push_back(stored.subject);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  TempDir dir;
};

// Route to "%.0" sends both messages to node 2 itself (b is addressed to its point 7), so there is
// one crash packet; its name is net 5020 in hex (139c) and node 0002. After "-u" the packet is
// unpacked into temp and routed again under the hold rule to node 3.
TEST_F(UnpackE2eTest, DashURoutesTheOutboundAgainUnderTheChangedRule) {
  MsgSpec a = LocalNetmail(), b = LocalNetmail();
  b.subject = "Second";
  b.to = "2:5020/2.7";
  WriteMsgs(dir / "netmail", {a, b});
  Config("ScanDir: \"netmail\"\nMask: * * * * * *\nAction: Route Crash %.0\n");
  Run();
  ASSERT_EQ(Files("outbound"), Lines{"outbound/139c0002.cut"});

  // Node 2 is down: its mail goes via node 3 from now on.
  Config(
      "TempMail: \"temp\"\nScanDir: \"temp\"\nMask: * * * * * *\n"
      "Action: Route Hold 2:5020/3\n");
  std::filesystem::create_directories(dir / "temp");
  Run({"-u"});
  EXPECT_EQ(Files("outbound"), Lines{"outbound/139c0003.hut"});
  EXPECT_EQ(PacketSubjects(ReadFile(dir / "outbound/139c0003.hut")), (Lines{"Hello", "Second"}));
  EXPECT_TRUE(MsgNames(dir / "temp").empty());
  // One Via line of ours per message, not two.
  const std::string bytes = ReadFile(dir / "outbound/139c0003.hut");
  std::size_t vias = 0;
  // Each search restarts one byte after the previous hit, so every occurrence is counted once. Two
  // hits for two messages shows that the second routing did not add a second Via line of ours.
  for (auto at = bytes.find("\x01Via 2:5020/1 "); at != std::string::npos;
       at = bytes.find("\x01Via 2:5020/1 ", at + 1)) {
    ++vias;
  }
  EXPECT_EQ(vias, 2u);
}

// No "-u" is given here: the Unpack keyword on the ScanDir alone unpacks the outbound into
// "reroute" before that directory is scanned.
TEST_F(UnpackE2eTest, AnUnpackBlockUnpacksIntoItsOwnBaseBeforeItsScan) {
  WriteMsgs(dir / "netmail", {LocalNetmail()});
  Config("ScanDir: \"netmail\"\nMask: * * * * * *\nAction: Route Crash %\n");
  Run();
  ASSERT_EQ(Files("outbound"), Lines{"outbound/139c0002.cut"});

  std::filesystem::create_directories(dir / "reroute");
  Config("ScanDir: \"reroute\" Unpack\nMask: * * * * * *\nAction: Route Normal 2:5020/3\n");
  const RunResult r = Run();
  EXPECT_NE(r.out.find("Unpack outbound to "), std::string::npos) << r.out;
  EXPECT_EQ(Files("outbound"), Lines{"outbound/139c0003.out"});
  EXPECT_TRUE(MsgNames(dir / "reroute").empty());
}

TEST_F(UnpackE2eTest, APacketBaseRuleCopiesNetmailAndDeletesItFromThePackets) {
  // A packet from 2:5020/7 as a mailer drops it into the inbound.
  DropPacket("0001abcd.pkt", nullptr, {"keep me", "copy me", "keep too"});
  std::filesystem::create_directories(dir / "mail");
  Config(
      "ScanDir: \"#inbound!2:5020/*\"\nMask: * * * * \"copy me\" *\n"
      "Action: Copy \"mail\"\nAction: Delete\n");
  Run();
  const Lines copied = MsgNames(dir / "mail");
  ASSERT_EQ(copied.size(), 1u);
  StoredMsg stored;
  ASSERT_TRUE(ReadMsg(dir / "mail" + "/" + copied[0], &stored));
  EXPECT_EQ(stored.subject, "copy me");
  EXPECT_EQ(stored.orig_net, 5020);
  EXPECT_EQ(stored.orig_node, 7);
  EXPECT_EQ(Files("inbound"), Lines{"inbound/0001abcd.pkt"});
  EXPECT_EQ(PacketSubjects(ReadFile(dir / "inbound/0001abcd.pkt")), (Lines{"keep me", "keep too"}));
}

// A packet base reads only packets with the password "Password:" gives
// their sender; "##" reads them all.
TEST_F(UnpackE2eTest, APacketBaseChecksThePasswordsOfItsSenders) {
  // The packet with no password counts as wrong as well, as the log checks below show. The
  // password value itself must never appear in the log.
  DropPacket("00000001.pkt", "SECRET", {"right password"});
  DropPacket("00000002.pkt", "WRONG", {"wrong password"});
  DropPacket("00000003.pkt", nullptr, {"no password"});
  std::filesystem::create_directories(dir / "mail");
  std::filesystem::create_directories(dir / "all");
  Config(
      "Password: \"SECRET\" 2:5020/7\n"
      "ScanDir: \"#inbound\"\nMask: * * * * * *\nAction: Copy \"mail\"\n"
      "ScanDir: \"##inbound\"\nMask: * * * * * *\nAction: Copy \"all\"\n");
  Run();
  EXPECT_EQ(StoredSubjects("mail"), Lines{"right password"});
  EXPECT_EQ(StoredSubjects("all"), (Lines{"no password", "right password", "wrong password"}));
  const std::string log = ReadFile(dir / "velkor.log");
  EXPECT_NE(log.find("Wrong password in PKT 'inbound/00000002.pkt'"), std::string::npos) << log;
  EXPECT_NE(log.find("Wrong password in PKT 'inbound/00000003.pkt'"), std::string::npos) << log;
  EXPECT_EQ(log.find("SECRET"), std::string::npos) << log;
}

// "#" names a packet base, which cannot be the target of Copy. The config is rejected, so the run
// exits non-zero.
TEST_F(UnpackE2eTest, APacketBaseCannotReceiveMessages) {
  std::filesystem::create_directories(dir / "inbound");
  WriteMsgs(dir / "netmail", {LocalNetmail()});
  Config("ScanDir: \"netmail\"\nMask: * * * * * *\nAction: Copy \"#inbound\"\n");
  const RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.out.find("^ Invalid message base name."), std::string::npos) << r.out;
}

}  // namespace
