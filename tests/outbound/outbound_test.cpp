#include "outbound/outbound.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "msgbase/packet_format.h"
#include "outbound/pkt.h"
#include "outbound/route.h"
#include "outbound_fixture.h"
#include "run/stale_temporary.h"
#include "run/process_mark.h"

namespace {

// A message that is a file of its own, as the journal names it.
JournalSource FileSource(const std::string& file) {
  JournalSource source;
  source.file = file;
  return source;
}

using Files = std::vector<std::string>;

class OutboundObjectTest : public OutboundTest {
 protected:
  static OpenResult Write(Outbound& out, const FtnAddr& to, const std::string& body = "Hello\r",
                          Flavour flavour = FlavourNormal) {
    cMSG msg = Netmail(to, body);
    int error = 0;
    return out.Write(to, msg, flavour, &error);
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

TEST_F(OutboundObjectTest, FlagHeldWhileTheObjectLivesAndReleasedAtItsEnd) {
  {
    Outbound scan;
    ASSERT_EQ(Write(scan, node2, "one\r"), OpenDone);
    ASSERT_EQ(Write(scan, node3, "two\r"), OpenDone);
    ASSERT_EQ(Write(scan, node2, "three\r"), OpenDone);
    EXPECT_EQ(scan.OpenCount(), 2);
    EXPECT_EQ(Tree(), (Files{"outbound/139c0002.bsy", "outbound/139c0002.out",
                             "outbound/139c0003.bsy", "outbound/139c0003.out"}));
    // Each message is whole in its packet, with the end word, while the
    // packet is still open.
    const std::string bytes = ReadFile(outbound + "/139c0002.out");
    EXPECT_EQ(bytes.size(), kPktHeaderSize + Packed(Netmail(node2, "one\r")).size() +
                                Packed(Netmail(node2, "three\r")).size() + 2);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
  }
  EXPECT_EQ(Tree(), (Files{"outbound/139c0002.out", "outbound/139c0003.out"}));
}

TEST_F(OutboundObjectTest, SameBytesAsOneMessageAtATime) {
  {
    Outbound scan;
    for (const char* body : {"one\r", "two\r", "three\r"})
      ASSERT_EQ(Write(scan, node2, body), OpenDone);
  }
  const std::string kept = ReadFile(outbound + "/139c0002.out");
  std::filesystem::remove(outbound + "/139c0002.out");
  for (const char* body : {"one\r", "two\r", "three\r"}) {
    Outbound once;
    ASSERT_EQ(Write(once, node2, body), OpenDone);
  }
  const std::string single = ReadFile(outbound + "/139c0002.out");
  ASSERT_EQ(kept.size(), single.size());
  // The header carries the time of the latest message.
  EXPECT_EQ(kept.substr(kPktHeaderSize), single.substr(kPktHeaderSize));
  EXPECT_EQ(kept.substr(0, 4), single.substr(0, 4));
  EXPECT_EQ(kept.substr(16, kPktHeaderSize - 16), single.substr(16, kPktHeaderSize - 16));
}

TEST_F(OutboundObjectTest, PollAndHookGiveTheDestinationUpFirst) {
  Outbound scan;
  ASSERT_EQ(Write(scan, node2), OpenDone);
  int error = 0;
  // Not busy: our own flag went first. The address form does not matter.
  EXPECT_EQ(scan.Poll(FtnAddr(2, 5020, 2, MarkValue(MarkAbsent)), FlavourCrash, &error), OpenDone);
  EXPECT_EQ(scan.OpenCount(), 0);
  EXPECT_EQ(Tree(), (Files{"outbound/139c0002.clo", "outbound/139c0002.out"}));
  ASSERT_EQ(Write(scan, node2), OpenDone);  // taken again
  EXPECT_TRUE(Exists(outbound + "/139c0002.bsy"));
  scan.Release(node2);
  EXPECT_FALSE(Exists(outbound + "/139c0002.bsy"));
}

TEST_F(OutboundObjectTest, OneFlagPerNodeWhateverFlavourAndAddressForm) {
  // The forms a node reaches the outbound in: the addressee of "%", a
  // target written in the rule (no point given), and "%.0" of a point.
  const FtnAddr forms[] = {node2, FtnAddr(2, 5020, 2, MarkValue(MarkAbsent)), node2};
  const Flavour flavours[] = {FlavourNormal, FlavourHold, FlavourCrash};
  Outbound scan;
  for (int i = 0; i < 3; ++i) {
    cMSG msg = Netmail(FtnAddr(2, 5020, 2, 0), "message " + std::to_string(i) + "\r");
    int error = 0;
    EXPECT_EQ(scan.Write(forms[i], msg, flavours[i], &error), OpenDone) << i;
  }
  EXPECT_EQ(scan.OpenCount(), 1);
  EXPECT_EQ(Tree(), (Files{"outbound/139c0002.bsy", "outbound/139c0002.cut",
                           "outbound/139c0002.hut", "outbound/139c0002.out"}));
  EXPECT_FALSE(HasLine(LogNow(), "2:5020/2 is Busy now."));
}

TEST_F(OutboundObjectTest, SmallOpenFileLimitClosesTheLeastRecentlyUsedDestinations) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 80;  // room for 8 destinations
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &small), 0);
  {
    Outbound scan;
    EXPECT_EQ(scan.FileBudget(), 8);
    constexpr int kNodes = 20;
    for (int round = 0; round < 2; ++round) {
      for (int node = 100; node < 100 + kNodes; ++node) {
        ASSERT_EQ(Write(scan, FtnAddr(2, 5020, node, 0), "round " + std::to_string(round) + "\r"),
                  OpenDone);
        EXPECT_LE(scan.OpenCount(), 8);
      }
    }
    // Only the open destinations hold a flag: those written last.
    int flags = 0;
    for (const std::string& f : Tree()) flags += f.size() > 4 && f.substr(f.size() - 4) == ".bsy";
    EXPECT_EQ(flags, scan.OpenCount());
    EXPECT_TRUE(Exists(outbound + "/139c0077.bsy"));
    EXPECT_FALSE(Exists(outbound + "/139c0064.bsy"));
  }
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  // Every packet holds both messages of its node, whole.
  for (int node = 100; node < 120; ++node) {
    char name[32];
    std::snprintf(name, sizeof name, "/%04x%04x.out", 5020, node);
    const std::string bytes = ReadFile(outbound + name);
    EXPECT_EQ(WholePacketLength(bytes), bytes.size()) << name;
    EXPECT_NE(bytes.find("round 0\r"), std::string::npos) << name;
    EXPECT_NE(bytes.find("round 1\r"), std::string::npos) << name;
  }
}

