// Writes of a Squish area that a kill cuts part way. The system copies a
// large write a page at a time and a kill can end it between two pages, so
// a write that spans pages of its file can leave its first bytes written
// and the old ones after them. Every write of each operation here is cut at
// every page boundary inside it (and stopped whole before it, as in
// write_order_test.cpp); the area opened again must read every message once,
// none damaged and none lost, with sound chains and an index that ascends,
// the same on a second open, and take the next writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "msgbase/squish/squish_area.h"
#include "msgbase/squish/squish_format.h"
#include "platform/data_file.h"
#include "platform/little_endian.h"
#include "support/faulty_file_system.h"
#include "support/file_util.h"
#include "support/temp_dir.h"
#include "large_squish_area.h"
#include "short_lock_wait.h"
#include "squish_chains.h"

namespace {

using area::Code;
using squish::SquishArea;

using large_area::kMessages;
using large_area::Msg;
using large_area::Subject;

struct Read {
  std::vector<std::string> subjects;  // of the present messages, in number order
  std::vector<std::uint32_t> ids;     // their UMSGIDs
  int damaged = 0;
};

Read ReadAll(SquishArea& a) {
  Read out;
  const std::uint32_t high = a.HighMsg();
  for (std::uint32_t n = 1; n <= high; ++n) {
    area::Message m;
    const Code c = a.Read(n, &m);
    if (c == Code::NoEntry) continue;
    if (c != Code::None) {
      ++out.damaged;
      continue;
    }
    out.subjects.push_back(m.header.subject);
    out.ids.push_back(m.id);
  }
  return out;
}

std::unique_ptr<SquishArea> OpenArea(const std::string& path,
                                     platform::FileSystem& fs = platform::RealFileSystem()) {
  std::unique_ptr<SquishArea> a;
  SquishArea::Open(path, false, &a, fs);
  return a;
}

// An operation on the area at path, opening and closing it through fs.
using Op = std::function<Code(const std::string& path, platform::FileSystem& fs)>;

// Kills the numbers in place, as a walk does; the close takes them out.
Op KillsInPlace(std::vector<std::uint32_t> numbers) {
  return [numbers](const std::string& path, platform::FileSystem& fs) {
    auto a = OpenArea(path, fs);
    if (!a) return Code::BadFile;
    a->DeferRenumbering();
    // From the highest down, so that each number is still the one meant.
    for (auto n = numbers.rbegin(); n != numbers.rend(); ++n)
      if (Code c = a->Kill(*n, 0, nullptr); c != Code::None) return c;
    return Code::None;
  };
}

struct Case {
  const char* name;
  // Changes the fresh area of kMessages messages (with the real files).
  std::function<void(const std::string& path)> setup;
  Op op;
};

void SetMaxMsg(const std::string& path, std::uint32_t max) {
  platform::DataFile f;
  ASSERT_TRUE(f.Open(path + ".sqd"));
  unsigned char v[4];
  le::Put32(v, max);
  ASSERT_TRUE(f.WriteAt(124, v, 4));
}

// Kills in place that a stopped run left unsettled (its close wrote nothing).
void LeaveKilledInPlace(const std::string& path, std::uint32_t from, std::uint32_t to) {
  FaultyFileSystem fs;
  auto a = OpenArea(path, fs);
  ASSERT_NE(a, nullptr);
  a->DeferRenumbering();
  for (std::uint32_t n = from; n <= to; ++n) ASSERT_EQ(a->Kill(n, 0, nullptr), Code::None);
  fs.FailWrite(fs.Writes());
}

std::vector<Case> Cases() {
  auto nothing = [](const std::string&) {};
  return {
      {"kills in place settled at the close, the first at a record cut after its offset",
       nothing, KillsInPlace({342, 700, 1050})},
      {"kills in place settled at the close, the first at a record cut after its UMSGID",
       nothing, KillsInPlace({683, 1000})},
      {"kills in place settled at the close, the first message among them", nothing,
       KillsInPlace({1, 2, 500})},
      {"a kill in place that settles every message after the first cut",
       [](const std::string& path) { LeaveKilledInPlace(path, 1019, 1099); },
       KillsInPlace({1100})},
      {"a kill that renumbers, at a record cut after its offset", nothing,
       [](const std::string& path, platform::FileSystem& fs) {
         auto a = OpenArea(path, fs);
         return a ? a->Kill(342, 0, nullptr) : Code::BadFile;
       }},
      {"an append past max_msg, which kills the first message",
       [](const std::string& path) { SetMaxMsg(path, kMessages); },
       [](const std::string& path, platform::FileSystem& fs) {
         auto a = OpenArea(path, fs);
         return a ? a->Write(0, 0, Msg("new")) : Code::BadFile;
       }},
  };
}

class SquishTornMoveTest : public ShortLockWaitTest {
 protected:
  std::string Path(const std::string& run) const { return tmp_ / (run + "/area"); }

