/*
 * Exercises the platform file calls on real files, each test in a fresh TempDir: line reading with
 * CR/LF handling, copying and exclusive creation, renames that never replace, lock probing,
 * removal, appends meant for signal handlers, file identities, times, directory listings and shell
 * quoting. Several tests fork a child so that a signal or a lock belongs to another process, and
 * the parent syncs with it through waitpid or a pipe before it checks. What is left on disk is
 * checked through the support helpers (WriteFile, ReadFile, ListDir, Exists), not through the
 * calls under test.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/shell.h"
#include "platform/text_file.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

TEST(TextFileTest, CrLfReadsAsOneLineEnd) {
  TempDir dir;
  // Only \r\n and \n end a line, and \r\n comes back as a single \n; the bare \r\r is kept as
  // text, so three lines arrive and the last one has no line end because the file stops there.
  WriteFile(dir / "t.txt", "one\r\ntwo\nthree\r\rfour");
  auto f = platform::OpenFile(dir / "t.txt", "rb");
  ASSERT_TRUE(f);
  char buf[64];
  std::vector<std::string> got;
  while (platform::TextGets(buf, sizeof buf, f.get())) got.push_back(buf);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "one\n");
  EXPECT_EQ(got[1], "two\n");
  EXPECT_EQ(got[2], "three\r\rfour");
}

TEST(TextFileTest, LongLinesArriveInPieces) {
  TempDir dir;
  WriteFile(dir / "t.txt", std::string(10, 'x') + "\n");
  auto f = platform::OpenFile(dir / "t.txt", "rb");
  // A 5-byte buffer holds 4 characters plus the terminator, so 10 x's and a newline arrive as 4,
  // then 4, then the last 2 with the newline.
  char buf[5];
  std::vector<std::string> got;
  while (platform::TextGets(buf, sizeof buf, f.get())) got.push_back(buf);
  EXPECT_EQ(got, (std::vector<std::string>{"xxxx", "xxxx", "xx\n"}));
}

TEST(TextFileTest, ReadTextLineStripsLineEnds) {
  TempDir dir;
  // The empty line between the two \n comes back as an empty string, and the final c is still
  // returned though no line end follows it.
  WriteFile(dir / "t.txt", "a\r\nb\n\nc");
  auto f = platform::OpenFile(dir / "t.txt", "rb");
  std::string line;
  std::vector<std::string> got;
  while (platform::ReadTextLine(f.get(), line)) got.push_back(line);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "", "c"}));
}

TEST(FileSystemTest, CopyReplacesDestination) {
  TempDir dir;
  // The source is far longer than the old destination, so the check shows the copy replaces the
  // old bytes rather than writing over the start of them.
  WriteFile(dir / "src", std::string(100000, 'q'));
  WriteFile(dir / "dst", "old contents that are longer than nothing");
  EXPECT_TRUE(platform::CopyFileReplace(dir / "dst", dir / "src"));
  EXPECT_EQ(ReadFile(dir / "dst"), std::string(100000, 'q'));
  // A missing source fails before anything is made under the destination name.
  EXPECT_FALSE(platform::CopyFileReplace(dir / "dst2", dir / "missing"));
  EXPECT_FALSE(Exists(dir / "dst2"));
}

TEST(FileSystemTest, ExclusiveCreationRefusesExistingFile) {
  TempDir dir;
  // A descriptor comes back on success and a negative value once the name exists.
  int fd = platform::CreateExclusive(dir / "flag");
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_LT(platform::CreateExclusive(dir / "flag"), 0);
}

TEST(FileSystemTest, WholeExclusiveCreationGivesTheNameOnlyWithItsContent) {
  TempDir dir;
  // The result is 0 on success and otherwise an errno value, as the EEXIST and ENOENT checks below
  // show.
  EXPECT_EQ(platform::CreateExclusiveWhole(dir / "flag", "Velkor 1 on here\n"), 0);
  EXPECT_EQ(ReadFile(dir / "flag"), "Velkor 1 on here\n");
  // The name is taken: refused, the file as it was.
  EXPECT_EQ(platform::CreateExclusiveWhole(dir / "flag", "other"), EEXIST);
  EXPECT_EQ(ReadFile(dir / "flag"), "Velkor 1 on here\n");
  EXPECT_EQ(platform::CreateExclusiveWhole(dir / "none/flag", "x"), ENOENT);
  // Neither refused call left a file behind, temporary or otherwise.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"flag"});
}

// A process killed while it writes the content (here by the file size
// limit's signal, at the first byte past the limit) leaves no name at all,
// never a short file under the name.
TEST(FileSystemTest, WholeExclusiveCreationKilledWhileWritingLeavesNoName) {
  TempDir dir;
  const pid_t child = ::fork();
  if (child == 0) {
    // The 4096-byte cap holds in the child only; SIGXFSZ is set back to its default action, so
    // crossing the cap kills the child instead of giving it an error return.
    const struct rlimit limit = {4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_DFL);
    platform::CreateExclusiveWhole(dir / "flag", std::string(100000, 'x'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the write was not stopped";
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  // An empty listing means the kill left no file under any name.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{});
}

TEST(FileSystemTest, HiddenNamesStartWithADot) {
  // Only the last path component is checked, so the dot in the directory part /x.y does not make
  // visible hidden.
  EXPECT_TRUE(platform::IsHiddenName("/x/.hidden"));
  EXPECT_TRUE(platform::IsHiddenName(".profile"));
  EXPECT_FALSE(platform::IsHiddenName("/x.y/visible"));
  EXPECT_FALSE(platform::IsHiddenName("C:\\DIR\\FILE.TXT"));
}

TEST(FileSystemTest, TimesAreSetAndRead) {
  TempDir dir;
  WriteFile(dir / "f", "x");
  // The second value is the modification time, as FileModTime reads back.
  ASSERT_TRUE(platform::SetFileTimes(dir / "f", 1000000000, 1200000000));
  std::time_t m = 0;
  ASSERT_TRUE(platform::FileModTime(dir / "f", &m));
  EXPECT_EQ(m, 1200000000);
  // A missing file gives false.
  EXPECT_FALSE(platform::FileModTime(dir / "none", &m));
}

TEST(FileSystemTest, ListsDirectories) {
  TempDir dir;
  WriteFile(dir / "a", "");
  WriteFile(dir / "b", "");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListDirectory(dir.path(), &names));
  // The test does not rely on listing order, so the names are sorted first; the result holds only
  // a and b, so . and .. are not listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(platform::ListDirectory(dir / "none", &names));
}

TEST(ShellTest, ExitCodesAndQuoting) {
  EXPECT_EQ(platform::RunShell("exit 0"), 0);
  EXPECT_EQ(platform::RunShell("exit 3"), 3);
  TempDir dir;
  // The string holds a semicolon, a command and unmatched quotes; ShellQuote must turn it into one
  // literal word, so printf writes it exactly and touch never runs.
  const std::string evil = "x; touch " + (dir / "pwned") + "; 'q\"";
  std::string cmd =
      "printf %s " + platform::ShellQuote(evil) + " > " + platform::ShellQuote(dir / "out");
  EXPECT_EQ(platform::RunShell(cmd), 0);
  EXPECT_EQ(ReadFile(dir / "out"), evil);
  EXPECT_FALSE(Exists(dir / "pwned"));
}

TEST(UpdateLockedFileTest, CreatesReadsAndReplacesTheContents) {
  TempDir tmp;
  const std::string path = tmp / "counter";
  std::vector<std::string> seen;
  // Records every old content it is handed and returns that content with an x appended.
  auto append_x = [&seen](const std::string& old) {
    seen.push_back(old);
    return old + "x";
  };
  ASSERT_TRUE(platform::UpdateLockedFile(path, append_x));
  ASSERT_TRUE(platform::UpdateLockedFile(path, append_x));
  // The first call sees an empty string because the file did not exist yet.
  EXPECT_EQ(seen, (std::vector<std::string>{"", "x"}));
  EXPECT_EQ(ReadFile(path), "xx");
  // A shorter new contents leaves nothing of the old behind.
  ASSERT_TRUE(platform::UpdateLockedFile(path, [](const std::string&) { return "y"; }));
  EXPECT_EQ(ReadFile(path), "y");
  // A missing directory gives false.
  EXPECT_FALSE(platform::UpdateLockedFile(tmp / "missing/counter", append_x));
}

}  // namespace

namespace {

TEST(FileSystemTest, RenameNoReplaceNeverOverwritesAndRenamesALinkItself) {
  TempDir dir;
  WriteFile(dir / "a.pkt", "a");
  WriteFile(dir / "a.bad", "earlier");
  // A taken target name gives false with errno EEXIST, and the existing file keeps its contents.
  EXPECT_FALSE(platform::RenameNoReplace(dir / "a.pkt", dir / "a.bad"));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadFile(dir / "a.bad"), "earlier");
  EXPECT_TRUE(platform::RenameNoReplace(dir / "a.pkt", dir / "a.1.bad"));
  EXPECT_EQ(ReadFile(dir / "a.1.bad"), "a");
  EXPECT_FALSE(platform::FileExists(dir / "a.pkt"));
  // A link to itself is renamed as it is.
  ASSERT_EQ(::symlink("loop.pkt", (dir / "loop.pkt").c_str()), 0);
  EXPECT_TRUE(platform::RenameNoReplace(dir / "loop.pkt", dir / "loop.bad"));
  // The buffer is zeroed and readlink is given one byte less than its size, so the text stays
  // terminated.
  char target[64] = {};
  ASSERT_GT(::readlink((dir / "loop.bad").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "loop.pkt");
}

TEST(FileSystemTest, ALockOfAnotherProcessIsSeenAndOurOwnProbeLeavesNone) {
  TempDir dir;
  WriteFile(dir / "p.pkt", "data");
  // Each round has a child hold one kind of lock: an fcntl record lock, then a flock lock.
  for (bool use_flock : {false, true}) {
    SCOPED_TRACE(use_flock ? "flock" : "fcntl");
    int ready[2];
    // The parent blocks on this pipe until the child reports whether it got the lock, y or n.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      const int fd = ::open((dir / "p.pkt").c_str(), O_RDWR);
      // Zeroed l_start and l_len cover the whole file.
      struct flock lock = {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const bool locked = use_flock ? ::flock(fd, LOCK_EX) == 0 : ::fcntl(fd, F_SETLK, &lock) == 0;
      const char c = locked ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      ::pause();
      ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    // The probe gets a read-only stream opened separately from the child's descriptor.
    std::FILE* f = std::fopen((dir / "p.pkt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(platform::LockedByAnotherProcess(f));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Once the child is killed and reaped its lock is gone, so the probe reports none.
    EXPECT_FALSE(platform::LockedByAnotherProcess(f));
    // The probe took no lock of its own that would keep a writer out.
    const int fd = ::open((dir / "p.pkt").c_str(), O_RDWR);
    // A non-blocking exclusive flock can only succeed if nothing holds a lock on the file.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    std::fclose(f);
    ::close(ready[0]);
    ::close(ready[1]);
  }
}

}  // namespace

namespace {

// RemoveFile takes what the C library's remove takes (a file, a link
// itself, an empty directory); UnlinkName, the exit handlers' call, never a
// directory.
TEST(FileSystemTest, RemoveFileTakesAnEmptyDirectoryTooAndUnlinkNameNever) {
  // Each row names a remover and whether it should succeed on a plain file and on an empty
  // directory.
  struct Case {
    const char* what;
    bool (*remove)(const std::string&);
    bool removes_file, removes_empty_directory;
  };
  const Case cases[] = {
      {"RemoveFile", [](const std::string& p) { return platform::RemoveFile(p); }, true, true},
      {"UnlinkName", [](const std::string& p) { return platform::UnlinkName(p.c_str()); }, true,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteFile(dir / "file", "x");
    WriteFile(dir / "target", "kept");
    // The link points at a sibling file; removing the link must leave that file as it was.
    ASSERT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    ASSERT_EQ(::mkdir((dir / "empty").c_str(), 0700), 0);
    EXPECT_EQ(c.remove(dir / "file"), c.removes_file);
    EXPECT_FALSE(platform::FileExists(dir / "file"));
    EXPECT_TRUE(c.remove(dir / "link"));
    EXPECT_EQ(ReadFile(dir / "target"), "kept") << "the link's target stays";
    // errno is cleared first so that a value left over from earlier cannot satisfy the check.
    errno = 0;
    EXPECT_EQ(c.remove(dir / "empty"), c.removes_empty_directory);
    EXPECT_EQ(platform::IsDirectory(dir / "empty"), !c.removes_empty_directory);
    if (!c.removes_empty_directory) {
      EXPECT_EQ(errno, EISDIR);
    }
    errno = 0;
    // Both removers fail on a missing name and set errno to ENOENT.
    EXPECT_FALSE(c.remove(dir / "missing"));
    EXPECT_EQ(errno, ENOENT);
  }
}

TEST(FileSystemTest, AppendInSignalCreatesTheFileThenAppends) {
  TempDir dir;
  // The umask is pinned at 022 so that the new file's mode can be checked, and it is restored
  // right after the two appends.
  const mode_t mask = ::umask(022);
  EXPECT_TRUE(platform::AppendInSignal((dir / "report").c_str(), "one\n", 4));
  EXPECT_TRUE(platform::AppendInSignal((dir / "report").c_str(), "two\n", 4));
  ::umask(mask);
  EXPECT_EQ(ReadFile(dir / "report"), "one\ntwo\n");
  platform::FileIdentity id;
  ASSERT_TRUE(platform::IdentifyFile(dir / "report", &id));
  // The second append added to the file and did not recreate it.
  EXPECT_EQ(id.mode, 0644u);
  // Nowhere to write: false, nothing made.
  EXPECT_FALSE(platform::AppendInSignal((dir / "none/report").c_str(), "x", 1));
  // A directory cannot be appended to.
  EXPECT_FALSE(platform::AppendInSignal(dir.path().c_str(), "x", 1));
  // Only report exists: the failed calls made nothing.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"report"});
}

TEST(FileSystemTest, CanWriteExistingFileIsFalseForAMissingFileAndCreatesNothing) {
  TempDir dir;
  WriteFile(dir / "stamp", "");
  EXPECT_TRUE(platform::CanWriteExistingFile(dir / "stamp"));
  EXPECT_FALSE(platform::CanWriteExistingFile(dir / "missing"));
  EXPECT_FALSE(platform::FileExists(dir / "missing"));
  if (::geteuid() != 0) {  // root may write whatever the mode says
    // With mode 0444 the check gives false, so it reads permission and not just existence.
    ASSERT_TRUE(platform::SetFileMode(dir / "stamp", 0444));
    EXPECT_FALSE(platform::CanWriteExistingFile(dir / "stamp"));
  }
}

TEST(FileSystemTest, AFileIdentityTellsADirectoryFromARegularFile) {
  TempDir dir;
  WriteFile(dir / "file", "x");
  ASSERT_TRUE(platform::SetFileMode(dir / "file", 0640));
  platform::FileIdentity file, directory;
  ASSERT_TRUE(platform::IdentifyFile(dir / "file", &file));
  ASSERT_TRUE(platform::IdentifyFile(dir.path(), &directory));
  EXPECT_TRUE(file.IsRegular());
  EXPECT_FALSE(file.IsDirectory());
  EXPECT_TRUE(directory.IsDirectory());
  EXPECT_FALSE(directory.IsRegular());
  EXPECT_EQ(file.mode, 0640u);
  // mode holds only the permission bits (07777), while st_mode also keeps the file type bits.
  EXPECT_EQ(file.st_mode & 07777u, file.mode);
  EXPECT_NE(file.st_mode, file.mode) << "the type bits are kept";
  platform::FilePtr open = platform::OpenFile(dir / "file", "rb");
  ASSERT_TRUE(open);
  platform::FileIdentity opened;
  // The identity taken from an open stream matches the one taken from the path.
  ASSERT_TRUE(platform::IdentifyOpenFile(open.get(), &opened));
  EXPECT_TRUE(opened.IsRegular());
  EXPECT_EQ(opened.st_mode, file.st_mode);
}

TEST(TextFileTest, AScratchFileIsWrittenAndReadBack) {
  // The scratch file has no name in the test; it is both written and read through the same stream.
  platform::FilePtr scratch = platform::OpenScratchFile();
  ASSERT_TRUE(scratch);
  const std::string text(100000, 's');
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), scratch.get()), text.size());
  ASSERT_EQ(std::fseek(scratch.get(), 0, SEEK_SET), 0);
  // The buffer is one byte longer than what was written, so an fread count equal to text.size()
  // shows the stream ends right there.
  std::string back(text.size() + 1, '\0');
  EXPECT_EQ(std::fread(back.data(), 1, back.size(), scratch.get()), text.size());
  back.resize(text.size());
  EXPECT_EQ(back, text);
}

}  // namespace
