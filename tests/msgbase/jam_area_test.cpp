// The JAM engine on areas written byte by byte (tests/support/area_bytes.h):
// what a write keeps of other programs' fields, the count of live
// messages, numbers near the top of the 32-bit range, the walk over long
// gaps, the damage named in words and two runs creating one area.
#include "msgbase/jam/jam_area.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "msgbase/squish/squish_area.h"
#include "platform/data_file.h"
#include "platform/file_system_seam.h"
#include "support/area_bytes.h"
#include "support/file_util.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"
#include "short_lock_wait.h"

namespace {

using area::Code;
using area_bytes::Get32;
using area_bytes::JamFixture;
using area_bytes::JamMsg;
using jam::JamArea;

area::Message NewMessage(const std::string& subject) {
  area::Message m;
  m.header.from = "Velkor";
  m.header.to = "Sysop";
  m.header.subject = subject;
  m.control = "\x01MSGID: 2:5020/1 1";
  m.text = "Body\r";
  return m;
}

class JamAreaTest : public ShortLockWaitTest {
 protected:
  std::string Path() const { return tmp_ / "area"; }
  std::unique_ptr<JamArea> Open(jam::WriteMemo* memo = nullptr) {
    std::unique_ptr<JamArea> a;
    std::string problem;
    EXPECT_EQ(JamArea::Open(Path(), false, &a, platform::RealFileSystem(), &problem), Code::None)
        << problem;
    if (a && memo) a->KeepWritesIn(memo);
    return a;
  }
  std::string Jhr() const { return ReadFile(Path() + ".jhr"); }
  std::uint32_t ActiveMsgs() const { return Get32(Jhr(), 12); }
  std::uint32_t ModCounter() const { return Get32(Jhr(), 8); }
  TempDir tmp_;
};

// Append, replace and kill change ModCounter and ActiveMsgs only: the
// signature, the creation date, the password, BaseMsgNum, highwater (199
// in a real area) and the reserved space stay byte for byte.
TEST_F(JamAreaTest, WritesKeepEveryAreaHeaderFieldTheyDoNotOwn) {
  JamFixture f;
  f.highwater = 199;
  f.modCounter = 7;
  f.msgs = {JamMsg{}, JamMsg{}};
  area_bytes::JamFiles files = area_bytes::JamBytes(f);
  for (std::size_t i = 28; i < 1024; ++i) files.jhr[i] = static_cast<char>(i * 7);
  files.jhr.replace(16, 4, area_bytes::U32(0x12345678));  // a password CRC
  area_bytes::WriteJam(Path(), files);
  const std::string before = Jhr().substr(0, 1024);

  auto a = Open();
  ASSERT_EQ(a->Write(0, 0, NewMessage("new")), Code::None);
  ASSERT_EQ(a->Write(1, 0, NewMessage("replaced")), Code::None);
  std::uint32_t killed = 0;
  ASSERT_EQ(a->Kill(2, 0, &killed), Code::None);

  const std::string after = Jhr().substr(0, 1024);
  EXPECT_EQ(after.substr(0, 8), before.substr(0, 8));
  EXPECT_EQ(after.substr(16), before.substr(16));
  EXPECT_EQ(Get32(after, 24), 199u);
  EXPECT_EQ(Get32(after, 8), 10u) << "one more per write";
  EXPECT_EQ(Get32(after, 12), 2u) << "two live messages were, one added, one killed";
}

// A killed or moved header keeps everything but its attribute and text
// length; a replaced message keeps the fields its text does not decide.
TEST_F(JamAreaTest, RewrittenAndKilledHeadersKeepTheFieldsOfTheirWriter) {
  JamFixture f;
  f.msgs = {JamMsg{}, JamMsg{}};
  f.msgs[0].attribute = 0x00000004 | 0x00000800 | 0x02000000;  // PRIVATE, GATE, TYPENET
  area_bytes::JamFiles files = area_bytes::JamBytes(f);
  // TimesRead 5, ReservedWord 0x0102, DateReceived, Attribute2, Cost of
  // both headers, as a reader and a tosser left them.
  std::vector<std::uint32_t> offsets = {Get32(files.jdx, 4), Get32(files.jdx, 12)};
  for (std::uint32_t o : offsets) {
    files.jhr.replace(o + 6, 2, area_bytes::U16(0x0102));
    files.jhr.replace(o + 12, 4, area_bytes::U32(5));
    files.jhr.replace(o + 40, 4, area_bytes::U32(0x65001234));
    files.jhr.replace(o + 56, 4, area_bytes::U32(0x800));
    files.jhr.replace(o + 72, 4, area_bytes::U32(42));
  }
  area_bytes::WriteJam(Path(), files);

  auto a = Open();
  ASSERT_EQ(a->Write(1, 0, NewMessage("replaced")), Code::None);
  std::uint32_t killed = 0;
  ASSERT_EQ(a->Kill(2, 0, &killed), Code::None);
  const std::string jhr = Jhr();
  for (std::uint32_t o : offsets) {
    SCOPED_TRACE(o);
    const std::string old = files.jhr.substr(o, 76), now = jhr.substr(o, 76);
    EXPECT_EQ(now.substr(0, 52), old.substr(0, 52));
    EXPECT_EQ(Get32(now, 52), Get32(old, 52) | 0x80000000u);
    EXPECT_EQ(now.substr(56, 8), old.substr(56, 8));
    EXPECT_EQ(Get32(now, 64), 0u);
    EXPECT_EQ(now.substr(68), old.substr(68));
  }
  const std::uint32_t moved = Get32(ReadFile(Path() + ".jdx"), 4);
  const std::string h = jhr.substr(moved, 76);
  EXPECT_EQ(Get32(h, 12), 5u) << "TimesRead";
  EXPECT_EQ(Get32(h, 40), 0x65001234u) << "DateReceived";
  EXPECT_EQ(Get32(h, 56), 0x800u) << "Attribute2";
  EXPECT_EQ(Get32(h, 72), 42u) << "Cost";
  EXPECT_EQ(Get32(h, 52) & (0x800 | 0x02000000), 0x800u | 0x02000000u) << "GATE, TYPENET";
  area::Message m;
  ASSERT_EQ(a->Read(1, &m), Code::None);
  EXPECT_EQ(m.header.subject, "replaced");
}

// A wrong ActiveMsgs (a kill stopped between index and area header, or a
// tosser's garbage) is counted again on the next write and stored right.
TEST_F(JamAreaTest, AWrongActiveMsgsIsCountedAgainOnTheNextWrite) {
  const struct {
    const char* what;
    std::int64_t stored;
    std::vector<bool> deleted;
  } cases[] = {
      {"one too high after a stopped kill", 3, {false, true, false}},
      {"zero", 0, {false, false, false}},
      {"garbage", 0xFEFEFE82, {true, false, false}},
      {"right", 2, {false, false, true}},
  };
  const struct {
    const char* what;
    int change;  // what the write does to the count
  } writes[] = {{"append", 1}, {"replace", 0}, {"kill", -1}};
  for (const auto& c : cases) {
    for (const auto& w : writes) {
      SCOPED_TRACE(std::string(c.what) + ", " + w.what);
      JamFixture f;
      f.activeMsgs = c.stored;
      int live = 0;
      for (bool d : c.deleted) {
        JamMsg m;
        m.deleted = d;
        f.msgs.push_back(m);
        if (!d) ++live;
      }
      area_bytes::WriteJam(Path(), area_bytes::JamBytes(f));
      auto a = Open();
      // The first live message is replaced or killed.
      const std::uint32_t first = c.deleted[0] ? 2 : 1;
      std::uint32_t killed = 0;
      const Code result = w.change > 0    ? a->Write(0, 0, NewMessage("new"))
                          : w.change == 0 ? a->Write(first, 0, NewMessage("new"))
                                          : a->Kill(first, 0, &killed);
      ASSERT_EQ(result, Code::None) << a->Problem();
      EXPECT_EQ(ActiveMsgs(), static_cast<std::uint32_t>(live + w.change));
    }
  }
}

// Once this program's write left the counters, its next write trusts them
// as long as nobody else wrote; another writer's change is counted again.
TEST_F(JamAreaTest, CountersLeftByTheLastWriteAreTrustedUntilAnotherProgramWrites) {
  JamFixture f;
  f.msgs = {JamMsg{}, JamMsg{}};
  area_bytes::WriteJam(Path(), area_bytes::JamBytes(f));
  jam::WriteMemo memo;
  ASSERT_EQ(Open(&memo)->Write(0, 0, NewMessage("a")), Code::None);
  EXPECT_TRUE(memo.valid);
  EXPECT_EQ(memo.activeMsgs, 3u);
  // Another program kills message 1 the way the library does, ModCounter
  // and ActiveMsgs with it.
  std::string jhr = Jhr();
  std::string jdx = ReadFile(Path() + ".jdx");
  const std::uint32_t hdr = Get32(jdx, 4);
  jhr.replace(hdr + 52, 4, area_bytes::U32(Get32(jhr, hdr + 52) | 0x80000000u));
  jhr.replace(8, 8, area_bytes::U32(ModCounter() + 1) + area_bytes::U32(2));
  jdx.replace(0, 8, area_bytes::U32(0xFFFFFFFFu) + area_bytes::U32(0xFFFFFFFFu));
  WriteFile(Path() + ".jhr", jhr);
  WriteFile(Path() + ".jdx", jdx);
  ASSERT_EQ(Open(&memo)->Write(0, 0, NewMessage("b")), Code::None);
  EXPECT_EQ(ActiveMsgs(), 3u);
  EXPECT_EQ(memo.activeMsgs, 3u);
}

// BaseMsgNum 0xFFFFFFFE with six records: the first two have numbers, the
// other four would wrap; they are named as a problem, the two are read.
TEST_F(JamAreaTest, RecordsPastTheLastNumberAreNamedAndTheOthersRead) {
  const JamFixture f = area_bytes::NumberedFrom(0xFFFFFFFEu, 6);
  area_bytes::WriteJam(Path(), area_bytes::JamBytes(f));
  auto a = Open();
  EXPECT_EQ(a->HighMsg(), 0xFFFFFFFFu);
  const std::string problem = a->NumberingProblem();
  EXPECT_NE(problem.find("4 of the 6 records of " + Path() +
                         ".jdx lie past message number "
                         "4294967295 (BaseMsgNum 4294967294 in " +
                         Path() + ".jhr)"),
            std::string::npos)
      << problem;
  std::vector<std::string> subjects;
  std::uint32_t n = 0;
  for (std::uint64_t from = 1; from <= a->HighMsg(); from = std::uint64_t{n} + 1) {
    if (a->FindPresent(static_cast<std::uint32_t>(from), a->HighMsg(), nullptr, &n) != Code::None)
      break;
    area::Message m;
    ASSERT_EQ(a->Read(n, &m), Code::None);
    subjects.push_back(m.header.subject);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"m0", "m1"}));
  // An append has no number left to give.
  EXPECT_EQ(a->Write(0, 0, NewMessage("x")), Code::Limit);
  EXPECT_NE(a->Problem().find("would pass 4294967295"), std::string::npos) << a->Problem();

  JamFixture fine;
  fine.msgs = {JamMsg{}};
  area_bytes::WriteJam(Path(), area_bytes::JamBytes(fine));
  EXPECT_EQ(Open()->NumberingProblem(), "");
}

