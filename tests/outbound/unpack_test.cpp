/*
 * Checks DoRepack, which unpacks the packets in the outbound tree into a target message base, here
 * a MSGASMSG base in dir/temp. It covers main-zone, other-zone and point outbounds, busy flags,
 * attach flow files, packets in an APkt directory, removal of our own Via line, and refusing,
 * missing or stopping targets. Messages are put into the outbound through PKT::WriteMessage, and
 * results are read from the target base, the outbound tree and the log.
 */
#include "outbound/unpack.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "message/control_lines.h"
#include "msgbase/msg_as_msg.h"
#include "msgbase/packed_message.h"
#include "msgbase/packet_format.h"
#include "msgbase/pkt_base.h"
#include "outbound/outbound_fixture.h"
#include "outbound/pkt.h"
#include "support/faulty_file_system.h"

namespace {

using Files = std::vector<std::string>;

class UnpackTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    Cfg.FileInbound = dir / "in/";
    temp_mail = dir / "temp";
    std::filesystem::create_directories(temp_mail);
    // Set returns 1 on success for these bases.
    ASSERT_EQ(target.Set(temp_mail, ForWrite), 1);
  }

  // Writes one message into the outbound packet for `to`, with the flavour given, as a router
  // would.
  void Route(const FtnAddr& to, cMSG msg, Flavour flavour = FlavourNormal) {
    PKT pkt;
    ASSERT_TRUE(pkt.SetDestination(to));
    ASSERT_EQ(pkt.WriteMessage(msg, flavour), OpenDone);
  }
  cMSG Mail(const FtnAddr& to, const std::string& subject) {
    cMSG msg = Netmail(to);
    msg.SetSubject(subject);
    return msg;
  }
  // The subject holds the file names, and the Att attribute makes writing the message also list
  // them in a flow file.
  cMSG Attach(const FtnAddr& to, const std::string& files) {
    cMSG msg = Mail(to, files);
    msg.attr |= cMSG::Att;
    return msg;
  }

  // The subjects now in the TempMail base, sorted.
  std::vector<std::string> Unpacked() {
    MSGASMSG base;
    EXPECT_EQ(base.Set(temp_mail, ForScan), 1);
    std::vector<std::string> out;
    // An empty base gives an empty list without walking it.
    if (base.Rewind() != WalkResult::AtMessage) return out;
    cMSG msg;
    do {
      if (base.ReadMsg(msg) == ReadResult::Read) out.push_back(msg.Subject());
    } while (base.Next() == WalkResult::AtMessage);
    // Sorting makes the comparison independent of the order of unpacking.
    std::sort(out.begin(), out.end());
    return out;
  }
  // The outbound tree (the TempMail base left out).
  Files Outbound() const {
    Files out;
    for (const std::string& f : Tree()) {
      // rfind at position 0 tests for the "temp/" prefix, which leaves the target base out.
      if (f.rfind("temp/", 0) != 0) out.push_back(f);
    }
    return out;
  }
  bool Logged(const std::string& line) {
    const auto lines = LogNow();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  MSGASMSG target;
  std::string temp_mail;
  // Packets for this node appear as 139c0002.* in the tests below.
  const FtnAddr node2{2, 5020, 2, 0};
};

TEST_F(UnpackTest, MainZoneAndPointOutboundsAreUnpackedBakIsLeftAlone) {
  Route(node2, Mail(node2, "main"), FlavourCrash);
  Route(FtnAddr(1, 280, 5, 0), Mail(FtnAddr(1, 280, 5, 0), "zone"));
  Route(FtnAddr(2, 5020, 2, 7), Mail(FtnAddr(2, 5020, 2, 7), "point"), FlavourHold);
  Route(FtnAddr(1, 280, 5, 3), Mail(FtnAddr(1, 280, 5, 3), "zone point"));
  // A backup directory beside the outbound, and a non-flavour extension.
  const std::string bak = dir / "outbound.bak/139c0002.cut";
  // A copy in a sibling outbound.bak directory, which is not scanned.
  WriteFile(bak, ReadFile(outbound + "/139c0002.cut"));
  const std::string xut = outbound + "/139c0009.xut";
  // The .xut extension is no flavour, so this copy must be left alone too.
  WriteFile(xut, ReadFile(outbound + "/139c0002.cut"));

  EXPECT_EQ(DoRepack(target), 1);
  EXPECT_EQ(Unpacked(), (std::vector<std::string>{"main", "point", "zone", "zone point"}));
  // Every routed packet was removed after unpacking; only the two copies remain.
  EXPECT_EQ(Outbound(), (Files{"outbound.bak/139c0002.cut", "outbound/139c0009.xut"}));
  EXPECT_TRUE(Logged("Unpack " + outbound + "/139c0002.cut"));
}