TEST_F(OutboundObjectTest, FlagOfAnotherProgramKeepsOnlyThatDestinationBusy) {
  Outbound scan;
  WriteFile(outbound + "/139c0002.bsy", "");
  EXPECT_EQ(Write(scan, node2), OpenBusy);
  EXPECT_EQ(Write(scan, node3), OpenDone);
  EXPECT_EQ(Write(scan, node2), OpenBusy);  // asked again for every message
  EXPECT_EQ(scan.OpenCount(), 1);
  EXPECT_EQ(ReadFile(outbound + "/139c0002.bsy"), "");
  EXPECT_FALSE(Exists(outbound + "/139c0002.out"));
}

TEST_F(OutboundObjectTest, FailedWriteClosesTheDestination) {
  Outbound scan;
  ASSERT_EQ(Write(scan, node2), OpenDone);
  cMSG bad = Netmail(node2);
  bad.attr |= cMSG::Att;
  bad.SetSubject("/files/a.zip");
  std::filesystem::create_directories(TemporaryNameFor(outbound + "/139c0002.flo"));
  const std::string before = ReadFile(outbound + "/139c0002.out");
  int error = 0;
  EXPECT_EQ(scan.Write(node2, bad, FlavourNormal, &error), OpenFlowError);
  EXPECT_EQ(scan.OpenCount(), 0);
  EXPECT_FALSE(Exists(outbound + "/139c0002.bsy"));
  EXPECT_EQ(ReadFile(outbound + "/139c0002.out").size(), before.size());
}

