#include "platform/whole_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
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

// The start of a small file (a flag's mark) in one read: never through a
// symbolic link, never waiting at a FIFO, and a missing name told apart.
TEST(WholeFileTest, ReadFileStartReadsTheFirstBytesOfARegularFileOnly) {
  TempDir dir;
  WriteFile(dir / "flag", "Velkor 12 on here\n");
  WriteFile(dir / "empty", "");
  ASSERT_EQ(::symlink("flag", (dir / "link").c_str()), 0);
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // no writer
  struct Case {
    std::string name;
    std::size_t size;
    long result;
    std::string bytes;
    int error;
  };
  const Case cases[] = {
      {"flag", 64, 18, "Velkor 12 on here\n", 0},
      {"flag", 6, 6, "Velkor", 0},
      {"empty", 64, 0, "", 0},
      {"fifo", 64, 0, "", 0},
      {"link", 64, -1, "", ELOOP},
      {"missing", 64, -1, "", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " " + std::to_string(c.size));
    char buf[64] = {};
    errno = 0;
    const long n = platform::ReadFileStart(dir / c.name, buf, c.size);
    EXPECT_EQ(n, c.result);
    if (n >= 0) {
      EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), c.bytes);
    }
    if (c.error != 0) {
      EXPECT_EQ(errno, c.error);
    }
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

namespace {

TEST(WholeFileTest, ReplaceWholeFileWritesThePartsKeepsTheModeAndLeavesNoTemporary) {
  TempDir dir;
  WriteFile(dir / "p.pkt", "old contents");
  ::chmod((dir / "p.pkt").c_str(), 0640);
  for (platform::Flush flush : {platform::Flush::BeforeRename, platform::Flush::Later}) {
    ASSERT_TRUE(platform::ReplaceWholeFile(dir / "p.pkt", dir / "p.pkt.1.tmp", {"head", "", "tail"},
                                           flush));
    EXPECT_EQ(ReadFile(dir / "p.pkt"), "headtail");
    struct stat st;
    ASSERT_EQ(::stat((dir / "p.pkt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"p.pkt"});
  }
}

TEST(WholeFileTest, AReplaceThatCannotBeWrittenLeavesTheFileAsItWas) {
  TempDir dir;
  WriteFile(dir / "p.pkt", "old contents");
  {
    // The copy cannot grow past the limit: EFBIG.
    FileSizeLimit limit(8);
    EXPECT_FALSE(platform::ReplaceWholeFile(dir / "p.pkt", dir / "p.pkt.1.tmp",
                                            {std::string(100, 'x')}, platform::Flush::Later));
    EXPECT_EQ(errno, EFBIG);
  }
  // The temporary name is taken by a directory.
  ::mkdir((dir / "p.pkt.1.tmp").c_str(), 0777);
  EXPECT_FALSE(platform::ReplaceWholeFile(dir / "p.pkt", dir / "p.pkt.1.tmp", {"new"},
                                          platform::Flush::BeforeRename));
  EXPECT_EQ(errno, EISDIR);
  ::rmdir((dir / "p.pkt.1.tmp").c_str());
  EXPECT_EQ(ReadFile(dir / "p.pkt"), "old contents");
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"p.pkt"});
}

}  // namespace

namespace {

// A link planted under the temporary name never redirects the write: the
// outside file stays as it was, and the replace still goes through.
TEST(WholeFileTest, ALinkUnderTheTemporaryNameIsNotWrittenThrough) {
  TempDir dir;
  WriteFile(dir / "p.pkt", "old contents");
  WriteFile(dir / "outside", "not ours");
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "p.pkt.1.tmp").c_str()), 0);
  ASSERT_TRUE(platform::ReplaceWholeFile(dir / "p.pkt", dir / "p.pkt.1.tmp", {"new"},
                                         platform::Flush::Later));
  EXPECT_EQ(ReadFile(dir / "outside"), "not ours");
  EXPECT_EQ(ReadFile(dir / "p.pkt"), "new");
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"outside", "p.pkt"}));
}

}  // namespace

// Both write-all calls: the bytes land where asked (WriteAllAt leaves the
// descriptor's position alone); a write the system cuts short is continued,
// and the error that ends it is reported, the bytes before it kept.
TEST(WholeFileTest, WriteAllAndWriteAllAtWriteEverythingOrReportTheError) {
  TempDir dir;
  const struct {
    const char* what;
    bool at;            // WriteAllAt at offset 4, else WriteAll from the start
    std::size_t limit;  // the file size limit, 0 for none
    bool ok;
    std::string file;   // the file afterwards (it starts as "0123456789")
  } cases[] = {
      {"whole", false, 0, true, "abcdefghijklmnop"},
      {"whole at an offset", true, 0, true, "0123abcdefghijklmnop"},
      {"cut short by the size limit", false, 12, false, "abcdefghijkl"},
      {"at an offset, cut short by the size limit", true, 12, false, "0123abcdefgh"},
  };
  const std::string bytes = "abcdefghijklmnop";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir / "f";
    WriteFile(path, "0123456789");
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    bool ok = false;
    int error = 0;
    {
      std::optional<FileSizeLimit> limit;
      if (c.limit != 0) limit.emplace(c.limit);
      errno = 0;
      ok = c.at ? platform::WriteAllAt(fd, bytes.data(), bytes.size(), 4)
                : platform::WriteAll(fd, bytes.data(), bytes.size());
      error = errno;
    }
    if (c.at) {
      EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    }
    ::close(fd);
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(error, EFBIG);
    }
    EXPECT_EQ(ReadFile(path), c.file);
  }
}