TEST_F(UnpackTest, PointDirectoriesAreSearchedOneLevelDeepOnly) {
  Route(FtnAddr(2, 5020, 2, 7), Mail(FtnAddr(2, 5020, 2, 7), "point"));
  const std::string deeper = outbound + "/139c0002.pnt/00000007.pnt/00000001.out";
  // A packet two levels down inside a point directory is not looked at.
  WriteFile(deeper, ReadFile(outbound + "/139c0002.pnt/00000007.out"));
  EXPECT_EQ(DoRepack(target), 1);
  EXPECT_EQ(Unpacked(), (std::vector<std::string>{"point"}));
  EXPECT_TRUE(Exists(deeper));
}

TEST_F(UnpackTest, EmptyAndShortPacketsStayInPlace) {
  WriteFile(outbound + "/139c0002.cut", "");
  // An empty file and a 30-byte one are each logged and skipped, and both are left in place.
  WriteFile(outbound + "/139c0003.dut", std::string(30, 'x'));
  EXPECT_EQ(DoRepack(target), 1);
  EXPECT_EQ(Outbound(), (Files{"outbound/139c0002.cut", "outbound/139c0003.dut"}));
  EXPECT_TRUE(Logged("Packet " + outbound + "/139c0002.cut have null size. Skipped."));
  EXPECT_TRUE(Logged("Packet " + outbound + "/139c0003.dut is wrong."));
  EXPECT_TRUE(Unpacked().empty());
}

TEST_F(UnpackTest, ABusyDestinationIsPassedOverAndItsFlagLeftAlone) {
  Route(node2, Mail(node2, "held"));
  Route(FtnAddr(2, 5020, 3, 0), Mail(FtnAddr(2, 5020, 3, 0), "free"));
  // A .bsy flag marks the node busy: its .out is skipped, while node 3 is still unpacked.
  WriteFile(outbound + "/139c0002.bsy", "binkd");
  EXPECT_EQ(DoRepack(target), 1);
  EXPECT_EQ(Unpacked(), (std::vector<std::string>{"free"}));
  EXPECT_EQ(Outbound(), (Files{"outbound/139c0002.bsy", "outbound/139c0002.out"}));
  // The flag's contents prove it was neither removed nor rewritten.
  EXPECT_EQ(ReadFile(outbound + "/139c0002.bsy"), "binkd");
  EXPECT_TRUE(Logged("Packet " + outbound + "/139c0002.out is locked."));
}

TEST_F(UnpackTest, AttachedFilesLeaveTheFlowFileOfTheirFlavour) {
  // Two attaches of different flavours go into two flow files.
  Route(node2, Attach(node2, "/files/a.zip b.zip"), FlavourCrash);
  Route(node2, Attach(node2, "/files/other.zip"), FlavourNormal);
  {
    // A file the sysop sent by hand stays listed.
    FlowList flows;
    flows.Load(outbound + "/139c0002.clo");
    flows.Add("/files/manual.txt");
    ASSERT_TRUE(flows.Save(outbound + "/139c0002.clo"));
  }
  EXPECT_EQ(DoRepack(target), 1);
  EXPECT_EQ(Unpacked(), (std::vector<std::string>{"/files/a.zip b.zip", "/files/other.zip"}));
  // The attach lines go when their messages are unpacked; the normal flow file, left empty, is
  // gone, and the crash one keeps only the line added by hand.
  EXPECT_EQ(Outbound(), (Files{"outbound/139c0002.clo"}));
  EXPECT_EQ(ReadFile(outbound + "/139c0002.clo"), "/files/manual.txt\n");
}

TEST_F(UnpackTest, APktDirPacketsListedInFlowFilesAreUnpacked) {
  SetAPktDirectory(dir / "apkt");
  std::filesystem::create_directories(dir / "apkt");
  cMSG msg = Attach(node2, "/files/a.zip");
  msg.attr |= cMSG::KFS;
  Route(node2, msg, FlavourDirect);
  // The two entries are the flow file and the packet it lists in the APkt directory, and both are
  // gone after unpacking.
  ASSERT_EQ(Outbound().size(), 2u);
  EXPECT_EQ(DoRepack(target), 1);
  EXPECT_EQ(Unpacked(), (std::vector<std::string>{"/files/a.zip"}));
  EXPECT_EQ(Outbound(), Files{});
}

