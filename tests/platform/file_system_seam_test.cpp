// The file-system seam: the system's files behind it, and the wrapper of
// the tests that fails a chosen write.
#include "platform/file_system_seam.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <string>

#include "support/faulty_file_system.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

using platform::OpenMode;

TEST(RealFileSystemTest, OpensCreatesWritesAndNamesFiles) {
  TempDir tmp;
  platform::FileSystem& fs = platform::RealFileSystem();
  EXPECT_EQ(fs.Open(tmp / "a", OpenMode::Existing), nullptr);
  EXPECT_EQ(errno, ENOENT);
  auto f = fs.Open(tmp / "a", OpenMode::CreateNew);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->WriteAt(3, "xyz", 3));
  std::uint64_t size = 0;
  ASSERT_TRUE(f->Size(&size));
  EXPECT_EQ(size, 6u);
  char back[3];
  ASSERT_TRUE(f->ReadAt(3, back, 3));
  EXPECT_EQ(std::string(back, 3), "xyz");
  EXPECT_FALSE(f->ReadAt(5, back, 3)) << "a short read is a failure";
  ASSERT_TRUE(f->Truncate(4));
  ASSERT_TRUE(f->Sync());
  EXPECT_EQ(ReadFile(tmp / "a"), std::string("\0\0\0x", 4));
  // A taken name: creation and link both refuse it.
  EXPECT_EQ(fs.Open(tmp / "a", OpenMode::CreateNew), nullptr);
  EXPECT_EQ(errno, EEXIST);
  WriteFile(tmp / "b", "b");
  EXPECT_FALSE(fs.Link(tmp / "b", tmp / "a"));
  EXPECT_EQ(errno, EEXIST);
  ASSERT_TRUE(fs.Link(tmp / "b", tmp / "c"));
  EXPECT_EQ(ReadFile(tmp / "c"), "b");
  ASSERT_TRUE(fs.Rename(tmp / "c", tmp / "a"));
  EXPECT_EQ(ReadFile(tmp / "a"), "b");
  EXPECT_FALSE(Exists(tmp / "c"));
  ASSERT_TRUE(fs.Remove(tmp / "a"));
  EXPECT_FALSE(Exists(tmp / "a"));
  EXPECT_FALSE(fs.Remove(tmp / "a"));
  // A directory is no file to open.
  EXPECT_EQ(fs.Open(tmp.path(), OpenMode::Existing), nullptr);
}

TEST(RealFileSystemTest, ByteZeroLockIsTakenAndGivenBack) {
  TempDir tmp;
  WriteFile(tmp / "a", "data");
  auto f = platform::RealFileSystem().Open(tmp / "a", OpenMode::Existing);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(platform::LockByteZero(*f));
  f->UnlockByteZero();
  EXPECT_TRUE(f->TryLockByteZero());
  f->UnlockByteZero();
}

// Writes into the mapped part of a file are in it at once, for a reader of
// another descriptor and after a kill of the writer; writes beyond it, and
// after a truncation into it, are written as before.
TEST(RealFileSystemTest, WritesIntoAMappedFileAreInTheFileAtOnce) {
  TempDir tmp;
  auto f = platform::RealFileSystem().Open(tmp / "j", OpenMode::CreateNew);
  ASSERT_NE(f, nullptr);
  ASSERT_TRUE(f->WriteAt(0, "mark\n", 5));
  ASSERT_TRUE(f->MapForWriting(16));
  std::uint64_t size = 0;
  ASSERT_TRUE(f->Size(&size));
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(ReadFile(tmp / "j"), "mark\n" + std::string(11, '\0')) << "the mark stays";
  ASSERT_TRUE(f->WriteAt(5, "record", 6));
  EXPECT_EQ(ReadFile(tmp / "j").substr(0, 11), "mark\nrecord");
  char back[6];
  ASSERT_TRUE(f->ReadAt(5, back, 6));
  EXPECT_EQ(std::string(back, 6), "record");
  // Across the end of the mapping: written, the file grows.
  ASSERT_TRUE(f->WriteAt(14, "tail", 4));
  EXPECT_EQ(ReadFile(tmp / "j"), std::string("mark\nrecord\0\0\0tail", 18));
  // Cut into the mapping: the rest is written, not stored.
  ASSERT_TRUE(f->Truncate(8));
  ASSERT_TRUE(f->WriteAt(5, "new", 3));
  EXPECT_EQ(ReadFile(tmp / "j"), "mark\nnew");

  // A store made just before a kill is in the file.
  const std::string path = tmp / "k";
  const pid_t child = fork();
  if (child == 0) {
    auto k = platform::RealFileSystem().Open(path, OpenMode::CreateNew);
    if (!k || !k->MapForWriting(8) || !k->WriteAt(0, "stored", 6)) _exit(1);
    ::kill(getpid(), SIGKILL);
    _exit(2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(ReadFile(path), std::string("stored\0\0", 8));
}

// Four writes of each kind, and what failing each one does.
void FourWrites(platform::FileSystem& fs, const std::string& dir) {
  auto f = fs.Open(dir + "/f", OpenMode::CreateNew);  // write 0
  if (f) f->WriteAt(0, "abc", 3);                     // write 1
  if (f) f->Truncate(2);                              // write 2
  fs.Rename(dir + "/f", dir + "/g");                  // write 3
}

TEST(FaultyFileSystemTest, CountsWritesAndFailsTheChosenOne) {
  {
    TempDir tmp;
    FaultyFileSystem fs;
    FourWrites(fs, tmp.path());
    EXPECT_EQ(fs.Writes(), 4);
    EXPECT_FALSE(fs.Failed());
    EXPECT_EQ(ReadFile(tmp / "g"), "ab");
  }
  const struct {
    int fail;
    FaultyFileSystem::After after;
    std::vector<std::string> files;
    std::string g_or_f;  // contents of the one file left
  } cases[] = {
      {0, FaultyFileSystem::After::Stop, {}, ""},
      {1, FaultyFileSystem::After::Stop, {"f"}, ""},
      {2, FaultyFileSystem::After::Stop, {"f"}, "abc"},
      {3, FaultyFileSystem::After::Stop, {"f"}, "ab"},
      {1, FaultyFileSystem::After::GoOn, {"g"}, std::string(2, '\0')},
      {2, FaultyFileSystem::After::GoOn, {"g"}, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fail);
    TempDir tmp;
    FaultyFileSystem fs;
    fs.FailWrite(c.fail, c.after, EIO);
    FourWrites(fs, tmp.path());
    EXPECT_TRUE(fs.Failed());
    EXPECT_EQ(ListDir(tmp.path()), c.files) << fs.JournalText();
    if (!c.files.empty()) {
      EXPECT_EQ(ReadFile(tmp / c.files[0]), c.g_or_f);
    }
  }
  // The failing call reports the error chosen.
  TempDir tmp;
  FaultyFileSystem fs;
  fs.FailWrite(0, FaultyFileSystem::After::Stop, EDQUOT);
  EXPECT_EQ(fs.Open(tmp / "x", OpenMode::CreateNew), nullptr);
  EXPECT_EQ(errno, EDQUOT);
  EXPECT_EQ(fs.Journal().size(), 1u);
}

}  // namespace
