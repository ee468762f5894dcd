// Routing delivers every message exactly once, proven at every write: a
// short routing run (a base of netmail routed to three destinations, one
// message with an attached file, each message deleted once routed) is
// killed at each of its writes in turn (the base's own writes among them);
// then a clean run recovers the outbound and the route journal as the
// program does at start and routes what is left. Every source message then
// stands in the outbound once, the attached file is listed once, the base
// is empty, and no flag, journal or temporary file is left. The same holds
// for a *.MSG base, a Squish area, a JAM area and a directory of packets
// (whose routed messages leave their packet when the walk leaves it), and
// with SyncOutbound,
// where the sources wait for the sync of their batch.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "msgbase/msg_as_msg.h"
#include "msgbase/packet_format.h"
#include "msgbase/pkt_base.h"
#include "msgbase/squish_base.h"
#include "outbound/outbound.h"
#include "outbound/outbound_recovery.h"
#include "outbound/outbound_settings.h"
#include "outbound/route.h"
#include "outbound/route_journal.h"
#include "outbound_fixture.h"
#include "support/file_util.h"
#include "support/packet_contents.h"
#include "support/stop_at_write.h"

namespace {

int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

using Files = std::vector<std::string>;

// Each message goes to its addressee ("%"), the point included.
const FtnAddr kToAddressee(MarkValue(MarkTo), MarkValue(MarkTo), MarkValue(MarkTo),
                           MarkValue(MarkTo));

struct Case {
  char kind;  // the base name's first character: '$' Squish, '@' JAM, '#' packets, 0 *.MSG
  bool syncOutbound;
};

class RouteExactlyOnceTest : public OutboundTest, public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    Cfg.KillRoutedMessage = 1;
    Cfg.SyncOutbound = GetParam().syncOutbound;
    Cfg.CreateMissingBase = true;
    netmail = dir / "netmail";
    journals = dir / "state";
    SetRouteJournalDirectory(journals);
  }

  // The base of the case's kind, written through fs, bound to the netmail.
  std::unique_ptr<MsgBase> Base(platform::FileSystem& fs, SetPurpose purpose) const {
    std::unique_ptr<MsgBase> base;
    std::string name = netmail;
    if (GetParam().kind == 0) {
      base = std::make_unique<MSGASMSG>(fs);
    } else if (GetParam().kind == '#') {
      base = std::make_unique<PKTBASE>(nullptr, fs);
      name = "##" + netmail;
    } else {
      base = std::make_unique<SQUISH>(GetParam().kind, fs);
      name = GetParam().kind + netmail + "/area";
    }
    if (base->Set(name, purpose) != 1 || base->Open() != 1) return nullptr;
    return base;
  }

  // The subjects of the messages left in the base.
  Files LeftInBase() const {
    Files left;
    std::unique_ptr<MsgBase> base = Base(platform::RealFileSystem(), ForScan);
    if (!base) return {"(the base cannot be opened)"};
    for (WalkResult step = base->Rewind(); step == WalkResult::AtMessage; step = base->Next()) {
      cMSG m;
      left.push_back(base->ReadMsg(m) == ReadResult::Read ? m.Subject() : "(unreadable)");
    }
    base->Close();
    return left;
  }

  // Every file outside the base's directory (where an area keeps its files).
  Files TreeOutsideTheBase() const {
    Files files = Tree();
    std::erase_if(files, [](const std::string& f) { return f.rfind("netmail/", 0) == 0; });
    return files;
  }

  // A fresh outbound and journal directory, and the base with its messages.
  void Prepare() {
    for (const std::string& d : {outbound, netmail, journals}) {
      std::filesystem::remove_all(d);
      std::filesystem::create_directories(d);
    }
    // A packet base is written as one packet of the messages.
    std::string packet;
    if (GetParam().kind == '#') {
      std::tm t{};
      t.tm_year = 126;
      t.tm_mday = 1;
      unsigned char header[kPktHeaderSize];
      EncodePktHeader(MakePktHeader(FtnAddr(2, 5020, 9, 0), FtnAddr(2, 5020, 1, 0), t, ""), header);
      packet.assign(reinterpret_cast<const char*>(header), sizeof header);
    }
    std::unique_ptr<MsgBase> made = Base(platform::RealFileSystem(),
                                         GetParam().kind == '#' ? ForScan : ForWrite);
    ASSERT_TRUE(made);
    MsgBase& base = *made;
    base.Rewind();
    for (std::size_t i = 0; i < kTo.size(); ++i) {
      const std::string number = std::to_string(i + 1);
      std::string body = "body of m";
      body += number;
      body += '\r';
      std::string subject = "m";
      subject += number;
      cMSG m = Netmail(kTo[i], body);
      m.SetSubject(subject);
      if (i == 2) {
        m.attr |= cMSG::Att | cMSG::TFS;
        m.SetSubject("/files/m3.zip");
      }
      m.kludges.Clear();
      m.kludges.Add("\x01MSGID: 2:5020/1 0000000" + std::to_string(i + 1));
      if (GetParam().kind == '#') {
        std::string packed;
        ASSERT_TRUE(PackMessage(m, &packed));
        packet += packed;
      } else {
        ASSERT_EQ(base.WriteNewMsg(m), 1);
      }
    }
    base.Close();
    if (GetParam().kind == '#') {
      packet.append(2, '\0');
      WriteFile(netmail + "/00000001.pkt", packet);
    }
  }

  // Routes every message of the base through fs; false at the first
  // message that could not be routed.
  bool RouteAll(platform::FileSystem& fs) {
    std::unique_ptr<MsgBase> scanned = Base(fs, ForScan);
    if (!scanned) return false;
    MsgBase& base = *scanned;
    Outbound out(fs);
    RouteRequest request;
    request.target = kToAddressee;
    for (WalkResult step = base.Rewind(); step == WalkResult::AtMessage; step = base.Next()) {
      cMSG m;
      if (base.ReadMsg(m) != ReadResult::Read) return false;
      if (RouteMessage(m, base, out, request) != 1) return false;
    }
    out.ReleaseAll();
    base.Close();
    return true;
  }

  // The subjects of every message in every packet of the outbound, sorted;
  // a packet that does not read whole and tidy is named instead.
  Files Routed() const {
    Files subjects;
    for (const auto& e : std::filesystem::recursive_directory_iterator(outbound)) {
      if (!e.is_regular_file() || e.path().extension() != ".out") continue;
      const PacketContents c = ReadPacketFile(e.path());
      if (!c.header || c.damaged || !c.tidy) subjects.push_back("(untidy " + e.path().string() + ")");
      for (const std::string& m : c.messages) subjects.push_back(m.substr(0, m.find('|')));
    }
    std::sort(subjects.begin(), subjects.end());
    return subjects;
  }

  const std::vector<FtnAddr> kTo = {FtnAddr(2, 5020, 2, 0), FtnAddr(2, 5020, 3, 0),
                                    FtnAddr(2, 5020, 2, 0), FtnAddr(2, 5020, 2, 1),
                                    FtnAddr(2, 5020, 3, 0)};
  std::string netmail;
  std::string journals;
};