// The walk crosses the stored records, not the numbers: a message behind
// BaseMsgNum 0x80000000, or behind thousands of deleted records, is found
// a block of records at a time with a stop check before each block, and a
// stop ends the walk inside.
TEST_F(JamAreaTest, TheWalkCrossesRecordsNotNumbersAndStopsInside) {
  const struct {
    const char* what;
    std::uint32_t base;
    int deleted;  // deleted records before the one message
  } cases[] = {{"large BaseMsgNum", 0x80000000u, 0}, {"many deleted records", 1, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JamFixture f;
    f.baseMsgNum = c.base;
    for (int i = 0; i < c.deleted; ++i) {
      JamMsg m;
      m.deleted = true;
      f.msgs.push_back(m);
    }
    f.msgs.push_back(JamMsg{});
    area_bytes::WriteJam(Path(), area_bytes::JamBytes(f));
    auto a = Open();
    const std::uint32_t expected = c.base + static_cast<std::uint32_t>(c.deleted);
    ASSERT_EQ(a->HighMsg(), expected);
    int checks = 0;
    std::uint32_t found = 0;
    ASSERT_EQ(a->FindPresent(
                  1, a->HighMsg(), [&] { return ++checks < 0; }, &found),
              Code::None);
    EXPECT_EQ(found, expected);
    EXPECT_LE(checks, c.deleted + 1);
    EXPECT_EQ(a->FindPresent(expected + 1, a->HighMsg(), nullptr, &found), Code::NoEntry);
    // A stop asked for after the first record ends the walk there.
    checks = 0;
    const Code stopped = a->FindPresent(
        1, a->HighMsg(), [&] { return ++checks > 1; }, &found);
    if (c.deleted > 0) {
      EXPECT_EQ(stopped, Code::NoEntry);
      EXPECT_EQ(checks, 2);
    }
  }
}

// Every damage a read or an open meets is named with its file.
TEST_F(JamAreaTest, DamageIsNamedWithItsFile) {
  JamFixture f;
  f.msgs = {JamMsg{}, JamMsg{}, JamMsg{}};
  const area_bytes::JamFiles good = area_bytes::JamBytes(f);
  const std::string jhr = Path() + ".jhr", jdt = Path() + ".jdt";
  const std::uint32_t second = Get32(good.jdx, 12);
  const struct {
    const char* what;
    std::function<void(area_bytes::JamFiles&)> damage;
    Code code;
    std::string problem;
  } reads[] = {
      {"text cut short", [](area_bytes::JamFiles& x) { x.jdt.resize(x.jdt.size() - 3); },
       Code::BadFile,
       "the text of message 3 (14 bytes at offset 28) runs past the end of " + jdt + " (39 bytes)"},
      {"header signature", [&](area_bytes::JamFiles& x) { x.jhr[second] = 'X'; }, Code::BadFile,
       "no message header (JAM signature) at offset " + std::to_string(second) + " of " + jhr +
           " for message 2"},
      {"index past the end",
       [](area_bytes::JamFiles& x) { x.jdx.replace(12, 4, area_bytes::U32(999999)); },
       Code::BadFile,
       "the index record of message 2 points to offset 999999, past the end of " + jhr},
      {"subfields past the end", [](area_bytes::JamFiles& x) { x.jhr.resize(x.jhr.size() - 5); },
       Code::BadFile, "the subfields of message 3 ("},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(c.what);
    area_bytes::JamFiles files = good;
    c.damage(files);
    area_bytes::WriteJam(Path(), files);
    auto a = Open();
    area::Message m;
    const std::uint32_t n = c.problem.find("message 2") != std::string::npos ? 2 : 3;
    EXPECT_EQ(a->Read(n, &m), c.code);
    EXPECT_NE(a->Problem().find(c.problem), std::string::npos) << a->Problem();
  }
  const struct {
    const char* what;
    std::string jhr_bytes;
    std::string problem;
  } opens[] = {
      {"empty .jhr", "", jhr + " holds no area header (0 bytes)"},
      {"signature", "JAX" + good.jhr.substr(3), jhr + " does not begin with the JAM signature"},
  };
  for (const auto& c : opens) {
    SCOPED_TRACE(c.what);
    area_bytes::WriteJam(Path(), good);
    WriteFile(jhr, c.jhr_bytes);
    std::unique_ptr<JamArea> a;
    std::string problem;
    EXPECT_EQ(JamArea::Open(Path(), true, &a, platform::RealFileSystem(), &problem), Code::BadFile);
    EXPECT_EQ(problem, c.problem);
    EXPECT_EQ(ReadFile(jhr), c.jhr_bytes) << "a damaged area is not made anew";
  }
}

// A write that finds the lock taken names the file and the wait.
TEST_F(JamAreaTest, ALockHeldPastTheWaitIsNamed) {
  JamFixture f;
  f.msgs = {JamMsg{}};
  area_bytes::WriteJam(Path(), area_bytes::JamBytes(f));
  ByteZeroLockHolder holder(Path() + ".jhr");
  ASSERT_TRUE(holder.Holding());
  auto a = Open();
  EXPECT_EQ(a->Write(0, 0, NewMessage("x")), Code::Share);
  EXPECT_EQ(a->Problem(),
            "another program held the lock on " + Path() + ".jhr past the wait of 300 ms");
}

// Processes creating the same missing area at the same moment all open one
// area, whose header is whole; a half area is never completed.
TEST_F(JamAreaTest, RunsCreatingOneAreaAtOnceAllOpenIt) {
  for (int round = 0; round < 10; ++round) {
    for (const char* kind : {"jam", "squish"}) {
      SCOPED_TRACE(std::string(kind) + " round " + std::to_string(round));
      const std::string path = tmp_ / (std::string(kind) + std::to_string(round)) + "/area";
      int go[2];
      ASSERT_EQ(pipe(go), 0);
      std::vector<pid_t> children;
      for (int i = 0; i < 4; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
          close(go[1]);
          char c;
          (void)!read(go[0], &c, 1);
          std::string problem;
          Code code;
          if (kind[0] == 'j') {
            std::unique_ptr<JamArea> a;
            code = JamArea::Open(path, true, &a, platform::RealFileSystem(), &problem);
          } else {
            std::unique_ptr<squish::SquishArea> a;
            code = squish::SquishArea::Open(path, true, &a, platform::RealFileSystem(), &problem);
          }
          _exit(code == Code::None ? 0 : 1);
        }
        children.push_back(pid);
      }
      close(go[0]);
      close(go[1]);  // all start at once
      for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      if (kind[0] == 'j') {
        EXPECT_EQ(ReadFile(path + ".jhr").size(), 1024u);
        EXPECT_EQ(ReadFile(path + ".jhr").substr(0, 4), std::string("JAM", 4));
      } else {
        EXPECT_EQ(ReadFile(path + ".sqd").size(), 256u);
      }
      EXPECT_EQ(ListDir(tmp_ / (std::string(kind) + std::to_string(round))).size(),
                kind[0] == 'j' ? 3u : 2u)
          << "no temporary file is left";
    }
  }
  // Half an area: a .jhr without its index is not completed.
  WriteFile(Path() + ".jhr", area_bytes::JamAreaHeader(JamFixture{}, 0));
  WriteFile(Path() + ".jdt", "");
  std::unique_ptr<JamArea> a;
  std::string problem;
  EXPECT_EQ(JamArea::Open(Path(), true, &a, platform::RealFileSystem(), &problem), Code::BadFile);
  EXPECT_FALSE(Exists(Path() + ".jdx"));
  EXPECT_NE(problem.find("is missing while " + Path() + ".jhr exists"), std::string::npos)
      << problem;
}

}  // namespace
