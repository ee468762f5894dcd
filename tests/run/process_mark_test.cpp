#include "run/process_mark.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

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

}  // namespace
