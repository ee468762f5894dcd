// The JAM engine's lock: another process holding the byte-0 lock of .jhr.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "msgbase/jam/jam_area.h"
#include "short_lock_wait.h"
#include "support/file_util.h"
#include "support/lock_holder.h"
#include "support/temp_dir.h"

namespace {

using area::Code;

area::Message Msg(const std::string& subject) {
  area::Message m;
  m.header.from = "From";
  m.header.to = "To";
  m.header.subject = subject;
  m.text = "text\r";
  return m;
}

// A second process holds the byte-0 lock of .jhr (a POSIX lock, as other
// JAM writers take it) while we write: the write and the kill wait, then
// fail without writing; readers do not wait; once it is released the write
// goes through.
class JamLockTest : public ShortLockWaitTest {};

TEST_F(JamLockTest, LockHeldByAnotherProcessFailsTheWriteWithoutWriting) {
  TempDir tmp;
  const std::string path = tmp / "area";
  std::unique_ptr<jam::JamArea> a;
  ASSERT_EQ(jam::JamArea::Open(path, true, &a), Code::None);
  ASSERT_EQ(a->Write(0, 0, Msg("one")), Code::None);
  const std::string files[] = {ReadFile(path + ".jhr"), ReadFile(path + ".jdt"),
                               ReadFile(path + ".jdx")};
  ByteZeroLockHolder holder(path + ".jhr");
  ASSERT_TRUE(holder.Holding());
  EXPECT_EQ(a->Write(0, 0, Msg("two")), Code::Share);
  EXPECT_EQ(a->Write(1, 0, Msg("one, rewritten")), Code::Share);
  EXPECT_EQ(a->Kill(1, 0, nullptr), Code::Share);
  EXPECT_EQ(ReadFile(path + ".jhr"), files[0]);
  EXPECT_EQ(ReadFile(path + ".jdt"), files[1]);
  EXPECT_EQ(ReadFile(path + ".jdx"), files[2]);
  area::Message m;
  EXPECT_EQ(a->Read(1, &m), Code::None);
  holder.Release();
  EXPECT_EQ(a->Write(0, 0, Msg("two")), Code::None);
  EXPECT_EQ(a->HighMsg(), 2u);
}

}  // namespace
