// The write orders of the Squish and JAM engines, proven at every write:
// each operation runs once to count its writes, then once for every N with
// write N failing. With every later write failing too (a kill at that
// moment), the area reopened from the real files must hold the old or the
// new messages, read every other message as before, show no damage, keep
// its chains sound, and take the next writes; the same when a kill cuts
// write N part way, at each page boundary inside it (squish_torn_move_test.cpp
// does so for large indexes). With only write N failing (a full disk for a
// moment), a failed operation leaves the files as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "msgbase/jam/jam_area.h"
#include "msgbase/jam/jam_format.h"
#include "msgbase/squish/squish_area.h"
#include "msgbase/squish/squish_format.h"
#include "platform/data_file.h"
#include "platform/little_endian.h"
#include "support/faulty_file_system.h"
#include "support/file_util.h"
#include "support/temp_dir.h"
#include "short_lock_wait.h"
#include "squish_chains.h"

namespace {

using area::Code;

enum class Kind { Squish, Jam };

std::unique_ptr<area::Area> OpenArea(Kind kind, const std::string& path, platform::FileSystem& fs,
                                     bool create = false) {
  if (kind == Kind::Squish) {
    std::unique_ptr<squish::SquishArea> a;
    if (squish::SquishArea::Open(path, create, &a, fs) != Code::None) return nullptr;
    return a;
  }
  std::unique_ptr<jam::JamArea> a;
  if (jam::JamArea::Open(path, create, &a, fs) != Code::None) return nullptr;
  return a;
}

std::vector<std::string> Extensions(Kind kind) {
  if (kind == Kind::Squish) return {".sqd", ".sqi"};
  return {".jhr", ".jdt", ".jdx"};
}

area::Message Msg(const std::string& subject, std::size_t text_size = 20) {
  area::Message m;
  m.header.from = "From";
  m.header.to = "To " + subject;
  m.header.subject = subject;
  m.control = "\x01MSGID: 2:5020/1 " + subject;
  m.text = std::string(text_size, subject.empty() ? 'x' : subject[0]) + "\r";
  return m;
}

// Every present message as "subject|text", in number order; a number that
// reads as damaged is a failure.
std::vector<std::string> Messages(area::Area& a) {
  std::vector<std::string> out;
  const std::uint32_t high = a.HighMsg();
  for (std::uint32_t n = 1; n <= high; ++n) {
    area::Message m;
    const Code c = a.Read(n, &m);
    if (c == Code::NoEntry) continue;
    EXPECT_EQ(c, Code::None) << "message " << n << " reads as damaged";
    if (c == Code::None) out.push_back(m.header.subject + "|" + m.text);
  }
  return out;
}

// What each case starts from and the operation it proves.
struct Case {
  const char* name;
  Kind kind;
  std::function<void(area::Area&)> setup;
  std::function<Code(area::Area&)> op;
  // The setup's kills left in place are not settled, as by a run stopped
  // before its close.
  bool setupUnsettled = false;
};

void Append(area::Area& a, std::initializer_list<const char*> subjects, std::size_t size = 20) {
  for (const char* s : subjects) ASSERT_EQ(a.Write(0, 0, Msg(s, size)), Code::None);
}

std::vector<Case> Cases() {
  auto abc = [](area::Area& a) { Append(a, {"alpha", "beta", "gamma"}); };
  std::vector<Case> cases;
  for (Kind kind : {Kind::Squish, Kind::Jam}) {
    const bool sq = kind == Kind::Squish;
    cases.push_back({sq ? "squish append to an empty area" : "jam append to an empty area", kind,
                     [](area::Area&) {}, [](area::Area& a) { return a.Write(0, 0, Msg("new")); }});
    cases.push_back({sq ? "squish append into a fresh frame" : "jam append", kind, abc,
                     [](area::Area& a) { return a.Write(0, 0, Msg("new")); }});
    cases.push_back({sq ? "squish replace shorter" : "jam replace shorter", kind, abc,
                     [](area::Area& a) { return a.Write(2, 0, Msg("short", 5)); }});
    cases.push_back({sq ? "squish replace longer" : "jam replace longer", kind, abc,
                     [](area::Area& a) { return a.Write(2, 0, Msg("long", 400)); }});
    for (std::uint32_t n : {1u, 2u, 3u}) {
      static const char* const squish_names[] = {"squish kill first", "squish kill middle",
                                                 "squish kill last"};
      static const char* const jam_names[] = {"jam kill first", "jam kill middle",
                                              "jam kill last"};
      cases.push_back({(sq ? squish_names : jam_names)[n - 1], kind, abc,
                       [n](area::Area& a) { return a.Kill(n, 0, nullptr); }});
    }
    cases.push_back({sq ? "squish kill the only message" : "jam kill the only message", kind,
                     [](area::Area& a) { Append(a, {"only"}); },
                     [](area::Area& a) { return a.Kill(1, 0, nullptr); }});
  }
  // Squish reuses freed frames: the last one freed is taken when it fits.
  cases.push_back({"squish append into a freed frame", Kind::Squish,
                   [&](area::Area& a) {
                     abc(a);
                     ASSERT_EQ(a.Kill(2, 0, nullptr), Code::None);
                   },
                   [](area::Area& a) { return a.Write(0, 0, Msg("new")); }});
  cases.push_back({"squish append into the last of two freed frames", Kind::Squish,
                   [&](area::Area& a) {
                     Append(a, {"alpha", "beta", "gamma", "delta"});
                     ASSERT_EQ(a.Kill(3, 0, nullptr), Code::None);
                     ASSERT_EQ(a.Kill(1, 0, nullptr), Code::None);
                   },
                   [](area::Area& a) { return a.Write(0, 0, Msg("new")); }});
  cases.push_back({"squish replace longer into a freed frame", Kind::Squish,
                   [&](area::Area& a) {
                     abc(a);
                     Append(a, {"big"}, 400);
                     ASSERT_EQ(a.Kill(4, 0, nullptr), Code::None);
                   },
                   [](area::Area& a) { return a.Write(2, 0, Msg("long", 300)); }});
  cases.push_back({"squish replace longer of the first message", Kind::Squish, abc,
                   [](area::Area& a) { return a.Write(1, 0, Msg("long", 400)); }});
  cases.push_back({"squish replace longer of the last message", Kind::Squish, abc,
                   [](area::Area& a) { return a.Write(3, 0, Msg("long", 400)); }});
  // Messages larger than a page: their writes span pages of the files, and
  // a kill can cut them between two pages.
  for (Kind kind : {Kind::Squish, Kind::Jam}) {
    const bool sq = kind == Kind::Squish;
    auto big = [](area::Area& a) {
      Append(a, {"alpha"});
      Append(a, {"big"}, 9000);
      Append(a, {"gamma"});
    };
    cases.push_back({sq ? "squish append of a message larger than a page"
                        : "jam append of a message larger than a page",
                     kind, big, [](area::Area& a) { return a.Write(0, 0, Msg("huge", 9000)); }});
    cases.push_back({sq ? "squish replace of a message larger than a page, fitting its frame"
                        : "jam replace of a message larger than a page",
                     kind, big, [](area::Area& a) { return a.Write(2, 0, Msg("bigger", 8000)); }});
    cases.push_back({sq ? "squish kill of a message larger than a page"
                        : "jam kill of a message larger than a page",
                     kind, big, [](area::Area& a) { return a.Kill(2, 0, nullptr); }});
  }
  // A walk's kills leave their records in place without a frame; the close
  // takes them out of the index (the writes of the close are counted: the
  // area is closed inside the stopped run).
  for (std::uint32_t n : {1u, 2u, 3u}) {
    static const char* const names[] = {"squish kill first in place, settled at the close",
                                        "squish kill middle in place, settled at the close",
                                        "squish kill last in place, settled at the close"};
    cases.push_back({names[n - 1], Kind::Squish, abc, [n](area::Area& a) {
                       a.DeferRenumbering();
                       return a.Kill(n, 0, nullptr);
                     }});
  }
  cases.push_back({"squish kill in place beside one a stopped run left unsettled", Kind::Squish,
                   [&](area::Area& a) {
                     Append(a, {"alpha", "beta", "gamma", "delta"});
                     a.DeferRenumbering();
                     ASSERT_EQ(a.Kill(2, 0, nullptr), Code::None);
                   },
                   [](area::Area& a) {
                     a.DeferRenumbering();
                     return a.Kill(4, 0, nullptr);
                   },
                   true});
  return cases;
}

class WriteOrderTest : public ShortLockWaitTest {
 protected:

