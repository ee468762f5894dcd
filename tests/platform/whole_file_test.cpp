#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

using platform::ReadFileResult;
using platform::ReadRegularFile;

std::string Text(const std::vector<char>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(WholeFileTest, ReadsEveryByteOfFilesOfAnySize) {
  TempDir dir;
  const std::string sizes[] = {
      "",
      std::string("\0\x01\xff\r\n", 5),
      std::string(4095, 'a') + "b",
      std::string(1 << 20, 'z') + "end",
  };
  for (const std::string& bytes : sizes) {
    SCOPED_TRACE(bytes.size());
    WriteFile(dir / "f", bytes);
    std::vector<char> got{'o', 'l', 'd'};
    ASSERT_EQ(ReadRegularFile(dir / "f", got), ReadFileResult::Read);
    EXPECT_EQ(Text(got), bytes);
  }
}

TEST(WholeFileTest, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer: an open would wait
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0700), 0);
  for (const std::string& path : {dir / "fifo", dir / "sub", std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    std::vector<char> got;
    errno = 0;
    EXPECT_EQ(ReadRegularFile(path, got), ReadFileResult::NotRegular);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(got.empty());
  }
}

TEST(WholeFileTest, AMissingFileIsAnOpenFailureWithItsErrno) {
  TempDir dir;
  std::vector<char> got{'x'};
  EXPECT_EQ(ReadRegularFile(dir / "missing", got), ReadFileResult::OpenFailed);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_TRUE(got.empty());
}

}  // namespace
