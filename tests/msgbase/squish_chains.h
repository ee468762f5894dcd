// The chains of a Squish area as the writers rely on them, checked from
// the bytes of its files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "msgbase/squish/squish_format.h"
#include "support/file_util.h"

// The structure the writers rely on: the free chain from free_frame to
// last_free_frame with sound prev links, free frames only; the message chain
// from begin_frame to last_frame by next links, message frames only; every
// counted index record names a message frame off the free chain. (A link an
// interrupted relink left may name a frame freed later; the writers follow
// a link only into a message frame that links back.)
inline void CheckSquishChains(const std::string& path, bool message_chain = true) {
  const std::string sqd = ReadFile(path + ".sqd"), sqi = ReadFile(path + ".sqi");
  ASSERT_GE(sqd.size(), squish::kBaseHeaderSize);
  auto bytes = [&](std::size_t off) {
    return reinterpret_cast<const unsigned char*>(sqd.data()) + off;
  };
  squish::BaseHeader h;
  h.Decode(bytes(0));
  ASSERT_TRUE(h.Valid());
  ASSERT_LE(h.endFrame, sqd.size());
  // Walks from first to last by next links; check_prev: each frame's prev
  // link names the frame walked before.
  auto walk = [&](std::uint32_t first, std::uint32_t last, std::uint16_t type, bool check_prev) {
    std::vector<std::uint32_t> frames;
    std::uint32_t before = 0;
    for (std::uint32_t f = first; f != 0;) {
      EXPECT_LT(f, h.endFrame);
      if (f >= h.endFrame || frames.size() > sqd.size() / 28) return frames;
      squish::FrameHeader fh;
      fh.Decode(bytes(f));
      EXPECT_EQ(fh.id, squish::kFrameId) << "frame " << f;
      EXPECT_EQ(fh.frameType, type) << "frame " << f;
      if (check_prev) {
        EXPECT_EQ(fh.prevFrame, before) << "frame " << f;
      }
      frames.push_back(f);
      if (f == last) break;
      before = f;
      f = fh.nextFrame;
    }
    EXPECT_EQ(frames.empty() ? 0u : frames.back(), last) << "the chain ends elsewhere";
    return frames;
  };
  const auto chain = message_chain ? walk(h.beginFrame, h.lastFrame, squish::kNormal, false)
                                   : std::vector<std::uint32_t>{};
  const auto free = walk(h.freeFrame, h.lastFreeFrame, squish::kFree, true);
  const std::set<std::uint32_t> free_set(free.begin(), free.end());
  for (std::uint32_t f : chain) EXPECT_EQ(free_set.count(f), 0u) << "frame " << f << " on both";
  ASSERT_GE(sqi.size(), h.numMsg * squish::kIndexSize);
  for (std::uint32_t k = 0; k < h.numMsg; ++k) {
    squish::IndexRecord rec;
    rec.Decode(reinterpret_cast<const unsigned char*>(sqi.data()) + k * squish::kIndexSize);
    if (rec.ofs == 0) continue;
    ASSERT_LT(rec.ofs, h.endFrame);
    squish::FrameHeader fh;
    fh.Decode(bytes(rec.ofs));
    EXPECT_EQ(fh.frameType, squish::kNormal) << "record " << k + 1;
    EXPECT_EQ(free_set.count(rec.ofs), 0u) << "record " << k + 1 << " names a free frame";
  }
}

