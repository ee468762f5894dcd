/*
 * Tests the PKT writer, which files netmail for one destination in the outbound. PKT takes a busy
 * flag, writes the message into the packet named by its flavour, and lists attached files in a
 * flow file. It also handles polls and tidies what a killed run left behind. The Write helper sets
 * a destination, writes one message and checks that no flag is held afterwards, so each test using
 * it also proves the flag is released. Results are judged by the outbound tree, file bytes (the
 * expected bytes are rebuilt with Packed and HeaderOf) and log lines.
 */
#include "outbound/pkt.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "msgbase/packet_format.h"
#include "outbound_fixture.h"
#include "run/stale_temporary.h"
#include "run/process_mark.h"
#include "support/file_size_limit.h"

namespace {

using Files = std::vector<std::string>;

class PktTest : public OutboundTest {
 protected:
  // Packs the message as WriteMessage will (its text is normalised on the
  // way, so pack a copy).
  static std::string Packed(cMSG msg) {
    std::string out;
    // On a packing failure the test is marked failed and the empty string is returned, so later
    // size checks fail too instead of crashing.
    EXPECT_TRUE(PackMessage(msg, &out));
    return out;
  }
  static PktHeader HeaderOf(const std::string& bytes) {
    return DecodePktHeader(reinterpret_cast<const unsigned char*>(bytes.data()));
  }
  OpenResult Write(const FtnAddr& to, cMSG msg, Flavour flavour = FlavourNormal) {
    PKT pkt;
    EXPECT_TRUE(pkt.SetDestination(to));
    const OpenResult r = pkt.WriteMessage(msg, flavour);
    // WriteMessage must release the flag on every outcome, OpenDone or not.
    EXPECT_FALSE(pkt.HoldsBusyFlag());
    return r;
  }
  // Its outbound names start with 139c0002: net and node as four hex digits each (5020 = 0x139c, 2
  // = 0x0002).
  const FtnAddr node2{2, 5020, 2, 0};
};

TEST_F(PktTest, SetDestinationRefusesInvalidAddressesAndPatterns) {
  PKT pkt;
  EXPECT_TRUE(pkt.SetDestination(FtnAddr(2, 5020, 2, 0)));
  EXPECT_EQ(pkt.Destination(), FtnAddr(2, 5020, 2, 0));
  // Besides the invalid default address, patterns are refused as well: an address must name one
  // concrete node.
  const FtnAddr refused[] = {
      FtnAddr(),
      FtnAddr(2, 5020, MarkValue(MarkAny), 0),
      FtnAddr(MarkValue(MarkTo), MarkValue(MarkTo), MarkValue(MarkTo), 0),
      FtnAddr(WithMark(2, MarkNot), 5020, 2, 0),
  };
  for (const FtnAddr& a : refused) {
    EXPECT_FALSE(pkt.SetDestination(a)) << a.Text();
    // A refused address clears the destination set before rather than leaving it in place.
    EXPECT_FALSE(pkt.Destination().IsValid());
  }
}

TEST_F(PktTest, LockMakesZoneAndPointDirectoriesAndLowerCaseFlag) {
  PKT pkt;
  ASSERT_TRUE(pkt.SetDestination(FtnAddr(1, 280, 5, 3)));
  ASSERT_TRUE(pkt.Lock());
  // Lock held by this PKT succeeds again without touching the flag.
  EXPECT_TRUE(pkt.Lock());  // already held
  // Zone 1 differs from zone 2, so the zone gets its own outbound.001 directory; 280 = 0x118 and
  // node 5 give 01180005, and point 3 lives in the .pnt directory below it.
  EXPECT_EQ(Tree(), (Files{"outbound.001/01180005.pnt/00000003.bsy"}));
  pkt.Unlock();
  EXPECT_EQ(Tree(), Files{});
  // Unlock removes only the flag; the directories it made stay.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "outbound.001/01180005.pnt"));
}

TEST_F(PktTest, FlagOfAnotherProcessInEitherCaseMeansBusyAndStays) {
  for (const char* flag : {"139c0002.bsy", "139c0002.BSY"}) {
    WriteFile(outbound + "/" + flag, "");
    PKT pkt;
    ASSERT_TRUE(pkt.SetDestination(node2));
    EXPECT_FALSE(pkt.Lock()) << flag;
    // Neither writing nor polling goes ahead while another process holds the flag, and Close must
    // leave that flag in place.
    EXPECT_EQ(pkt.WriteMessage(*std::make_unique<cMSG>(Netmail(node2)), FlavourNormal), OpenBusy);
    EXPECT_EQ(pkt.Poll(FlavourCrash), OpenBusy);
    pkt.Close();
    EXPECT_EQ(Tree(), (Files{std::string("outbound/") + flag})) << flag;
    // Each case starts from an empty outbound.
    std::remove((outbound + "/" + flag).c_str());
  }
}

// Velkor's mark of a process that has ended.
std::string StaleMark() {
  // The child exits at once and is reaped, so its pid belongs to no running process.
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  std::string mark = ProcessMark();
  // The pid is the mark's second space-separated field; it is swapped for the dead child's, e.g.
  // "a 123 b" becomes "a <child> b".
  const std::size_t pid_at = mark.find(' ') + 1;
  return mark.replace(pid_at, mark.find(' ', pid_at) - pid_at, std::to_string(child));
}

TEST_F(PktTest, FlagOfAKilledRunIsRemovedWithItsTemporaryFiles) {
  const std::string mark = StaleMark();
  WriteFile(outbound + "/139c0002.bsy", mark);
  WriteFile(outbound + "/139c0002.out.tmp", std::string(30, 'x'));
  // Reads back the pid StaleMark put into the mark, needed to name the flow file's temporary and
  // the expected log line.
  const std::string pid = mark.substr(7, mark.find(' ', 7) - 7);
  const std::string flow_temp = outbound + "/139c0002.flo." + pid + ".tmp";
  WriteFile(flow_temp, "/half/written");
  // Taking over the stale flag also removes both temporaries, so only the new packet is left.
  EXPECT_EQ(Write(node2, Netmail(node2)), OpenDone);
  EXPECT_EQ(Tree(), Files{"outbound/139c0002.out"});
  const Files log = LogNow();
  for (const std::string& line :
       {"Stale busy flag '" + outbound + "/139c0002.bsy' of process " + pid + " removed.",
        "Stale temporary file '" + outbound + "/139c0002.out.tmp' removed.",
        "Temporary file '" + flow_temp + "' of a stopped run removed."}) {
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  }
}

TEST_F(PktTest, PacketOfAKilledRunIsCutBackToItsLastWholeMessage) {
  ASSERT_EQ(Write(node2, Netmail(node2, "first\r")), OpenDone);
  const std::string whole = ReadFile(outbound + "/139c0002.out");
  const std::string second = Packed(Netmail(node2, "second\r"));
  // Killed between the two writes of an append (the message behind the end
  // word) and in the middle of a message.
  for (const std::string& tail :
       {second.substr(2) + std::string(2, '\0'), std::string("\2\0") + second.substr(2, 20)}) {
    // In the first case the old end word stays and the half-appended message follows it; in the
    // second the tail replaces the end word, as a write stopped mid-message leaves it.
    const std::string damaged =
        tail[0] == '\2' ? whole.substr(0, whole.size() - 2) + tail : whole + tail;
    WriteFile(outbound + "/139c0002.out", damaged);
    // A stale flag beside the damaged packet makes it the leftover of a killed run.
    WriteFile(outbound + "/139c0002.bsy", StaleMark());
    ASSERT_EQ(Write(node2, Netmail(node2, "third\r")), OpenDone);
    const std::string bytes = ReadFile(outbound + "/139c0002.out");
    const std::string third = Packed(Netmail(node2, "third\r"));
    // Size works out as the whole packet plus the third message: the damaged tail goes, and the
    // third message takes the old end word's place and brings its own.
    EXPECT_EQ(bytes.size(), whole.size() + third.size());
    // The header is left out because it is rewritten on close; the first message's bytes must be
    // untouched.
    EXPECT_EQ(bytes.substr(kPktHeaderSize, whole.size() - 2 - kPktHeaderSize),
              whole.substr(kPktHeaderSize, whole.size() - 2 - kPktHeaderSize));
    EXPECT_EQ(bytes.substr(whole.size() - 2), third + std::string(2, '\0'));
    const Files log = LogNow();
    EXPECT_NE(
        std::find(log.begin(), log.end(),
                  "Packet '" + outbound + "/139c0002.out' cut back to its last whole message."),
        log.end());
    // Restores the intact packet for the next case.
    WriteFile(outbound + "/139c0002.out", whole);
  }
}

TEST_F(PktTest, FlagOfALiveRunStaysBusy) {
  WriteFile(outbound + "/139c0002.bsy", ProcessMark());
  PKT pkt;
  ASSERT_TRUE(pkt.SetDestination(node2));
  EXPECT_FALSE(pkt.Lock());
  // A live holder means busy, not failure, so no error number is kept.
  EXPECT_EQ(pkt.LockError(), 0);
  EXPECT_EQ(ReadFile(outbound + "/139c0002.bsy"), ProcessMark());
}

TEST_F(PktTest, HeldFlagCarriesOurMark) {
  PKT pkt;
  ASSERT_TRUE(pkt.SetDestination(node2));
  ASSERT_TRUE(pkt.Lock());
  EXPECT_EQ(ReadFile(outbound + "/139c0002.bsy"), ProcessMark());
}

TEST_F(PktTest, TwoWritersOfOneDestinationExcludeEachOther) {
  PKT first, second;
  ASSERT_TRUE(first.SetDestination(node2));
  ASSERT_TRUE(second.SetDestination(node2));
  ASSERT_TRUE(first.Lock());
  EXPECT_FALSE(second.Lock());
  // A PKT that failed to lock owns no flag and must not remove one.
  second.Close();  // must not remove the flag of the first
  EXPECT_TRUE(Exists(outbound + "/139c0002.bsy"));
  first.Close();
  EXPECT_FALSE(Exists(outbound + "/139c0002.bsy"));
}

TEST_F(PktTest, FlagGoesWhenTheRunEndsWhileItIsHeld) {
  // A fatal error inside a Route ends the run through exit(); so does the
  // crash handler.
  EXPECT_EXIT(
      {
        PKT pkt;
        pkt.SetDestination(node2);
        if (!pkt.Lock() || !Exists(outbound + "/139c0002.bsy")) std::exit(1);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "");
  // The death test's child ended through exit() while holding the flag, and the flag is gone.
  EXPECT_EQ(Tree(), Files{});
}

TEST_F(PktTest, FirstMessageCreatesPacketOfEachFlavour) {
  const struct {
    Flavour flavour;
    const char* name;
  } cases[] = {{FlavourDirect, "outbound/139c0002.dut"},
               {FlavourCrash, "outbound/139c0002.cut"},
               {FlavourHold, "outbound/139c0002.hut"},
               {FlavourNormal, "outbound/139c0002.out"}};
  // The password is set for every node of net 5020; the header carries it upper-cased.
  AddPassword(FtnAddr(2, 5020, MarkValue(MarkAny), 0), "secret");
  for (const auto& c : cases) {
    const cMSG msg = Netmail(node2);
    ASSERT_EQ(Write(node2, msg, c.flavour), OpenDone) << c.name;
    const std::string bytes = ReadFile(dir / c.name);
    const std::string packed = Packed(msg);
    // A new packet is the header, the packed message and a two-byte end word of zeros.
    ASSERT_EQ(bytes.size(), kPktHeaderSize + packed.size() + 2) << c.name;
    EXPECT_EQ(bytes.substr(kPktHeaderSize, packed.size() - 1), packed.substr(0, packed.size() - 1))
        << c.name;
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
    const PktHeader h = HeaderOf(bytes);
    EXPECT_EQ(PktSender(h), FtnAddr(2, 5020, 1, 0));
    EXPECT_EQ(h.destNode, 2);
    EXPECT_EQ(PktPassword(h), "SECRET");
    EXPECT_TRUE(PktHeaderAccepted(h));
  }
  // One packet per flavour, all beside each other.
  EXPECT_EQ(Tree().size(), 4u);
}

TEST_F(PktTest, SecondMessageGrowsThePacketByThatMessageOnly) {
  ASSERT_EQ(Write(node2, Netmail(node2, "first\r")), OpenDone);
  std::string before = ReadFile(outbound + "/139c0002.out");
  // Spoil a header field to see the header being written again.
  before[16] = 0;
  WriteFile(outbound + "/139c0002.out", before);

  const cMSG second = Netmail(node2, "second message\r");
  ASSERT_EQ(Write(node2, second), OpenDone);
  const std::string after = ReadFile(outbound + "/139c0002.out");
  const std::string packed = Packed(second);
  // The appended message replaces the old end word and adds a new one, so the packet grows by
  // exactly its packed size.
  ASSERT_EQ(after.size(), before.size() + packed.size());
  EXPECT_EQ(after.substr(kPktHeaderSize, before.size() - 2 - kPktHeaderSize),
            before.substr(kPktHeaderSize, before.size() - 2 - kPktHeaderSize));
  EXPECT_EQ(HeaderOf(after).baud, 2400);
  EXPECT_EQ(after.substr(after.size() - 2), std::string(2, '\0'));

  // Both messages read back from the packet.
  MemoryPacketSource source(std::string_view(after).substr(kPktHeaderSize));
  PackedMsg m;
  ASSERT_EQ(ReadPackedMessage(source, &m), PackedRead::Message);
  EXPECT_NE(m.text.find("first\r"), std::string::npos);
  ASSERT_EQ(ReadPackedMessage(source, &m), PackedRead::Message);
  EXPECT_NE(m.text.find("second message\r"), std::string::npos);
  EXPECT_EQ(ReadPackedMessage(source, &m), PackedRead::End);
}

TEST_F(PktTest, EmptyAndShortPacketsAreReportedAndLeftAlone) {
  const struct {
    std::string contents;
    bool add_to_null;
    OpenResult result;
  } cases[] = {
      {"", false, OpenNullPacket},
      {std::string(30, 'x'), false, OpenShortPacket},
      {std::string(59, 'x'), true, OpenShortPacket},
  };
  for (const auto& c : cases) {
    Cfg.AddToNullPkt = c.add_to_null;
    WriteFile(outbound + "/139c0002.out", c.contents);
    EXPECT_EQ(Write(node2, Netmail(node2)), c.result) << c.contents.size();
    EXPECT_EQ(ReadFile(outbound + "/139c0002.out"), c.contents);
    EXPECT_EQ(Tree(), Files{"outbound/139c0002.out"});
  }
}

TEST_F(PktTest, AddToNullPktUsesTheEmptyFileAsNewPacket) {
  Cfg.AddToNullPkt = true;
  WriteFile(outbound + "/139c0002.out", "");
  const cMSG msg = Netmail(node2);
  EXPECT_EQ(Write(node2, msg), OpenDone);
  EXPECT_EQ(ReadFile(outbound + "/139c0002.out").size(), kPktHeaderSize + Packed(msg).size() + 2);
}

TEST_F(PktTest, OpenPacketResults) {
  PKT pkt;
  EXPECT_EQ(pkt.OpenPacket(FlavourNormal), OpenError);  // no destination
  ASSERT_TRUE(pkt.SetDestination(node2));
  // Unlike WriteMessage, OpenPacket keeps the flag held until Close.
  EXPECT_EQ(pkt.OpenPacket(FlavourCrash), OpenNew);
  EXPECT_TRUE(pkt.HoldsBusyFlag());
  EXPECT_EQ(pkt.PacketPath(), outbound + "/139c0002.cut");
  pkt.Close();
  // Header-sized zeros plus an end word count as an existing packet to append to.
  WriteFile(outbound + "/139c0002.cut", std::string(60, '\0'));
  ASSERT_TRUE(pkt.SetDestination(node2));
  EXPECT_EQ(pkt.OpenPacket(FlavourCrash), OpenDone);
  pkt.Close();
  EXPECT_EQ(Tree(), Files{"outbound/139c0002.cut"});
}

class AttachTest : public PktTest {
 protected:
  void SetUp() override {
    PktTest::SetUp();
    // A bare file name in the subject is taken from this inbound.
    Cfg.FileInbound = dir / "in/";
    msg = Netmail(node2);
    // TFS shows as a "#" line in the flow file and KFS as "^".
    msg.attr |= cMSG::Att | cMSG::TFS | cMSG::Loc;
    msg.SetSubject("/files/a.zip b.zip");
  }
  cMSG msg;
};

TEST_F(AttachTest, FilesGoToTheFlowFileOfTheFlavour) {
  ASSERT_EQ(Write(node2, msg, FlavourCrash), OpenDone);
  EXPECT_EQ(Tree(), (Files{"outbound/139c0002.clo", "outbound/139c0002.cut"}));
  const std::string lines = "#/files/a.zip\n#" + dir / "in/b.zip\n";
  EXPECT_EQ(ReadFile(outbound + "/139c0002.clo"), lines);
  // Routed again: no second line for the same file; another letter case
  // names another file here.
  msg.SetSubject("/files/a.zip /FILES/A.ZIP");
  ASSERT_EQ(Write(node2, msg, FlavourCrash), OpenDone);
  EXPECT_EQ(ReadFile(outbound + "/139c0002.clo"), lines + "#/FILES/A.ZIP\n");
}

TEST_F(AttachTest, WithAPktDirTheMessageTravelsInAPacketOfItsOwn) {
  SetAPktDirectory(dir / "apkt");
  std::filesystem::create_directories(dir / "apkt");
  msg.attr |= cMSG::KFS;
  ASSERT_EQ(Write(node2, msg, FlavourDirect), OpenDone);
  const Files tree = Tree();
  ASSERT_EQ(tree.size(), 2u);
  // tree[0] is the packet in the apkt directory, which sorts before outbound; no .dut is made.
  EXPECT_EQ(tree[1], "outbound/139c0002.dlo");
  const std::string apkt = dir / tree[0];
  EXPECT_EQ(ReadFile(outbound + "/139c0002.dlo"),
            "^/files/a.zip\n^" + dir / "in/b.zip\n^" + apkt + "\n");
  const std::string bytes = ReadFile(apkt);
  EXPECT_EQ(bytes.size(), kPktHeaderSize + Packed(msg).size() + 2);
  EXPECT_TRUE(PktHeaderAccepted(HeaderOf(bytes)));
}

TEST_F(AttachTest, FlowFileErrorIsReportedAndTheFlagGoes) {
  // The flow file's temporary name is taken, so the list cannot be saved.
  std::filesystem::create_directories(TemporaryNameFor(outbound + "/139c0002.flo"));
  EXPECT_EQ(Write(node2, msg), OpenFlowError);
  EXPECT_FALSE(Exists(outbound + "/139c0002.bsy"));
}

TEST_F(AttachTest, FlowFileErrorTakesTheMessageOutOfThePacketAgain) {
  // Kept in its base after the error, the message would travel twice once
  // routed again.
  std::filesystem::create_directories(TemporaryNameFor(outbound + "/139c0002.flo"));
  EXPECT_EQ(Write(node2, msg), OpenFlowError);
  // The message is taken out again, so the new packet is removed rather than kept.
  EXPECT_FALSE(Exists(outbound + "/139c0002.out"));  // a new packet goes

  const cMSG first = Netmail(node2, "first\r");
  // Clears the blocker so a plain message can build a packet first.
  std::filesystem::remove(TemporaryNameFor(outbound + "/139c0002.flo"));
  ASSERT_EQ(Write(node2, first), OpenDone);
  const std::string before = ReadFile(outbound + "/139c0002.out");
  std::filesystem::create_directories(TemporaryNameFor(outbound + "/139c0002.flo"));
  EXPECT_EQ(Write(node2, msg), OpenFlowError);
  const std::string after = ReadFile(outbound + "/139c0002.out");
  ASSERT_EQ(after.size(), before.size());  // an old packet keeps only what it had
  // The header is excluded since closing may rewrite it; the messages must match.
  EXPECT_EQ(after.substr(kPktHeaderSize), before.substr(kPktHeaderSize));
  EXPECT_FALSE(Exists(outbound + "/139c0002.bsy"));
}

TEST_F(PktTest, FailedWriteKeepsTheMessagesAlreadyInThePacket) {
  ASSERT_EQ(Write(node2, Netmail(node2, "first\r")), OpenDone);
  const std::string before = ReadFile(outbound + "/139c0002.out");
  OpenResult r;
  {
    // Lets the append start but stops it 20 bytes in, well inside the 500-byte body.
    FileSizeLimit limit(before.size() + 20);
    r = Write(node2, Netmail(node2, std::string(500, 'x') + "\r"));
  }
  EXPECT_EQ(r, OpenError);
  // The packet is byte for byte as before and no temporary stays.
  EXPECT_EQ(ReadFile(outbound + "/139c0002.out"), before);
  EXPECT_EQ(Tree(), Files{"outbound/139c0002.out"});
}

TEST_F(PktTest, FailedWriteOfANewPacketLeavesNoPacket) {
  OpenResult r;
  {
    // The limit is below a packet header, so even the temporary cannot be written whole.
    FileSizeLimit limit(40);
    r = Write(node2, Netmail(node2));
  }
  EXPECT_EQ(r, OpenError);
  EXPECT_EQ(Tree(), Files{});
}

TEST_F(PktTest, PollCreatesAnEmptyFlowFileAndKeepsAnExistingOne) {
  PKT pkt;
  ASSERT_TRUE(pkt.SetDestination(FtnAddr(2, 5020, 2, 7)));
  EXPECT_EQ(pkt.Poll(FlavourCrash), OpenDone);
  EXPECT_FALSE(pkt.HoldsBusyFlag());
  // A point destination's flow file goes into the .pnt directory, and an empty one is created.
  EXPECT_EQ(Tree(), Files{"outbound/139c0002.pnt/00000007.clo"});
  EXPECT_EQ(ReadFile(outbound + "/139c0002.pnt/00000007.clo"), "");

  WriteFile(outbound + "/139c0002.flo", "/files/a.zip\n");
  ASSERT_TRUE(pkt.SetDestination(node2));
  EXPECT_EQ(pkt.Poll(FlavourNormal), OpenDone);
  // An existing flow file is kept as it was.
  EXPECT_EQ(ReadFile(outbound + "/139c0002.flo"), "/files/a.zip\n");
}

TEST_F(PktTest, PollErrorIsLoggedWithThePath) {
  // A directory under the flow file's name makes opening it fail with EISDIR.
  std::filesystem::create_directories(outbound + "/139c0002.hlo");  // not a file
  PKT pkt;
  ASSERT_TRUE(pkt.SetDestination(node2));
  EXPECT_EQ(pkt.Poll(FlavourHold), OpenError);
  EXPECT_FALSE(Exists(outbound + "/139c0002.bsy"));
  const auto log = LogNow();
  ASSERT_FALSE(log.empty());
  // The log line names the path and the errno number.
  EXPECT_EQ(log.back(), "PKT.Poll: Unbale to create/open '" + outbound +
                            "/139c0002.hlo', Errno: " + std::to_string(EISDIR));
}

}  // namespace
