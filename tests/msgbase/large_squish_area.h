// A Squish area of small messages whose index spans four pages of .sqi: a
// page boundary falls after the offset of record 342 (byte 4096), after the
// UMSGID of record 683 (8192) and between records 1024 and 1025 (12288).
// Written once, then copied for each run that changes it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "msgbase/squish/squish_area.h"
#include "support/file_util.h"

namespace large_area {

inline constexpr std::uint32_t kMessages = 1100;

// The subject of message k (from 1): "m0001" ...
inline std::string Subject(std::uint32_t k) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "m%04u", k);
  return buf;
}

inline area::Message Msg(const std::string& subject) {
  area::Message m;
  m.header.from = "From";
  m.header.to = "To " + subject;
  m.header.subject = subject;
  m.control = "\x01MSGID: 2:5020/1 " + subject;
  m.text = "Text of " + subject + "\r";
  return m;
}

// Makes the area at path a copy of the one at model, which is written
// first when it is not there yet.
inline void CopyOfModel(const std::string& model, const std::string& path) {
  using squish::SquishArea;
  if (!Exists(model + ".sqd")) {
    std::unique_ptr<SquishArea> a;
    ASSERT_EQ(SquishArea::Open(model, true, &a), area::Code::None);
    for (std::uint32_t k = 1; k <= kMessages; ++k)
      ASSERT_EQ(a->Write(0, 0, Msg(Subject(k))), area::Code::None);
  }
  std::unique_ptr<SquishArea> made;  // the directories and files
  ASSERT_EQ(SquishArea::Open(path, true, &made), area::Code::None);
  made.reset();
  for (const char* e : {".sqd", ".sqi"}) WriteFile(path + e, ReadFile(model + e));
}

}  // namespace large_area
