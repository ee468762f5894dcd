/*
 * Tests RouteMessage, RouteDestination and PollNode against a fake message base and the fixture's
 * outbound directory. RecordingBase counts deletions and rewrites and returns results a test can
 * set, so each case can tell whether a routed message was deleted, kept and marked Sent, or left
 * alone. A test sets Cfg first, builds a netmail, and routes it with a RouteRequest that names a
 * target, a flavour and optional blocks. It then checks the outbound tree, the log and the base's
 * counters.
 */
#include "outbound/route.h"

#include <gtest/gtest.h>

#include "message/control_lines.h"
#include "msgbase/msg_base.h"
#include "outbound/outbound.h"
#include "run/run_counts.h"
#include "outbound_fixture.h"
#include "support/faulty_file_system.h"

namespace {

using Files = std::vector<std::string>;

// A base that only records what Route asks of it.
class RecordingBase : public MsgBase {
 public:
  // Walking always reports the end and reading always reports damage. Only the calls on the
  // current message (rewrite, delete, its name) carry data here.
  WalkResult Rewind() override { return WalkResult::AtEnd; }
  int Set(const std::string&, SetPurpose) override { return 1; }
  WalkResult Next() override { return WalkResult::AtEnd; }
  void FreezeWalk() override {}
  ReadResult ReadMsg(cMSG&) override { return ReadResult::Damaged; }
  // Keeps the attributes of the last rewrite, so a test can check that a kept message got Sent.
  int RewriteMsg(cMSG& msg) override {
    ++rewrites;
    rewrittenAttr = msg.attr;
    return rewriteResult;
  }
  int DeleteMsg() override {
    ++deletes;
    return deleteResult;
  }
  // Once anything has been deleted, the base reports no current message.
  bool HasCurrent() override { return deletes == 0; }
  int WriteNewMsg(cMSG&) override { return 1; }
  std::uint32_t LastWrittenNumber() override { return 0; }
  int DeleteMsgNumber(std::uint32_t) override { return 1; }
  void Reset() override {}
  std::unique_ptr<RawMsg> ReadRawMsg() override { return nullptr; }
  int WriteRawMsg(const RawMsg&) override { return 0; }
  // This fixed name is the one that every expected log line quotes.
  std::string MsgName() override { return "/base/5.msg"; }
  std::string BaseName() override { return "/base/"; }
  int Renumber() override { return 1; }
  int CheckWritable() override { return 1; }
  int CheckScannable() override { return 1; }
  int Open() override { return 1; }
  void Close() override {}