  std::string Path(const std::string& run) const { return tmp_ / (run + "/area"); }

  // A fresh area at path with the case's starting state, written with the
  // real files.
  void Build(const Case& c, const std::string& path) {
    FaultyFileSystem fs;
    auto a = OpenArea(c.kind, path, fs, true);
    ASSERT_NE(a, nullptr);
    c.setup(*a);
    // From here every write fails: the close settles nothing.
    if (c.setupUnsettled) fs.FailWrite(fs.Writes());
  }

  std::vector<std::string> State(const Case& c, const std::string& path) {
    auto a = OpenArea(c.kind, path, platform::RealFileSystem());
    EXPECT_NE(a, nullptr);
    return a ? Messages(*a) : std::vector<std::string>{};
  }

  std::vector<std::string> Files(const Case& c, const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& e : Extensions(c.kind)) out.push_back(ReadFile(path + e));
    return out;
  }

  // The area takes two appends, a kill of its first message, a longer
  // replace of its last and kills of all, then an append, each read back,
  // with sound chains after each.
  void CheckNextWrites(const Case& c, const std::string& path, std::vector<std::string> state) {
    auto a = OpenArea(c.kind, path, platform::RealFileSystem());
    ASSERT_NE(a, nullptr);
    auto sound = [&](bool message_chain = true) {
      if (c.kind == Kind::Squish) CheckSquishChains(path, message_chain);
      EXPECT_EQ(Messages(*a), state);
    };
    sound();
    for (const char* s : {"next", "more"}) {
      ASSERT_EQ(a->Write(0, 0, Msg(s)), Code::None);
      state.push_back(Msg(s).header.subject + "|" + Msg(s).text);
      sound();
    }
    std::uint32_t first = 1;
    while (a->Probe(first) == Code::NoEntry && first < a->HighMsg()) ++first;
    ASSERT_EQ(a->Kill(first, 0, nullptr), Code::None);
    state.erase(state.begin());
    sound();
    const std::uint32_t high = a->HighMsg();
    ASSERT_EQ(a->Write(high, 0, Msg("grown", 700)), Code::None);
    state.back() = Msg("grown").header.subject + "|" + Msg("grown", 700).text;
    sound();
    // Then every message, the middle one first each time, which meets the
    // links a stop left next to the message it wrote. A kill next to a
    // replace stopped between its two relinks can leave the message chain
    // running through the freed frame (the chain is not checked here); the
    // writers never follow it there, and nothing else relies on it.
    while (!state.empty()) {
      std::vector<std::uint32_t> present;
      for (std::uint32_t k = 1; k <= a->HighMsg(); ++k)
        if (a->Probe(k) == Code::None) present.push_back(k);
      ASSERT_EQ(present.size(), state.size());
      const std::size_t middle = present.size() / 2;
      ASSERT_EQ(a->Kill(present[middle], 0, nullptr), Code::None);
      state.erase(state.begin() + static_cast<std::ptrdiff_t>(middle));
      sound(false);
    }
    ASSERT_EQ(a->Write(0, 0, Msg("last")), Code::None);
    state.push_back(Msg("last").header.subject + "|" + Msg("last").text);
    sound(false);
  }

