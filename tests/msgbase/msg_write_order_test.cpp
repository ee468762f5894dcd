// The write orders of the *.MSG base, proven at every write: a new message
// (and a raw copy) is written under a temporary name and linked to its
// number, a rewrite is written under a temporary name and renamed over the
// message. Stopped after each write in turn, the directory holds the old or
// the new messages, every numbered file reads whole, and the next write
// succeeds.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "msgbase/msg_as_msg.h"
#include "run/log_stream.h"
#include "run/run_state.h"
#include "support/faulty_file_system.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

cMSG Msg(const std::string& subject, std::size_t body = 20) {
  cMSG m;
  m.SetFromName("From");
  m.SetToName("To");
  m.SetSubject(subject);
  m.fromAddr = FtnAddr::FromText("2:5020/1");
  m.toAddr = FtnAddr::FromText("2:5020/2");
  m.SetBody(std::string(body, 'x') + "\r");
  return m;
}

// "number:subject" of every message, read through a fresh base; a numbered
// file that does not read is a failure.
std::vector<std::string> Messages(const std::string& dir) {
  std::vector<std::string> out;
  MSGASMSG base;
  EXPECT_EQ(base.Set(dir, ForScan), 1);
  for (WalkResult step = base.Rewind(); step == WalkResult::AtMessage; step = base.Next()) {
    cMSG m;
    EXPECT_EQ(base.ReadMsg(m), ReadResult::Read) << base.MsgName();
    out.push_back(std::to_string(base.Current()) + ":" + m.Subject());
  }
  return out;
}

struct Case {
  const char* name;
  // Runs the operation on a base over fs, standing on message 2.
  std::function<int(MSGASMSG&)> op;
};

class MsgWriteOrderTest : public testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }

  // A directory with messages 1 and 2.
  std::string Build(const std::string& name) {
    const std::string dir = tmp_ / name;
    std::filesystem::create_directories(dir);
    MSGASMSG base;
    EXPECT_EQ(base.Set(dir, ForWrite), 1);
    base.Rewind();
    for (const char* subject : {"one", "two"}) {
      cMSG m = Msg(subject);
      EXPECT_EQ(base.WriteNewMsg(m), 1);
    }
    return dir;
  }

  int Run(const Case& c, const std::string& dir, platform::FileSystem& fs) {
    MSGASMSG base(fs);
    EXPECT_EQ(base.Set(dir, ForScan), 1);
    EXPECT_EQ(base.Rewind(), WalkResult::AtMessage);
    EXPECT_EQ(base.Next(), WalkResult::AtMessage);
    return c.op(base);
  }

  TempDir tmp_;
  LogCapture log_;
};

std::vector<Case> Cases() {
  return {
      {"create", [](MSGASMSG& b) {
         cMSG m = Msg("new");
         return b.WriteNewMsg(m);
       }},
      {"raw copy", [](MSGASMSG& b) {
         std::unique_ptr<RawMsg> two = b.ReadRawMsg();
         if (!two) return 0;
         return b.WriteRawMsg(*two);
       }},
      {"rewrite", [](MSGASMSG& b) {
         cMSG m = Msg("two, rewritten", 500);
         return b.RewriteMsg(m);
       }},
      {"delete", [](MSGASMSG& b) { return b.DeleteMsg(); }},
  };
}

TEST_F(MsgWriteOrderTest, EveryStopLeavesTheOldOrTheNewMessagesAndTheNextWriteSucceeds) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string whole = Build(std::string(c.name) + "-whole");
    const auto before = Messages(whole);
    FaultyFileSystem counting;
    ASSERT_EQ(Run(c, whole, counting), 1);
    const auto after = Messages(whole);
    ASSERT_NE(before, after);
    for (int n = 0; n < counting.Writes(); ++n) {
      SCOPED_TRACE("stopped at write " + std::to_string(n));
      const std::string dir = Build(std::string(c.name) + "-" + std::to_string(n));
      FaultyFileSystem stop;
      stop.FailWrite(n);
      const int result = Run(c, dir, stop);
      const auto now = Messages(dir);
      if (result == 1)
        EXPECT_EQ(now, after) << stop.JournalText();
      else
        EXPECT_TRUE(now == before || now == after) << stop.JournalText();
      // The next message is written and read back.
      MSGASMSG base;
      ASSERT_EQ(base.Set(dir, ForWrite), 1);
      base.Rewind();
      cMSG next = Msg("next");
      ASSERT_EQ(base.WriteNewMsg(next), 1);
      auto expected = now;
      expected.push_back(std::to_string(base.LastWrittenNumber()) + ":next");
      EXPECT_EQ(Messages(dir), expected);
    }
  }
}

// Where the file system cannot link, the number is created exclusively and
// written, and a number another program took meanwhile is passed over.
TEST_F(MsgWriteOrderTest, WithoutLinksTheNumberIsCreatedAndWritten) {
  for (int error : {EPERM, EEXIST}) {
    SCOPED_TRACE(error);
    const std::string dir = Build(std::to_string(error));
    FaultyFileSystem fs;
    fs.FailWrite(3, FaultyFileSystem::After::GoOn, error);  // remove, create, write, link
    MSGASMSG base(fs);
    ASSERT_EQ(base.Set(dir, ForWrite), 1);
    base.Rewind();
    cMSG m = Msg("new");
    ASSERT_EQ(base.WriteNewMsg(m), 1) << fs.JournalText();
    EXPECT_EQ(fs.Journal()[3].rfind("link ", 0), 0u) << fs.JournalText();
    EXPECT_EQ(Messages(dir), (std::vector<std::string>{
                                 "1:one", "2:two", error == EEXIST ? "4:new" : "3:new"}));
    EXPECT_EQ(ListDir(dir).size(), 3u) << "no temporary file stays";
  }
}

}  // namespace