  // The area of kMessages messages, written once and copied for each run.
  void Fresh(const std::string& path) { large_area::CopyOfModel(Path("model"), path); }


  void Build(const Case& c, const std::string& path) {
    Fresh(path);
    c.setup(path);
  }

  Read State(const std::string& path) {
    auto a = OpenArea(path);
    EXPECT_NE(a, nullptr);
    return a ? ReadAll(*a) : Read{};
  }

  // What a stop left, opened again: each message of before that the
  // operation keeps, and none twice; those it removes or adds at most once.
  void CheckStop(const std::string& path, const Read& before, const Read& after) {
    const Read now = State(path);
    EXPECT_EQ(now.damaged, 0);
    for (std::size_t k = 1; k < now.ids.size(); ++k)
      ASSERT_LT(now.ids[k - 1], now.ids[k]) << "a message read twice or out of order: "
                                            << now.subjects[k];
    const std::set<std::string> had(before.subjects.begin(), before.subjects.end());
    const std::set<std::string> will(after.subjects.begin(), after.subjects.end());
    const std::set<std::string> has(now.subjects.begin(), now.subjects.end());
    for (const std::string& s : has) {
      EXPECT_TRUE(had.count(s) || will.count(s)) << s;
    }
    for (const std::string& s : had) {
      if (will.count(s)) {
        EXPECT_TRUE(has.count(s)) << s << " is lost";
      }
    }
    CheckSquishChains(path);
    // The open mended the index: its UMSGIDs ascend, and a second open
    // finds nothing to mend and reads the same.
    const std::string sqi = ReadFile(path + ".sqi");
    squish::BaseHeader h;
    h.Decode(reinterpret_cast<const unsigned char*>(ReadFile(path + ".sqd").data()));
    ASSERT_GE(sqi.size(), h.numMsg * squish::kIndexSize);
    std::uint32_t last = 0;
    for (std::uint32_t k = 0; k < h.numMsg; ++k) {
      squish::IndexRecord rec;
      rec.Decode(reinterpret_cast<const unsigned char*>(sqi.data()) + k * squish::kIndexSize);
      ASSERT_GT(rec.umsgid, last) << "index record " << k + 1;
      last = rec.umsgid;
    }
    auto again = OpenArea(path);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Mended(), 0u);
    const Read second = ReadAll(*again);
    EXPECT_EQ(second.subjects, now.subjects);
    // And it takes the next write.
    ASSERT_EQ(again->Write(0, 0, Msg("next")), Code::None);
    const Read next = ReadAll(*again);
    ASSERT_FALSE(next.subjects.empty());
    EXPECT_EQ(next.subjects.back(), "next");
    // (With max_msg the oldest makes room.)
    EXPECT_GE(next.subjects.size(), now.subjects.size());
  }