TEST_P(RouteExactlyOnceTest, AKillAtAnyWriteThenACleanRunDeliversEachMessageOnce) {
  const Files all = {"/files/m3.zip", "m1", "m2", "m4", "m5"};
  Files packets = {"outbound/139c0002.flo", "outbound/139c0002.out",
                   "outbound/139c0002.pnt/00000001.out", "outbound/139c0003.out"};
  // Mail in transit from a packet sends no files of ours along.
  if (GetParam().kind == '#') packets.erase(packets.begin());
  const std::string flow = outbound + "/139c0002.flo";
  auto op = [this](platform::FileSystem& fs) { return RouteAll(fs); };
  Prepare();
  const ChildRun whole = RunStoppedAtWrite(-1, op);
  ASSERT_EQ(whole.end, ChildRun::End::Completed);
  ASSERT_EQ(Routed(), all);
  ASSERT_EQ(TreeOutsideTheBase(), packets);
  ASSERT_EQ(LeftInBase(), Files{});
  const Files flow_lines = LogLines(flow);
  ASSERT_EQ(flow_lines, GetParam().kind == '#' ? Files{} : Files{"#/files/m3.zip"});
  ASSERT_GT(whole.writes, 10);
  for (int n = 0; n < whole.writes; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    Prepare();
    ASSERT_EQ(RunStoppedAtWrite(n, op).end, ChildRun::End::Stopped);

    // The next run: recovery at start, then the scan.
    RecoverRouteJournals(RouteJournalDirectory());
    RecoverOutbound();
    ASSERT_TRUE(RouteAll(platform::RealFileSystem()));
    EXPECT_EQ(Routed(), all);
    EXPECT_EQ(TreeOutsideTheBase(), packets) << "no flag, journal or temporary file stays";
    EXPECT_EQ(LeftInBase(), Files{});
    if (GetParam().kind == '#') {
      EXPECT_EQ(ListDir(netmail), Files{}) << "the packet emptied goes";
    }
    EXPECT_EQ(LogLines(flow), flow_lines);
  }
}