TEST_F(UnpackTest, WithoutAPktDirFlowFilesAreNotLookedAt) {
  SetAPktDirectory(dir / "apkt");
  std::filesystem::create_directories(dir / "apkt");
  Route(node2, Attach(node2, "/files/a.zip"), FlavourDirect);
  const Files before = Outbound();
  // After the reset no APkt directory is set, so flow files are not read and the tree stays as it
  // was.
  ResetOutboundSettings();
  SetOutboundDirectory(outbound);
  EXPECT_EQ(DoRepack(target), 1);
  EXPECT_EQ(Outbound(), before);
  EXPECT_TRUE(Unpacked().empty());
}

TEST_F(UnpackTest, OurOwnViaLineIsTakenOffSoARouteDoesNotDoubleIt) {
  cMSG msg = Mail(node2, "via");
  msg.vias.Add("\x01Via 2:5020/9 @20260101.000000 Other");
  // AddVia appends this system's Via line after the other node's.
  AddVia(msg);
  Route(node2, msg);
  EXPECT_EQ(DoRepack(target), 1);
  MSGASMSG base;
  ASSERT_EQ(base.Set(temp_mail, ForScan), 1);
  ASSERT_EQ(base.Rewind(), WalkResult::AtMessage);
  cMSG back;
  ASSERT_EQ(base.ReadMsg(back), ReadResult::Read);
  int vias = 0;
  for (const Kludge& k : back.vias) {
    // Deleted kludges and other names do not count.
    if (!k.Deleted() && k.name == "\x01Via") ++vias;
  }
  EXPECT_EQ(vias, 1);  // the other node's line only
}

TEST_F(UnpackTest, ATargetThatRefusesAMessageKeepsPacketAndFlowLine) {
  SetAPktDirectory(dir / "apkt");
  std::filesystem::create_directories(dir / "apkt");
  Route(node2, Attach(node2, "/files/a.zip"), FlavourCrash);
  Route(node2, Mail(node2, "plain"), FlavourCrash);
  const Files before = Outbound();
  const std::string flow = ReadFile(outbound + "/139c0002.clo");
  // PKTBASE refuses every message, so DoRepack returns 0 and must leave the packets and the flow
  // file's lines as they were.
  PKTBASE refusing;  // a packet base takes no messages
  EXPECT_EQ(DoRepack(refusing), 0);
  EXPECT_EQ(Outbound(), before);
  EXPECT_EQ(ReadFile(outbound + "/139c0002.clo"), flow);
  EXPECT_TRUE(Logged("   Unable to write message to base " + refusing.BaseName()));
}

// The subjects of the messages a packet holds, in its order, as a reader
// takes them: up to the first end word.
std::vector<std::string> PacketSubjects(const std::string& bytes) {
  std::vector<std::string> out;
  // Anything shorter than a header holds no messages.
  if (bytes.size() < kPktHeaderSize) return out;
  MemoryPacketSource source(bytes);
  char header[kPktHeaderSize];
  // The header is skipped; messages are read until ReadPackedMessage reports anything but a
  // message.
  source.Read(header, sizeof header);
  PackedMsg packed;
  while (ReadPackedMessage(source, &packed) == PackedRead::Message) {
    cMSG msg;
    PackedToMessage(packed, msg);
    out.push_back(msg.Subject());
  }
  return out;
}

// The subjects in the TempMail base in the order of its numbers.
std::vector<std::string> InNumberOrder(const std::string& temp_mail) {
  std::vector<std::string> out;
  MSGASMSG base;
  // Unlike Unpacked, the order is not sorted, and a base that cannot be opened or walked gives an
  // empty list.
  if (base.Set(temp_mail, ForScan) != 1 || base.Rewind() != WalkResult::AtMessage) return out;
  cMSG msg;
  do {
    if (base.ReadMsg(msg) == ReadResult::Read) out.push_back(msg.Subject());
  } while (base.Next() == WalkResult::AtMessage);
  return out;
}