  // Deletes and rewrites only count up; tests that route more than once reset them or expect the
  // running total.
  int deletes = 0;
  // Setting deleteResult or rewriteResult to 0 makes that call fail, which drives the error paths.
  int deleteResult = 1;
  int rewrites = 0;
  int rewriteResult = 1;
  std::uint32_t rewrittenAttr = 0;
};

// Every part is MarkValue(MarkTo): it routes to the message's own destination, point included (see
// DestinationOfTargets).
const FtnAddr kToAddressee(MarkValue(MarkTo), MarkValue(MarkTo), MarkValue(MarkTo),
                           MarkValue(MarkTo));
// Same as kToAddressee but with point 0: for 2:5020/2.7 it gives the node 2:5020/2.
const FtnAddr kToAddresseeNode(MarkValue(MarkTo), MarkValue(MarkTo), MarkValue(MarkTo), 0);

class RouteTest : public OutboundTest {
 protected:
  // Only target and flavour are set; the blocks and every other field keep their defaults.
  RouteRequest Request(const FtnAddr& target, Flavour flavour = FlavourNormal) {
    RouteRequest r;
    r.target = target;
    r.flavour = flavour;
    return r;
  }
  // Last Via line of the message, or "".
  static std::string LastVia(const cMSG& m) {
    // Returns "" when there are no Via lines or the last one lacks a name or a value. Otherwise it
    // joins name and value with a space, so the result begins with the "\x01Via" name.
    const Kludge* last = m.vias.lines().empty() ? nullptr : &m.vias.lines().back();
    if (last == nullptr || !last->name || !last->value) return "";
    return *last->name + " " + *last->value;
  }
  bool Logged(const std::string& line) { return HasLine(LogNow(), line); }
  RecordingBase base;
  // Shared by the whole test, so busy flags created by one routing stay until ReleaseAll.
  Outbound out;  // the scan's outbound
};

TEST_F(RouteTest, DestinationOfTargets) {
  const cMSG m = Netmail(FtnAddr(2, 5020, 2, 7));
  // The last case shows that an explicit target replaces the destination.
  EXPECT_EQ(RouteDestination(m, kToAddressee), FtnAddr(2, 5020, 2, 7));
  EXPECT_EQ(RouteDestination(m, kToAddresseeNode), FtnAddr(2, 5020, 2, 0));
  EXPECT_EQ(RouteDestination(m, FtnAddr(2, 5020, 9, 0)), FtnAddr(2, 5020, 9, 0));
}

TEST_F(RouteTest, PointAddressedMessageToThePointOrToItsNode) {
  const struct {
    FtnAddr target;
    const char* packet;
    const char* via;
  } cases[] = {
      {kToAddressee, "outbound/139c0002.pnt/00000007.cut", "2:5020/2.7"},
      {kToAddresseeNode, "outbound/139c0002.cut", "2:5020/2"},
  };
  for (const auto& c : cases) {
    cMSG m = Netmail(FtnAddr(2, 5020, 2, 7));
    EXPECT_EQ(RouteMessage(m, base, out, Request(c.target, FlavourCrash)), 1);
    EXPECT_TRUE(Exists(dir / c.packet)) << c.packet;
    EXPECT_TRUE(Logged(std::string("Route message from 2:5020/1 to 2:5020/2.7 via ") + c.via));
    // Only the first 21 characters are compared: \x01, "Via ", "2:5020/1 " and "Velkor ". The rest
    // of the line is not checked.
    EXPECT_EQ(LastVia(m).substr(0, 21), "\x01Via 2:5020/1 Velkor ");
    // RoutedVia is set only while routing is in progress and is empty again once RouteMessage
    // returns.
    EXPECT_EQ(m.RoutedVia(), "");
  }
  // Two routings with the default setting delete the source twice.
  EXPECT_EQ(base.deletes, 2);  // KillRoutedMessage: Always
  // The node and its point each have their flag while the scan goes on.
  EXPECT_EQ(Tree(), (Files{"outbound/139c0002.bsy", "outbound/139c0002.cut",
                           "outbound/139c0002.pnt/00000007.bsy",
                           "outbound/139c0002.pnt/00000007.cut"}));
  // Releasing drops both .bsy flags and leaves the two .cut packets.
  out.ReleaseAll();
  EXPECT_EQ(Tree().size(), 2u);
}

TEST_F(RouteTest, BusyDestinationKeepsTheMessage) {
  // A flag that already exists marks the node as busy. The message is kept, and RouteMessage still
  // returns 1 so the scan goes on.
  WriteFile(outbound + "/139c0002.bsy", "");
  cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
  EXPECT_EQ(RouteMessage(m, base, out, Request(kToAddressee)), 1);
  EXPECT_EQ(base.deletes, 0);
  // The flag and its age (a second may pass on a slow machine).
  EXPECT_EQ(LogNow().back().rfind("2:5020/2 is Busy now. (flag '" + outbound + "/139c0002.bsy', ",
                                   0),
            0u)
      << LogNow().back();
  EXPECT_EQ(Tree(), Files{"outbound/139c0002.bsy"});

  // The next message, for another node, is routed.
  cMSG next = Netmail(FtnAddr(2, 5020, 3, 0));
  EXPECT_EQ(RouteMessage(next, base, out, Request(kToAddressee)), 1);
  EXPECT_EQ(base.deletes, 1);
  EXPECT_TRUE(Exists(outbound + "/139c0003.out"));
}

TEST_F(RouteTest, KillRoutedMessageModes) {
  const struct {
    int mode;
    bool kill_sent;
    int deletes;
  } cases[] = {
      {0, true, 0},
      {1, false, 1},
      {2, false, 0},
      {2, true, 1},
  };
  for (const auto& c : cases) {
    Cfg.KillRoutedMessage = c.mode;
    base.deletes = 0;
    base.rewrites = 0;
    cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
    if (c.kill_sent) m.attr |= cMSG::KS;
    EXPECT_EQ(RouteMessage(m, base, out, Request(kToAddressee)), 1);
    EXPECT_EQ(base.deletes, c.deletes) << c.mode << " " << c.kill_sent;
    // A kept message is stored again with Sent, so that it is not routed twice.
    EXPECT_EQ(base.rewrites, 1 - c.deletes) << c.mode << " " << c.kill_sent;
    if (c.deletes == 0) {
      EXPECT_NE(base.rewrittenAttr & cMSG::Snt, 0u);
    }
  }
}

TEST_F(RouteTest, MessageWithSentIsNotRoutedAndTheRunGoesOn) {
  Cfg.KillRoutedMessage = 0;
  cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
  m.attr |= cMSG::Snt;
  EXPECT_EQ(RouteMessage(m, base, out, Request(kToAddressee)), 1);
  // A message that already has Sent is counted as skipped and left untouched, and no flag or
  // packet is created.
  EXPECT_EQ(LogNow().back(), "Message /base/5.msg has the Sent attribute, not routed.");
  EXPECT_EQ(Tree(), Files{});
  EXPECT_EQ(base.rewrites + base.deletes, 0);
  EXPECT_EQ(Counts.skipped, 1u);
  EXPECT_EQ(Counts.routed, 0u);
}

// After the write, a message that can be neither deleted nor marked Sent
// (when it is kept) stops the run before the AfterRoute block.
TEST_F(RouteTest, FailedDeleteOrSentMarkStopsBeforeAfterRoute) {
  const struct {
    int kill;
    int deleteResult, rewriteResult;
    const char* line;
  } cases[] = {
      {1, 0, 1, "Error deleting message /base/5.msg"},
      {0, 1, 0, "Error rewriting message /base/5.msg"},
  };
  for (const auto& c : cases) {
    Cfg.KillRoutedMessage = c.kill;
    base.deleteResult = c.deleteResult;
    base.rewriteResult = c.rewriteResult;
    RouteRequest r = Request(kToAddressee);
    int after = 0;
    r.afterRoute = [&after](cMSG&) { ++after; };
    cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
    EXPECT_EQ(RouteMessage(m, base, out, r), 0) << c.line;
    EXPECT_EQ(after, 0) << c.line;
    EXPECT_EQ(LogNow().back(), c.line);
  }
}

TEST_F(RouteTest, WriteErrorKeepsTheMessage) {
  // The packet path is a directory: it cannot be written.
  std::filesystem::create_directories(outbound + "/139c0002.out");
  cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
  EXPECT_EQ(RouteMessage(m, base, out, Request(kToAddressee)), 0);
  EXPECT_EQ(base.deletes, 0);
  EXPECT_EQ(LogNow().back(), "Error routing message /base/5.msg to 2:5020/2: Is a directory");
  EXPECT_FALSE(Exists(outbound + "/139c0002.bsy"));
}

TEST_F(RouteTest, FlagThatCannotBeCreatedIsAnErrorNotBusy) {
  // The outbound's path runs through a regular file (a read-only or full
  // disk gives its own reason the same way).
  WriteFile(dir / "file", "");
  SetOutboundDirectory(dir / "file/outbound");
  cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
  EXPECT_EQ(RouteMessage(m, base, out, Request(kToAddressee)), 0);
  EXPECT_EQ(base.deletes, 0);
  EXPECT_EQ(LogNow().back(), "Unable to create busy flag for 2:5020/2 in '" + dir.path() +
                                  "/file/outbound/': Not a directory");
  // PollNode reports the same flag failure in the same words.
  EXPECT_EQ(PollNode(m, out, kToAddressee, FlavourCrash), 0);
  EXPECT_EQ(LogNow().back(), "Unable to create busy flag for 2:5020/2 in '" + dir.path() +
                                  "/file/outbound/': Not a directory");
}

TEST_F(RouteTest, EmptyAndShortPacketsSkipTheMessage) {
  const struct {
    std::string packet;
    std::string line;
  } cases[] = {
      {"", "?UT file for address 2:5020/2 is null size. Message /base/5.msg skipped."},
      {std::string(30, 'x'),
       "?LO file for address 2:5020/2 is invalid. Message /base/5.msg skipped."},
  };
  for (const auto& c : cases) {
    WriteFile(outbound + "/139c0002.out", c.packet);
    cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
    EXPECT_EQ(RouteMessage(m, base, out, Request(kToAddressee)), 1);
    EXPECT_TRUE(HasLine(LogNow(), c.line)) << c.line;
  }
  // The empty packet holds the link: the sysop is told how to free it.
  EXPECT_TRUE(HasLine(LogNow(), "   Remove the empty packet '" + outbound +
                                     "/139c0002.out' or set AddToNullPkt to write into it."));
  EXPECT_EQ(base.deletes, 0);
}

TEST_F(RouteTest, BlocksSeeRoutedViaAndTheAfterBlockOurVia) {
  Cfg.KillRoutedMessage = 0;
  Cfg.TrafficLog = dir / "traffic.log";
  RouteRequest r = Request(FtnAddr(2, 5020, 9, 0));
  std::string before_via, before_line, after_via, after_line;
  // BeforeRoute already sees the address the message is routed via, but not yet our Via line.
  r.beforeRoute = [&](cMSG& m) {
    before_via = m.RoutedVia();
    before_line = LastVia(m);
  };
  // AfterRoute sees our appended Via line and a traffic log that has already been written.
  r.afterRoute = [&](cMSG& m) {
    after_via = m.RoutedVia();
    after_line = LastVia(m);
    EXPECT_TRUE(Exists(dir / "traffic.log"));  // written before the block
  };
  cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
  EXPECT_EQ(RouteMessage(m, base, out, r), 1);
  EXPECT_EQ(before_via, "2:5020/9");
  EXPECT_EQ(before_line, "");
  EXPECT_EQ(after_via, "2:5020/9");
  EXPECT_EQ(after_line.substr(0, 21), "\x01Via 2:5020/1 Velkor ");
  EXPECT_EQ(m.RoutedVia(), "");
  EXPECT_TRUE(Logged(" Execute 'BeforeRoute' ScanDir."));
  EXPECT_TRUE(Logged(" Execute 'AfterRoute' ScanDir."));
  EXPECT_TRUE(Exists(outbound + "/139c0009.out"));
}

// The address a message is routed via is shown to the route's own blocks
// only: a traffic-log template sees it empty, with blocks or without.
TEST_F(RouteTest, TheTrafficLogTemplateSeesNoRoutedVia) {
  Cfg.KillRoutedMessage = 0;
  Cfg.TrafficLog = dir / "traffic.log";
  Cfg.TrafficLogTemplate = dir / "traffic.tpl";
  // The template prints the routed-via address in brackets, so an empty value shows as "[]".
  WriteFile(*Cfg.TrafficLogTemplate, "to @ToAddr via [@MsgRoutedVia]\n");
  for (const bool blocks : {false, true}) {
    SCOPED_TRACE(blocks ? "with blocks" : "without blocks");
    RouteRequest r = Request(FtnAddr(2, 5020, 9, 0));
    std::string in_block;
    if (blocks) {
      r.beforeRoute = [&](cMSG& m) { in_block = m.RoutedVia(); };
      r.afterRoute = [](cMSG&) {};
    }
    cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
    ASSERT_EQ(RouteMessage(m, base, out, r), 1);
    EXPECT_EQ(LogLines(dir / "traffic.log").back(), "to 2:5020/2 via []");
    // Only the block sees 2:5020/9; the template sees an empty value in both cases.
    EXPECT_EQ(in_block, blocks ? "2:5020/9" : "");
  }
}

TEST_F(RouteTest, RoutedAgainCarriesOneViaOfOurs) {
  cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
  // With mode 0 the message is kept, so the same cMSG can be routed a second time.
  Cfg.KillRoutedMessage = 0;
  ASSERT_EQ(RouteMessage(m, base, out, Request(kToAddressee)), 1);
  ASSERT_EQ(RouteMessage(m, base, out, Request(kToAddressee)), 1);
  int ours = 0;
  // Counts the Via lines that carry " Velkor ". Routing twice must leave one, not two.
  for (const Kludge& k : m.vias) {
    if (k.value && k.value->find(" Velkor ") != std::string::npos) ++ours;
  }
  EXPECT_EQ(ours, 1);
}

TEST_F(RouteTest, PollResults) {
  const cMSG m = Netmail(FtnAddr(2, 5020, 2, 7));
  // A Crash poll to a free node creates only the .clo flow file and releases its busy flag.
  EXPECT_EQ(PollNode(m, out, kToAddresseeNode, FlavourCrash), 1);
  EXPECT_EQ(Tree(), Files{"outbound/139c0002.clo"});
  EXPECT_EQ(LogNow().back(), "Poll 2:5020/2");

  WriteFile(outbound + "/139c0003.bsy", "");
  // A busy node still returns 1 but creates no .clo.
  EXPECT_EQ(PollNode(m, out, FtnAddr(2, 5020, 3, 0), FlavourCrash), 1);
  EXPECT_EQ(LogNow().back().rfind("2:5020/3 is Busy now. (flag '" + outbound + "/139c0003.bsy', ",
                                   0),
            0u)
      << LogNow().back();
  EXPECT_FALSE(Exists(outbound + "/139c0003.clo"));

  // A directory at the .flo path makes a Normal poll fail and return 0.
  std::filesystem::create_directories(outbound + "/139c0004.flo");
  EXPECT_EQ(PollNode(m, out, FtnAddr(2, 5020, 4, 0), FlavourNormal), 0);
  EXPECT_EQ(LogNow().back(), "Error generating poll to 2:5020/4");
}

// A source that is no file of its own (a Squish, JAM or packet message)
// cannot wait for a batch: with SyncOutbound each one goes only after a sync
// of its own.
class DeletesAtSync : public FaultyFileSystem {
 public:
  // Holds a reference to the base so it can read its deletion count at each sync.
  explicit DeletesAtSync(const RecordingBase& base) : base_(base) {}
  bool SyncFileSystems(const std::vector<std::string>& dirs) override {
    // Records how many deletions had happened when each sync started.
    deletesAtSync.push_back(base_.deletes);
    return FaultyFileSystem::SyncFileSystems(dirs);
  }
  std::vector<int> deletesAtSync;

 private:
  const RecordingBase& base_;
};

TEST_F(RouteTest, SyncOutboundSyncsBeforeDeletingASourceWithoutAFile) {
  Cfg.SyncOutbound = true;
  DeletesAtSync files(base);
  Outbound synced(files);
  // Each of the three messages gets its own sync before its deletion, which gives counts 0, 1 and
  // 2 at the syncs and 3 deletions in the end.
  for (int i = 0; i < 3; ++i) {
    cMSG m = Netmail(FtnAddr(2, 5020, 2, 0));
    ASSERT_EQ(RouteMessage(m, base, synced, Request(kToAddressee)), 1);
  }
  EXPECT_EQ(files.deletesAtSync, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(base.deletes, 3);
}

}  // namespace
