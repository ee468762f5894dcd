// SyncOutbound: the sources of routed *.MSG messages are deleted only after
// the outbound reached the disk, one sync per batch; a run stopped inside a
// batch still sends every message once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "msgbase/msg_as_msg.h"
#include "outbound/outbound.h"
#include "outbound/outbound_recovery.h"
#include "outbound/route.h"
#include "outbound/route_journal.h"
#include "outbound_fixture.h"
#include "support/faulty_file_system.h"

namespace {

using Files = std::vector<std::string>;

// Looks at the netmail base and the route journal at every sync, and can
// make the sync fail.
class SyncWatch : public FaultyFileSystem {
 public:
  SyncWatch(std::string netmail, std::string journal)
      : netmail_(std::move(netmail)), journal_(std::move(journal)) {}
  bool SyncFileSystems(const std::vector<std::string>& dirs) override {
    sourcesAtSync.push_back(static_cast<int>(ListDir(netmail_).size()));
    const std::string text = std::filesystem::exists(journal_) ? ReadFile(journal_) : "";
    int records = 0;
    for (std::size_t at = text.find("\nroute\n"); at != std::string::npos;
         at = text.find("\nroute\n", at + 1))
      ++records;
    recordsAtSync.push_back(records);
    if (failSync) {
      errno = EIO;
      return false;
    }
    return FaultyFileSystem::SyncFileSystems(dirs);
  }
  std::vector<int> sourcesAtSync;  // *.MSG files still in the base
  std::vector<int> recordsAtSync;  // records in the route journal
  bool failSync = false;

 private:
  std::string netmail_;
  std::string journal_;
};

class SyncOutboundTest : public OutboundTest {
 protected:
  void SetUp() override {
    OutboundTest::SetUp();
    netmail = dir / "netmail";
    SetRouteJournalDirectory(state_dir.path());
    journal = state_dir / ("velkor." + std::to_string(getpid()) + ".route");
  }
  void TearDown() override {
    CloseLiveOutbound();
    OutboundTest::TearDown();
  }
  // n messages in a fresh netmail base, bodies "msg-1" to "msg-n".
  void WriteMessages(int n) {
    std::filesystem::remove_all(netmail);
    std::filesystem::remove_all(outbound);
    std::filesystem::create_directories(netmail);
    MSGASMSG base;
    ASSERT_EQ(base.Set(netmail, ForWrite), 1);
    for (int i = 1; i <= n; ++i) {
      cMSG msg = Netmail(node2, "msg-" + std::to_string(i) + "\r");
      ASSERT_EQ(base.WriteNewMsg(msg), 1);
    }
  }
  // Routes every message of the base through out, as the walk of a scan
  // does; after each, how many sources are left in the base. The base
  // stays open for the deletions that wait for a sync.
  std::vector<int> RouteEach(Outbound& out) {
    std::vector<int> left;
    EXPECT_EQ(base.Set(netmail, ForScan), 1);
    EXPECT_EQ(base.Rewind(), WalkResult::AtMessage);
    RouteRequest request;
    request.target = node2;
    cMSG msg;
    do {
      EXPECT_EQ(base.ReadMsg(msg), ReadResult::Read);
      EXPECT_EQ(RouteMessage(msg, base, out, request), 1);
      left.push_back(static_cast<int>(ListDir(netmail).size()));
    } while (base.Next() == WalkResult::AtMessage);
    return left;
  }
  // How often each message's body stands in the packet.
  std::vector<int> TimesInPacket(int n) const {
    const std::string bytes = ReadFile(outbound + "/139c0002.out");
    std::vector<int> times;
    for (int i = 1; i <= n; ++i) {
      const std::string body = "\rmsg-" + std::to_string(i) + "\r";
      int count = 0;
      for (auto at = bytes.find(body); at != std::string::npos; at = bytes.find(body, at + 1))
        ++count;
      times.push_back(count);
    }
    return times;
  }

  std::string netmail;
  std::string journal;
  MSGASMSG base;  // the scan's base, open while its outbound lives
  const FtnAddr node2{2, 5020, 2, 0};
};

TEST_F(SyncOutboundTest, SourcesWaitForTheSyncOfTheirBatch) {
  const int n = 2 * kSyncBatch + 5;
  const struct {
    bool sync;
    std::vector<int> sourcesAtSync;
    std::vector<int> recordsAtSync;
  } cases[] = {
      {false, {}, {}},
      {true, {n, n - kSyncBatch, 5}, {kSyncBatch, kSyncBatch, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sync ? "SyncOutbound" : "without SyncOutbound");
    WriteMessages(n);
    Cfg.SyncOutbound = c.sync;
    SyncWatch files(netmail, journal);
    std::vector<int> left;
    {
      Outbound out(files);
      left = RouteEach(out);
      EXPECT_TRUE(out.DeleteWaitingSources());  // the end of the scan
    }
    EXPECT_EQ(files.sourcesAtSync, c.sourcesAtSync);
    EXPECT_EQ(files.recordsAtSync, c.recordsAtSync);
    ASSERT_EQ(static_cast<int>(left.size()), n);
    for (int i = 1; i <= n; ++i) {
      // Without the setting each source goes at once; with it, a batch's
      // sources go together once the batch is full.
      const int expected = c.sync ? n - (i / kSyncBatch) * kSyncBatch : n - i;
      EXPECT_EQ(left[i - 1], expected) << "after message " << i;
    }
    EXPECT_TRUE(ListDir(netmail).empty());
    EXPECT_EQ(TimesInPacket(n), std::vector<int>(n, 1));
    EXPECT_FALSE(std::filesystem::exists(journal));
  }
}

TEST_F(SyncOutboundTest, AFailedSyncKeepsTheSources) {
  WriteMessages(3);
  Cfg.SyncOutbound = true;
  SyncWatch files(netmail, journal);
  files.failSync = true;
  {
    Outbound out(files);
    EXPECT_EQ(RouteEach(out), (std::vector<int>{3, 3, 3}));
    EXPECT_FALSE(out.DeleteWaitingSources());
  }
  EXPECT_EQ(files.sourcesAtSync, std::vector<int>{3});
  EXPECT_EQ(ListDir(netmail).size(), 3u);
  EXPECT_TRUE(HasLine(LogNow(), "Unable to sync the outbound to the disk: " +
                                     std::string(std::strerror(EIO)) +
                                     ". Routed messages are kept in their base."));
}

// A run killed inside a batch: its sources are all still there and their
// messages in the packet. The next run's recovery deletes every one of
// them, so none is routed twice.
TEST_F(SyncOutboundTest, ARunStoppedInsideABatchSendsEachMessageOnce) {
  const int n = 5;
  WriteMessages(n);
  Cfg.SyncOutbound = true;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Outbound out;
    RouteEach(out);
    _exit(0);  // no destructor runs, as under a kill
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_EQ(ListDir(netmail).size(), static_cast<std::size_t>(n));
  ASSERT_EQ(TimesInPacket(n), std::vector<int>(n, 1));

  RecoverOutbound();
  RecoverRouteJournals(state_dir.path());
  EXPECT_TRUE(ListDir(netmail).empty());
  EXPECT_EQ(TimesInPacket(n), std::vector<int>(n, 1));
  EXPECT_EQ(Tree(), Files{"outbound/139c0002.out"});
  EXPECT_TRUE(ListDir(state_dir.path()).empty() ||
              ListDir(state_dir.path()) == Files{"velkor.stat"})
      << ::testing::PrintToString(ListDir(state_dir.path()));
}

}  // namespace
