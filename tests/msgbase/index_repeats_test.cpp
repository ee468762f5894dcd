#include "msgbase/squish/index_repeats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using squish::IndexRecord;

// Records as (frame offset, UMSGID); the hash follows the UMSGID.
std::vector<IndexRecord> Records(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& r) {
  std::vector<IndexRecord> out;
  for (auto [ofs, umsgid] : r) out.push_back(IndexRecord{ofs, umsgid, umsgid * 7});
  return out;
}

std::vector<std::uint32_t> Offsets(const std::vector<IndexRecord>& records) {
  std::vector<std::uint32_t> out;
  for (const IndexRecord& r : records) out.push_back(r.ofs);
  return out;
}

struct RepeatCase {
  const char* name;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> records;
  bool marked;
  std::vector<std::uint32_t> offsets;  // after the marking
};

TEST(IndexRepeats, RecordsAStoppedMoveLeftTwiceAreMarkedAbsent) {
  const std::vector<RepeatCase> cases = {
      {"an index that ascends", {{300, 1}, {0, 2}, {500, 3}}, false, {300, 0, 500}},
      {"an empty index", {}, false, {}},
      {"another program's order, each UMSGID once", {{300, 5}, {400, 2}, {500, 9}}, false,
       {300, 400, 500}},
      // 1 2 [3 killed] 4 5 moved down by one, cut after the copy of 4: the
      // old 4 follows its copy.
      {"a move cut between records",
       {{100, 1}, {200, 2}, {400, 4}, {400, 4}, {500, 5}},
       true,
       {100, 200, 0, 400, 500}},
      // Cut inside the first record moved: the offset of 4 with the UMSGID
      // of the killed 3.
      {"a move cut after the offset of its first record",
       {{100, 1}, {400, 3}, {400, 4}, {500, 5}},
       false,
       {100, 400, 400, 500}},
      // The same after the first record was written absent with the UMSGID
      // of 4, as the move does first.
      {"a move cut after the offset of its first record, marked first",
       {{100, 1}, {400, 4}, {400, 4}, {500, 5}},
       true,
       {100, 0, 400, 500}},
      {"a move cut after the UMSGID of a record",
       {{100, 1}, {200, 2}, {400, 4}, {400, 4}, {500, 5}},
       true,
       {100, 200, 0, 400, 500}},
      {"all-zero records a move left", {{100, 1}, {0, 0}, {0, 0}}, true, {100, 0, 0}},
      {"a frame named twice under different UMSGIDs, one repeated",
       {{100, 1}, {200, 2}, {300, 2}, {200, 3}},
       true,
       {100, 0, 300, 200}},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<IndexRecord> records = Records(c.records);
    EXPECT_EQ(squish::MarkShiftRepeats(&records), c.marked);
    EXPECT_EQ(Offsets(records), c.offsets);
  }
}

TEST(IndexRepeats, TheRecordKeptIsTheWholeOneAfterTheCut) {
  // Cut after the UMSGID: the copy holds the hash of the record it
  // replaced; the old record further on is whole.
  std::vector<IndexRecord> records = {
      {100, 1, 11}, {400, 4, 33}, {400, 4, 44}, {500, 5, 55}};
  EXPECT_TRUE(squish::MarkShiftRepeats(&records));
  EXPECT_EQ(records[1].ofs, 0u);
  EXPECT_EQ(records[2].ofs, 400u);
  EXPECT_EQ(records[2].hash, 44u);
}

TEST(IndexRepeats, UmsgidsAscendAcrossBlocks) {
  const std::vector<IndexRecord> records = Records({{1, 3}, {2, 4}, {3, 9}, {4, 9}});
  std::uint32_t last = 0;
  EXPECT_TRUE(squish::UmsgidsAscend(records.data(), 2, &last));
  EXPECT_EQ(last, 4u);
  EXPECT_TRUE(squish::UmsgidsAscend(records.data() + 2, 1, &last));
  EXPECT_FALSE(squish::UmsgidsAscend(records.data() + 3, 1, &last));
  last = 0;
  const std::vector<IndexRecord> zero = Records({{0, 0}});
  EXPECT_FALSE(squish::UmsgidsAscend(zero.data(), 1, &last));
}

}  // namespace
