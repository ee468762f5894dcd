// The JAM engine's lock: another process holding the byte-0 lock of .jhr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "msgbase/jam/jam_area.h"
#include "platform/data_file.h"
#include "support/file_util.h"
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
TEST(JamLockTest, LockHeldByAnotherProcessFailsTheWriteWithoutWriting) {
  platform::SetLockWait(300);
  TempDir tmp;
  const std::string path = tmp / "area";
  std::unique_ptr<jam::JamArea> a;
  ASSERT_EQ(jam::JamArea::Open(path, true, &a), Code::None);
  ASSERT_EQ(a->Write(0, 0, Msg("one")), Code::None);
  const std::string files[] = {ReadFile(path + ".jhr"), ReadFile(path + ".jdt"),
                               ReadFile(path + ".jdx")};
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    int fd = open((path + ".jhr").c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    fcntl(fd, F_SETLK, &lock);
    (void)write(ready[1], "x", 1);
    sleep(5);
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  EXPECT_EQ(a->Write(0, 0, Msg("two")), Code::Share);
  EXPECT_EQ(a->Write(1, 0, Msg("one, rewritten")), Code::Share);
  EXPECT_EQ(a->Kill(1, 0, nullptr), Code::Share);
  EXPECT_EQ(ReadFile(path + ".jhr"), files[0]);
  EXPECT_EQ(ReadFile(path + ".jdt"), files[1]);
  EXPECT_EQ(ReadFile(path + ".jdx"), files[2]);
  area::Message m;
  EXPECT_EQ(a->Read(1, &m), Code::None);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(a->Write(0, 0, Msg("two")), Code::None);
  EXPECT_EQ(a->HighMsg(), 2u);
  platform::SetLockWait(30000);
}

}  // namespace
