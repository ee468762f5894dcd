// The move of a Squish index's records, cut by a kill at each page boundary
// inside it (a kill can end a large write between two pages of the file;
// squish_torn_move_test.cpp cuts every write):
// after the next open and close, the independent checker finds the area
// sound (sqdump.py --check) and reads every message once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "msgbase/large_squish_area.h"
#include "msgbase/squish/squish_area.h"
#include "run/run_state.h"
#include "run_peer.h"
#include "support/faulty_file_system.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

using area::Code;
using squish::SquishArea;

using large_area::kMessages;
using large_area::Subject;

struct MoveCase {
  const char* name;
  std::vector<std::uint32_t> killed;
  bool inPlace;  // killed in place and settled at the close, as by a walk
};

class SquishTornMoveInteropTest : public testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }

  void Fresh(const std::string& path) { large_area::CopyOfModel(tmp_ / "model/area", path); }


  static Code Run(const MoveCase& c, const std::string& path, platform::FileSystem& fs) {
    std::unique_ptr<SquishArea> a;
    if (SquishArea::Open(path, false, &a, fs) != Code::None) return Code::BadFile;
    if (c.inPlace) a->DeferRenumbering();
    for (auto n = c.killed.rbegin(); n != c.killed.rend(); ++n)
      if (Code r = a->Kill(*n, 0, nullptr); r != Code::None) return r;
    return Code::None;
  }

  TempDir tmp_;
};

TEST_F(SquishTornMoveInteropTest, EveryCutMoveIsSoundForTheCheckerAfterTheNextOpen) {
  const std::vector<MoveCase> cases = {
      {"kills in place settled at the close", {342, 700, 1050}, true},
      {"kills in place, the first at a record cut after its UMSGID", {683, 1000}, true},
      {"a kill that renumbers", {342}, false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const MoveCase& c = cases[i];
    SCOPED_TRACE(c.name);
    std::vector<std::string> expect;
    for (std::uint32_t k = 1; k <= kMessages; ++k)
      if (std::find(c.killed.begin(), c.killed.end(), k) == c.killed.end())
        expect.push_back(Subject(k));
    FaultyFileSystem counting;
    const std::string whole = tmp_ / ("case" + std::to_string(i) + "/whole/area");
    Fresh(whole);
    ASSERT_EQ(Run(c, whole, counting), Code::None);
    int cuts = 0;
    for (int n = 0; n < counting.Writes(); ++n) {
      // The moves of the index (writes of more than one record); a cut
      // while a kill in place was under way leaves the numbers killed so
      // far absent, as any stop there does (write_order_test.cpp).
      const std::string& what = counting.Journal()[n];
      if (what.rfind("write area.sqi", 0) != 0 || what.substr(what.find('+')) == "+12") continue;
      for (std::size_t keep : counting.PageCuts(n)) {
        SCOPED_TRACE("write " + std::to_string(n) + " cut after " + std::to_string(keep));
        const std::string path = tmp_ / ("case" + std::to_string(i) + "/cut" + std::to_string(n) +
                                         "-" + std::to_string(keep) + "/area");
        Fresh(path);
        FaultyFileSystem stop;
        stop.TearWrite(n, keep);
        Run(c, path, stop);
        ++cuts;
        // The next open and close.
        std::unique_ptr<SquishArea> next;
        ASSERT_EQ(SquishArea::Open(path, false, &next), Code::None);
        next.reset();
        // The dump runs the checks too: a BAD line for each problem.
        const ScriptResult dump = RunPeer(tmp_, "sqdump.py", {path});
        EXPECT_EQ(dump.status, 0) << dump.err;
        std::vector<std::string> subjects;
        std::string bad;
        std::istringstream lines(dump.out);
        for (std::string line; std::getline(lines, line);) {
          std::smatch m;
          if (line.rfind("BAD ", 0) == 0) bad += line + "\n";
          if (std::regex_search(line, m, std::regex(R"(^MSG .* subj="([^"]*)\")")))
            subjects.push_back(m[1]);
        }
        EXPECT_EQ(bad, "") << stop.JournalText();
        // A cut before the kills were all done leaves some of them undone.
        std::vector<std::string> kept;
        for (const std::string& s : subjects)
          if (std::find(expect.begin(), expect.end(), s) != expect.end()) kept.push_back(s);
        EXPECT_EQ(kept, expect);
        EXPECT_LE(subjects.size(), kMessages);
        EXPECT_TRUE(std::is_sorted(subjects.begin(), subjects.end()));
        EXPECT_EQ(std::adjacent_find(subjects.begin(), subjects.end()), subjects.end());
        if (HasFailure()) return;
      }
    }
    EXPECT_GT(cuts, 0);
  }
}

}  // namespace
