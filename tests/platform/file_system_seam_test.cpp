// The file-system seam: the system's files behind it, and the wrapper of
// the tests that fails a chosen write.
#include "platform/file_system_seam.h"

#include <gtest/gtest.h>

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
