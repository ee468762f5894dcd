#include "run/process_mark.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>

#include "platform/file_system.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

std::string Host() {
  char host[HOST_NAME_MAX + 1] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

// The id of a process that has ended (and been reaped).
long GonePid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  waitpid(child, &status, 0);
  return child;
}

class ProcessMarkTest : public ::testing::Test {
 protected:
  TempDir dir;  // first: path is made from it
  std::string path = dir / "x.bsy";
};

TEST_F(ProcessMarkTest, CreatedFileCarriesTheMarkAndIsExclusive) {
  ASSERT_EQ(CreateMarkedFile(path), 0);
  EXPECT_EQ(ReadFile(path), "Velkor " + std::to_string(getpid()) + " on " + Host() + "\n");
  EXPECT_EQ(CreateMarkedFile(path), EEXIST);
  EXPECT_EQ(CreateMarkedFile(dir / "no/such/x.bsy"), ENOENT);
}

// A forked child that writes marks writes its own, even when the parent
// had made its mark before the fork.
TEST_F(ProcessMarkTest, AForkedChildMarksWithItsOwnId) {
  const std::string parent = ProcessMark();
  const pid_t child = fork();
  if (child == 0) _exit(CreateMarkedFile(path) == 0 ? 0 : 1);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(path), "Velkor " + std::to_string(child) + " on " + Host() + "\n");
  EXPECT_EQ(ProcessMarkOf(child), ReadFile(path));
  EXPECT_EQ(ProcessMark(), parent);
  EXPECT_EQ(parent, "Velkor " + std::to_string(getpid()) + " on " + Host() + "\n");
}

TEST_F(ProcessMarkTest, StateOfTheRecordedProcess) {
  const long gone = GonePid();
  const struct {
    std::string contents;
    MarkState state;
    long pid;
  } cases[] = {
      {"", MarkState::Foreign, 0},  // the mailer's empty flag
      {"binkd 123\n", MarkState::Foreign, 0},
      {"Velkor x on " + Host() + "\n", MarkState::Foreign, 0},
      {"Velkor " + std::to_string(gone) + " on another-host\n", MarkState::Foreign, 0},
      {"Velkor " + std::to_string(gone) + " on " + Host() + "\n", MarkState::Stale, gone},
      {"Velkor " + std::to_string(getpid()) + " on " + Host() + "\n", MarkState::Alive, getpid()},
  };
  for (const auto& c : cases) {
    WriteFile(path, c.contents);
    long pid = 0;
    EXPECT_EQ(ReadMark(path, &pid), c.state) << c.contents;
    EXPECT_EQ(pid, c.pid) << c.contents;
  }
  std::remove(path.c_str());
  long pid = 0;
  EXPECT_EQ(ReadMark(path, &pid), MarkState::Missing);
}

TEST_F(ProcessMarkTest, TakeResults) {
  const std::string stale = "Velkor " + std::to_string(GonePid()) + " on " + Host() + "\n";
  const std::string own = "Velkor " + std::to_string(getpid()) + " on " + Host() + "\n";
  const struct {
    const char* what;
    std::optional<std::string> before;  // none: no file
    TakeResult result;
    MarkState state;
  } cases[] = {
      {"free", std::nullopt, TakeResult::Created, MarkState::Missing},
      {"stale", stale, TakeResult::TookOver, MarkState::Stale},
      {"foreign", std::string(), TakeResult::Held, MarkState::Foreign},
      {"live", own, TakeResult::Held, MarkState::Alive},
  };
  for (const auto& c : cases) {
    std::remove(path.c_str());
    if (c.before) WriteFile(path, *c.before);
    long pid = 0;
    MarkState state = MarkState::Missing;
    int error = 0;
    EXPECT_EQ(TakeMarkedFile(path, &pid, &state, &error), c.result) << c.what;
    EXPECT_EQ(state, c.state) << c.what;
    EXPECT_EQ(error, 0) << c.what;
    const bool ours = c.result == TakeResult::Created || c.result == TakeResult::TookOver;
    EXPECT_EQ(ReadFile(path), ours ? own : *c.before) << c.what;
  }
  long pid = 0;
  MarkState state = MarkState::Missing;
  int error = 0;
  EXPECT_EQ(TakeMarkedFile(dir / "no/such/x.bsy", &pid, &state, &error), TakeResult::Failed);
  EXPECT_EQ(error, ENOENT);
}

// Two runs found the same stale file; the other one took it over while
// this one waited for its turn. This one must find the other's mark and
// leave its file alone, not remove it as the stale one it saw.
TEST_F(ProcessMarkTest, TakeoverLooksAgainInItsTurn) {
  WriteFile(path, "Velkor " + std::to_string(GonePid()) + " on " + Host() + "\n");
  int go[2];
  ASSERT_EQ(pipe(go), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(go[1]);
    char byte = 0;
    if (read(go[0], &byte, 1) != 1) _exit(2);
    long pid = 0;
    MarkState state = MarkState::Missing;
    int error = 0;
    const TakeResult r = TakeMarkedFile(path, &pid, &state, &error);
    _exit(r == TakeResult::Held && state == MarkState::Alive ? 0 : 1);
  }
  close(go[0]);
  {
    // Taken after the fork: a lock the child inherited would be its own.
    const platform::DirectoryLock other_run(dir.path());  // the other run's turn
    ASSERT_TRUE(other_run.Held());
    const char byte = 1;
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    close(go[1]);
    // Time for the child to read the stale mark and wait for the turn.
    usleep(200 * 1000);
    std::remove(path.c_str());
    ASSERT_EQ(CreateMarkedFile(path), 0);  // taken over by the other run
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(path), "Velkor " + std::to_string(getpid()) + " on " + Host() + "\n");
}

}  // namespace