TEST_F(OutboundObjectTest, FlagThatCannotBeCreatedIsAnErrorWithItsReason) {
  // The outbound's path runs through a regular file.
  WriteFile(dir / "file", "");
  SetOutboundDirectory(dir / "file/outbound");
  Outbound scan;
  cMSG msg = Netmail(node2);
  int error = 0;
  EXPECT_EQ(scan.Write(node2, msg, FlavourNormal, &error), OpenFlagError);
  EXPECT_EQ(error, ENOTDIR);
  EXPECT_EQ(scan.OpenCount(), 0);
}

}  // namespace

namespace {

// Once the source of a journaled message is deleted, its record names it no
// more: a killed run's journal must not make the next run delete a later
// message that was given the same file name.
TEST_F(OutboundObjectTest, ARecordIsSettledOnceItsSourceIsDeleted) {
  SetRouteJournalDirectory(dir.path());
  const std::string source = dir / "5.msg";
  WriteFile(source, "routed");
  Outbound out;
  cMSG msg = Netmail(node2, "Hello\r");
  int error = 0;
  ASSERT_EQ(out.Write(node2, msg, FlavourNormal, &error, FileSource(source)), OpenDone);
  const std::string journal = dir / ("velkor." + std::to_string(getpid()) + ".route");
  ASSERT_NE(ReadFile(journal).find(source), std::string::npos);
  std::remove(source.c_str());
  out.SourceDeleted();
  const std::string text = ReadFile(journal);
  EXPECT_EQ(text.find(source), std::string::npos) << text;

  // The journal as a kill at this moment leaves it, with a new message of
  // the same name: the recovery leaves that message alone.
  out.ReleaseAll();
  const std::string mark = ProcessMark();
  WriteFile(dir / "velkor.99999999.route",
            "Velkor 99999999" + mark.substr(mark.find(' ', mark.find(' ') + 1)) +
                text.substr(text.find('\n') + 1));
  WriteFile(source, "a new message");
  RecoverRouteJournals(dir.path());
  EXPECT_EQ(ReadFile(source), "a new message");
  EXPECT_FALSE(std::filesystem::exists(dir / "velkor.99999999.route"));
}

// A shorter record written over a longer one leaves the longer one's tail
// behind it; once the shorter one's source is deleted the journal still
// names neither source.
TEST_F(OutboundObjectTest, ASettledJournalNamesNoEarlierLongerSource) {
  SetRouteJournalDirectory(dir.path());
  const std::string journal = dir / ("velkor." + std::to_string(getpid()) + ".route");
  Outbound out;
  int error = 0;
  const std::vector<std::string> sources = {dir / "a-rather-long-name-of-a-message-file-1234567.msg",
                                            dir / "6.msg"};
  for (const std::string& source : sources) {
    WriteFile(source, "routed");
    cMSG msg = Netmail(node2, "Hello\r");
    ASSERT_EQ(out.Write(node2, msg, FlavourNormal, &error, FileSource(source)), OpenDone);
    ASSERT_NE(ReadFile(journal).find(source), std::string::npos) << source;
    std::remove(source.c_str());
    out.SourceDeleted();
    const std::string text = ReadFile(journal);
    for (const std::string& named : sources) {
      EXPECT_EQ(text.find(named), std::string::npos) << named << " in\n" << text;
    }
    EXPECT_EQ(text.find("end\n"), std::string::npos) << text;
  }
  out.ReleaseAll();
}

}  // namespace
