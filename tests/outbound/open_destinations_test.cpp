/*
 * Tests the open-destination set used while scanning. Inside a DestinationScope,
 * WriteToDestination takes a node's .bsy flag and keeps its packet open across messages, keeping
 * the packet whole after each one. Leaving the scope, CloseDestination or CloseAllDestinations
 * releases the flags. Other cases covered are a flag owned by another program, a poll that gives
 * the destination up, and writes that fail.
 */
#include "outbound/open_destinations.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "msgbase/packet_format.h"
#include "outbound/pkt.h"
#include "outbound/route.h"
#include "outbound_fixture.h"
#include "run/process_mark.h"

namespace {

using Files = std::vector<std::string>;

class OpenDestinationsTest : public OutboundTest {
 protected:
  // Closes every destination before the base teardown, so no flag or open packet outlives the
  // test.
  void TearDown() override {
    CloseAllDestinations();
    OutboundTest::TearDown();
  }
  // The error code is discarded here; tests that need it call WriteToDestination directly.
  OpenResult Write(const FtnAddr& to, const std::string& body = "Hello\r",
                   Flavour flavour = FlavourNormal) {
    cMSG msg = Netmail(to, body);
    int error = 0;
    return WriteToDestination(to, msg, flavour, &error);
  }
  // Packed messages of a packet, counted from its end word backwards: the
  // packet ends in exactly one end word after whole messages.
  static std::string Packed(cMSG msg) {
    std::string out;
    EXPECT_TRUE(PackMessage(msg, &out));
    return out;
  }
  const FtnAddr node2{2, 5020, 2, 0};
  const FtnAddr node3{2, 5020, 3, 0};
};

TEST_F(OpenDestinationsTest, FlagHeldDuringTheScopeAndReleasedAtItsEnd) {
  {
    DestinationScope scan;
    ASSERT_EQ(Write(node2, "one\r"), OpenDone);
    ASSERT_EQ(Write(node3, "two\r"), OpenDone);
    ASSERT_EQ(Write(node2, "three\r"), OpenDone);
    EXPECT_EQ(OpenDestinationCount(), 2);
    // Two nodes are written, so there are two flags, one per node; the third write reuses node2's
    // open packet.
    EXPECT_EQ(Tree(), (Files{"outbound/139c0002.bsy", "outbound/139c0002.out",
                             "outbound/139c0003.bsy", "outbound/139c0003.out"}));
    // Each message is whole in its packet, with the end word, while the
    // packet is still open.
    const std::string bytes = ReadFile(outbound + "/139c0002.out");
    EXPECT_EQ(bytes.size(), kPktHeaderSize + Packed(Netmail(node2, "one\r")).size() +
                                Packed(Netmail(node2, "three\r")).size() + 2);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
  }
  EXPECT_EQ(OpenDestinationCount(), 0);
  EXPECT_EQ(Tree(), (Files{"outbound/139c0002.out", "outbound/139c0003.out"}));
}

TEST_F(OpenDestinationsTest, SameBytesAsOneMessageAtATime) {
  {
    DestinationScope scan;
    for (const char* body : {"one\r", "two\r", "three\r"}) ASSERT_EQ(Write(node2, body), OpenDone);
  }
  const std::string kept = ReadFile(outbound + "/139c0002.out");
  std::filesystem::remove(outbound + "/139c0002.out");
  // With no scope open, each write opens and closes the destination on its own.
  for (const char* body : {"one\r", "two\r", "three\r"}) ASSERT_EQ(Write(node2, body), OpenDone);
  const std::string single = ReadFile(outbound + "/139c0002.out");
  ASSERT_EQ(kept.size(), single.size());
  // The header carries the time of the latest message.
  EXPECT_EQ(kept.substr(kPktHeaderSize), single.substr(kPktHeaderSize));
  // Only header bytes 4 through 15 are left out of the comparison.
  EXPECT_EQ(kept.substr(0, 4), single.substr(0, 4));
  EXPECT_EQ(kept.substr(16, kPktHeaderSize - 16), single.substr(16, kPktHeaderSize - 16));
}

TEST_F(OpenDestinationsTest, PollAndHookGiveTheDestinationUpFirst) {
  DestinationScope scan;
  ASSERT_EQ(Write(node2), OpenDone);
  PKT poll;
  ASSERT_TRUE(poll.SetDestination(node2));
  // The poll leaves a crash-flavour flow file (.clo) and closes the open destination.
  EXPECT_EQ(poll.Poll(FlavourCrash), OpenDone);  // not busy: our own flag went first
  EXPECT_EQ(OpenDestinationCount(), 0);
  EXPECT_EQ(Tree(), (Files{"outbound/139c0002.clo", "outbound/139c0002.out"}));
  ASSERT_EQ(Write(node2), OpenDone);  // taken again
  EXPECT_TRUE(Exists(outbound + "/139c0002.bsy"));
  CloseDestination(node2);
  EXPECT_FALSE(Exists(outbound + "/139c0002.bsy"));
}

// The other program's flag is never touched or rewritten: it stays empty. A packet is written only
// for node3.
TEST_F(OpenDestinationsTest, FlagOfAnotherProgramKeepsOnlyThatDestinationBusy) {
  DestinationScope scan;
  WriteFile(outbound + "/139c0002.bsy", "");
  EXPECT_EQ(Write(node2), OpenBusy);
  EXPECT_EQ(Write(node3), OpenDone);
  EXPECT_EQ(Write(node2), OpenBusy);  // asked again for every message
  EXPECT_EQ(OpenDestinationCount(), 1);
  EXPECT_EQ(ReadFile(outbound + "/139c0002.bsy"), "");
  EXPECT_FALSE(Exists(outbound + "/139c0002.out"));
}

// A directory in the way of the flow file's temporary makes the attach step fail. The destination
// is closed, and the packet keeps its earlier size.
TEST_F(OpenDestinationsTest, FailedWriteClosesTheDestination) {
  DestinationScope scan;
  ASSERT_EQ(Write(node2), OpenDone);
  cMSG bad = Netmail(node2);
  bad.attr |= cMSG::Att;
  bad.SetSubject("/files/a.zip");
  std::filesystem::create_directories(outbound + "/139c0002.flo.tmp");
  const std::string before = ReadFile(outbound + "/139c0002.out");
  int error = 0;
  EXPECT_EQ(WriteToDestination(node2, bad, FlavourNormal, &error), OpenFlowError);
  EXPECT_EQ(OpenDestinationCount(), 0);
  EXPECT_FALSE(Exists(outbound + "/139c0002.bsy"));
  EXPECT_EQ(ReadFile(outbound + "/139c0002.out").size(), before.size());
}

// Creating the flag fails with ENOTDIR, which comes back through the error pointer. No destination
// stays open.
TEST_F(OpenDestinationsTest, FlagThatCannotBeCreatedIsAnErrorWithItsReason) {
  // The outbound's path runs through a regular file.
  WriteFile(dir / "file", "");
  SetOutboundDirectory(dir / "file/outbound");
  DestinationScope scan;
  cMSG msg = Netmail(node2);
  int error = 0;
  EXPECT_EQ(WriteToDestination(node2, msg, FlavourNormal, &error), OpenFlagError);
  EXPECT_EQ(error, ENOTDIR);
  EXPECT_EQ(OpenDestinationCount(), 0);
}

}  // namespace