// A packet of many messages goes into the base in its own order, and a stop
// after any write of the unpack (the base's and the packet's) leaves every
// message in the packet or in the base, at most the one in flight in both;
// the next unpack takes the rest.
TEST_F(UnpackTest, AStopAfterAnyWriteLosesNothingAndDoublesAtMostOneMessage) {
  std::vector<std::string> subjects;
  for (int i = 1; i <= 5; ++i) subjects.push_back("message " + std::to_string(i));
  for (const std::string& subject : subjects) Route(node2, Mail(node2, subject));
  const std::string packet = outbound + "/139c0002.out";
  const std::string original = ReadFile(packet);
  ASSERT_EQ(PacketSubjects(original), subjects);

  // Uninterrupted: the base holds them in the packet's order, the packet is gone.
  FaultyFileSystem counting;
  MSGASMSG counted(counting);
  ASSERT_EQ(counted.Set(temp_mail, ForWrite), 1);
  ASSERT_EQ(DoRepack(counted, counting), 1);
  EXPECT_EQ(InNumberOrder(temp_mail), subjects);
  EXPECT_FALSE(Exists(packet));
  const int writes = counting.Writes();
  // More than ten writes keeps the loop meaningful; the journal shows what they were if it fails.
  ASSERT_GT(writes, 10) << counting.JournalText();

  for (int stop = 0; stop < writes; ++stop) {
    SCOPED_TRACE("stopped at write " + std::to_string(stop));
    // Each round starts from an empty base and an outbound holding only the original packet.
    std::filesystem::remove_all(temp_mail);
    std::filesystem::create_directories(temp_mail);
    for (const auto& e : std::filesystem::directory_iterator(outbound)) std::filesystem::remove(e);
    WriteFile(packet, original);
    {
      FaultyFileSystem stopped;
      // The chosen write fails, and the unpack is stopped at that point.
      stopped.FailWrite(stop);
      MSGASMSG base(stopped);
      ASSERT_EQ(base.Set(temp_mail, ForWrite), 1);
      DoRepack(base, stopped);
      SCOPED_TRACE(stopped.JournalText());
      const std::vector<std::string> in_base = InNumberOrder(temp_mail);
      std::vector<std::string> everywhere = in_base;
      if (Exists(packet)) {
        const std::vector<std::string> left = PacketSubjects(ReadFile(packet));
        everywhere.insert(everywhere.end(), left.begin(), left.end());
      }
      std::sort(everywhere.begin(), everywhere.end());
      std::vector<std::string> once = everywhere;
      // Duplicates are removed only for the first check; the count below allows at most one
      // message to be in both places.
      once.erase(std::unique(once.begin(), once.end()), once.end());
      EXPECT_EQ(once, subjects);
      EXPECT_LE(everywhere.size(), subjects.size() + 1);
    }
    // The next run, uninterrupted, takes what was left.
    ASSERT_EQ(target.Set(temp_mail, ForWrite), 1);
    EXPECT_EQ(DoRepack(target), 1);
    std::vector<std::string> all = InNumberOrder(temp_mail);
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    EXPECT_EQ(all, subjects);
    EXPECT_FALSE(Exists(packet));
    // Nothing may be left behind in the outbound, such as a half-written or temporary packet.
    EXPECT_EQ(Outbound(), Files{}) << "no temporary left behind";
  }
}

// A target that cannot be read is a failed unpack before any packet is
// touched, not an empty base to fill.
TEST_F(UnpackTest, ATargetThatCannotBeListedFailsAndTouchesNothing) {
  Route(node2, Mail(node2, "waits"), FlavourCrash);
  const Files before = Outbound();
  // With the target directory gone it cannot be listed, so DoRepack must return 0 before it
  // touches any packet, and must not create the directory.
  ASSERT_TRUE(std::filesystem::remove(temp_mail));
  EXPECT_EQ(DoRepack(target), 0);
  EXPECT_EQ(Outbound(), before);
  EXPECT_FALSE(std::filesystem::exists(temp_mail));
  EXPECT_TRUE(Logged("Unable to read message base '" + temp_mail + "/': directory '" + temp_mail +
                     "' cannot be listed: No such file or directory"));
}

TEST_F(UnpackTest, ADamagedPacketStaysWhereItIs) {
  Route(node2, Mail(node2, "one"));
  std::string bytes = ReadFile(outbound + "/139c0002.out");
  // Cutting 10 bytes ends the packet inside its only message.
  bytes.resize(bytes.size() - 10);  // cut inside the message
  WriteFile(outbound + "/139c0002.out", bytes);
  EXPECT_EQ(DoRepack(target), 1);
  // The damaged packet stays byte for byte as it was, with a log line.
  EXPECT_EQ(ReadFile(outbound + "/139c0002.out"), bytes);
  EXPECT_TRUE(Logged("   Error: Destroyed packet."));
}

}  // namespace