// A stop after a routed message's file was deleted and before its record
// was settled, then another program writes a message under the freed
// number: the next run's recovery leaves that message alone.
// (An area never gives a killed message's number again: *.MSG only.)
using RouteExactlyOnceMsgTest = RouteExactlyOnceTest;

TEST_P(RouteExactlyOnceMsgTest, AMessageWrittenLaterUnderARoutedMessagesNameIsKept) {
  auto op = [this](platform::FileSystem& fs) { return RouteAll(fs); };
  Prepare();
  const ChildRun whole = RunStoppedAtWrite(-1, op);
  ASSERT_EQ(whole.end, ChildRun::End::Completed);
  int met = 0;
  for (int n = 0; n < whole.writes; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    Prepare();
    std::map<std::string, std::string> stored;
    for (const std::string& name : ListDir(netmail)) stored[name] = ReadFile(netmail + "/" + name);
    ASSERT_EQ(RunStoppedAtWrite(n, op).end, ChildRun::End::Stopped);
    if (ListDir(journals).empty()) continue;
    std::vector<std::string> rewritten;
    for (const auto& [name, bytes] : stored) {
      if (Exists(netmail + "/" + name)) continue;
      if (rewritten.empty()) {
        // Later than the deletion by more than the file system's clock step.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      WriteFile(netmail + "/" + name, bytes);
      rewritten.push_back(name);
    }
    if (rewritten.empty()) continue;
    ++met;
    RecoverRouteJournals(RouteJournalDirectory());
    RecoverOutbound();
    for (const std::string& name : rewritten) EXPECT_TRUE(Exists(netmail + "/" + name)) << name;
  }
  EXPECT_GT(met, 0) << "no stop fell between a deletion and the settling of its record";
}

// A Call gives every destination up in the middle of a packet: the records
// of the messages routed from it stay until the walk has taken them out of
// the packet, and the journal goes then.
using RouteExactlyOncePacketTest = RouteExactlyOnceTest;

TEST_P(RouteExactlyOncePacketTest, RecordsStayUntilThePacketIsRewrittenThroughACall) {
  Prepare();
  std::unique_ptr<MsgBase> scanned = Base(platform::RealFileSystem(), ForScan);
  ASSERT_TRUE(scanned);
  MsgBase& base = *scanned;
  RouteRequest request;
  request.target = kToAddressee;
  const std::string journal = journals + "/velkor." + std::to_string(getpid()) + ".route";
  {
    Outbound out;
    int routed = 0;
    for (WalkResult step = base.Rewind(); step == WalkResult::AtMessage; step = base.Next()) {
      cMSG m;
      ASSERT_EQ(base.ReadMsg(m), ReadResult::Read);
      ASSERT_EQ(RouteMessage(m, base, out, request), 1);
      ++routed;
      out.ReleaseAll();  // as a Call does
      ASSERT_TRUE(Exists(journal)) << "after message " << routed;
      EXPECT_EQ(Count(ReadFile(journal), "route in base\n"), routed);
    }
    EXPECT_EQ(routed, 5);
    out.ReleaseAll();
    EXPECT_FALSE(Exists(journal)) << "the packet was rewritten at the end of the walk";
  }
  EXPECT_EQ(ListDir(netmail), Files{});
  EXPECT_EQ(Routed(), (Files{"/files/m3.zip", "m1", "m2", "m4", "m5"}));
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  const char* kind = info.param.kind == '$'   ? "Squish"
                     : info.param.kind == '@' ? "Jam"
                     : info.param.kind == '#' ? "Packets"
                                              : "Msg";
  return std::string(kind) + (info.param.syncOutbound ? "SyncedInBatches" : "DeletedAtOnce");
}

INSTANTIATE_TEST_SUITE_P(Bases, RouteExactlyOnceTest,
                         ::testing::Values(Case{0, false}, Case{0, true}, Case{'$', false},
                                           Case{'$', true}, Case{'@', false}, Case{'@', true},
                                           Case{'#', false}, Case{'#', true}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Bases, RouteExactlyOncePacketTest, ::testing::Values(Case{'#', false}),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(Bases, RouteExactlyOnceMsgTest,
                         ::testing::Values(Case{0, false}, Case{0, true}), CaseName);

}  // namespace