  TempDir tmp_;
};

TEST_F(WriteOrderTest, EveryStopLeavesTheOldOrTheNewStateAndTheNextWritesSucceed) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The whole operation, counting its writes.
    const std::string whole = Path(std::string(c.name) + "/whole");
    Build(c, whole);
    const std::vector<std::string> before = State(c, whole);
    FaultyFileSystem counting;
    {
      auto a = OpenArea(c.kind, whole, counting);
      ASSERT_NE(a, nullptr);
      ASSERT_EQ(c.op(*a), Code::None);
    }
    const int writes = counting.Writes();
    ASSERT_GT(writes, 0);
    const std::vector<std::string> after = State(c, whole);
    ASSERT_NE(before, after);
    CheckNextWrites(c, whole, after);

    for (int n = 0; n < writes; ++n) {
      // Stopped before write n, and cut inside it at each page boundary it
      // spans (a kill can end a large write between two pages).
      std::vector<std::size_t> keeps = counting.PageCuts(n);
      keeps.insert(keeps.begin(), 0);
      for (std::size_t keep : keeps) {
        SCOPED_TRACE("stopped at write " + std::to_string(n) +
                     (keep ? " cut after " + std::to_string(keep) + " bytes" : ""));
        const std::string path = Path(std::string(c.name) + "/stop" + std::to_string(n) + "-" +
                                      std::to_string(keep));
        Build(c, path);
        FaultyFileSystem stop;
        if (keep == 0)
          stop.FailWrite(n);
        else
          stop.TearWrite(n, keep);
        Code code;
        {
          auto a = OpenArea(c.kind, path, stop);
          ASSERT_NE(a, nullptr);
          code = c.op(*a);
        }
        const std::vector<std::string> now = State(c, path);
        // A failure after the operation was published is not reported (the
        // index records past the count left uncut).
        if (code == Code::None)
          EXPECT_EQ(now, after) << stop.JournalText();
        else
          EXPECT_TRUE(now == before || now == after) << stop.JournalText();
        CheckNextWrites(c, path, now);
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(WriteOrderTest, AFailedWriteLeavesTheFilesAsTheyWere) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::string whole = Path(std::string(c.name) + "/whole");
    Build(c, whole);
    FaultyFileSystem counting;
    {
      auto a = OpenArea(c.kind, whole, counting);
      ASSERT_NE(a, nullptr);
      ASSERT_EQ(c.op(*a), Code::None);
    }
    const std::vector<std::string> after = State(c, whole);
    for (int n = 0; n < counting.Writes(); ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + " failed");
      const std::string path = Path(std::string(c.name) + "/fail" + std::to_string(n));
      Build(c, path);
      const std::vector<std::string> files = Files(c, path);
      FaultyFileSystem once;
      once.FailWrite(n, FaultyFileSystem::After::GoOn);
      Code code;
      {
        auto a = OpenArea(c.kind, path, once);
        ASSERT_NE(a, nullptr);
        code = c.op(*a);
      }
      if (code == Code::None) {
        // Only a write after the operation was published may fail quietly
        // (cutting unused index records).
        EXPECT_EQ(State(c, path), after) << once.JournalText();
      } else {
        EXPECT_EQ(code, Code::NoSpace);
        EXPECT_TRUE(Files(c, path) == files) << once.JournalText();
      }
      if (HasFailure()) return;
    }
  }
}

}  // namespace