  // Runs c.op stopped at each of its writes in turn, and cut at every page
  // boundary inside each write that has one; cuts: how many cuts were
  // made.
  void RunStops(const Case& c, const std::string& name, const Read& before, const Read& after,
                int* cuts) {
    FaultyFileSystem counting;
    {
      const std::string whole = Path(name + "/count");
      Build(c, whole);
      ASSERT_EQ(c.op(whole, counting), Code::None);
    }
    for (int n = 0; n < counting.Writes(); ++n) {
      std::vector<std::size_t> keeps = counting.PageCuts(n);
      keeps.insert(keeps.begin(), 0);  // the whole write stopped
      for (std::size_t keep : keeps) {
        SCOPED_TRACE("write " + std::to_string(n) + " cut after " + std::to_string(keep) +
                     " bytes");
        const std::string path =
            Path(name + "/stop" + std::to_string(n) + "-" + std::to_string(keep));
        Build(c, path);
        FaultyFileSystem stop;
        if (keep == 0) {
          stop.FailWrite(n);
        } else {
          stop.TearWrite(n, keep);
          *cuts += 1;
        }
        c.op(path, stop);
        CheckStop(path, before, after);
        if (HasFailure()) {
          ADD_FAILURE() << stop.JournalText();
          return;
        }
      }
    }
  }

  TempDir tmp_;
};

TEST_F(SquishTornMoveTest, EveryCutLeavesEachMessageOnceAfterTheNextOpen) {
  for (std::size_t i = 0; i < Cases().size(); ++i) {
    const Case c = Cases()[i];
    SCOPED_TRACE(c.name);
    const std::string name = "case" + std::to_string(i);
    const std::string whole = Path(name + "/whole");
    Build(c, whole);
    const Read before = State(whole);
    ASSERT_EQ(c.op(whole, platform::RealFileSystem()), Code::None);
    const Read after = State(whole);
    ASSERT_NE(before.subjects, after.subjects);
    int cuts = 0;
    RunStops(c, name, before, after, &cuts);
    if (HasFailure()) return;
    // The index of every case is moved in a write that spans pages.
    EXPECT_GT(cuts, 0);
  }
}

// A mend that is itself cut part way leaves what the next open mends.
TEST_F(SquishTornMoveTest, ACutMendIsMendedByTheNextOpen) {
  const Case first = Cases()[0];
  const std::string model = Path("torn");
  Build(first, model);
  const Read before = State(model);
  // The whole run, for what it leaves.
  const std::string whole = Path("whole");
  Build(first, whole);
  ASSERT_EQ(first.op(whole, platform::RealFileSystem()), Code::None);
  const Read after = State(whole);
  // The move of the records (the write with the most pages) cut at its
  // first page boundary.
  FaultyFileSystem counting;
  {
    const std::string count = Path("count");
    Build(first, count);
    ASSERT_EQ(first.op(count, counting), Code::None);
  }
  int big = 0;
  for (int n = 0; n < counting.Writes(); ++n)
    if (counting.PageCuts(n).size() > counting.PageCuts(big).size()) big = n;
  ASSERT_GT(counting.PageCuts(big).size(), 1u);
  {
    FaultyFileSystem stop;
    stop.TearWrite(big, counting.PageCuts(big).front());
    first.op(model, stop);
  }
  const std::string torn_sqd = ReadFile(model + ".sqd"), torn_sqi = ReadFile(model + ".sqi");
  const Case mend{"the open that mends", [&](const std::string& path) {
                    WriteFile(path + ".sqd", torn_sqd);
                    WriteFile(path + ".sqi", torn_sqi);
                  },
                  [](const std::string& path, platform::FileSystem& fs) {
                    auto a = OpenArea(path, fs);
                    return a && a->Mended() != 0 ? Code::None : Code::BadFile;
                  }};
  int cuts = 0;
  RunStops(mend, "mend", before, after, &cuts);
  EXPECT_GT(cuts, 0);
}

}  // namespace
