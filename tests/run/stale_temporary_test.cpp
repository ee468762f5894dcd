/*
 * Checks how temporary files are tied to the process that wrote them. TemporaryOwner reads a pid
 * from a name of the form base.pid.tmp, and TemporaryNameFor makes such a name for this process.
 * RemoveStaleTemporaries deletes, in one directory, the listed temporaries whose base matches a
 * pattern and whose owner has ended, returns how many it removed and logs each removal.
 */
#include "run/stale_temporary.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "run/run_state.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

TEST(StaleTemporaryTest, TheOwnerIsReadFromTheNameOnly) {
  const struct {
    const char* name;
    long owner;
  } cases[] = {
      {"0001abcd.pkt.4711.tmp", 4711},
      {"a.PKT.1.tmp", 1},
      {"a.pkt.tmp", 0},        // no process id
      {"a.pkt.47x1.tmp", 0},   // not a number
      {"a.pkt.4711.tmp~", 0},  // not a temporary
      {".4711.tmp", 0},        // no name before it
      {"a.pkt..tmp", 0},
      {"a.pkt.12345678901.tmp", 0},  // too long for a process id
  };
  // A name gives 0, meaning no owner, when it does not end in .tmp, has nothing before the pid, or
  // has a pid part that is empty, not a number or 11 digits long.
  for (const auto& c : cases) EXPECT_EQ(TemporaryOwner(c.name), c.owner) << c.name;
  const std::string own = TemporaryNameFor("in/a.pkt");
  EXPECT_EQ(TemporaryOwner(own), static_cast<long>(::getpid())) << own;
  EXPECT_EQ(own.rfind("in/a.pkt.", 0), 0u);
}

class RemoveStaleTemporariesTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  void TearDown() override { ResetRunState(); }
  LogCapture log;
};

TEST_F(RemoveStaleTemporariesTest, OnlyThoseOfGoneProcessesBesideMatchingNamesGo) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child);
  // The test process's parent is still running, so its temporary stays even though it is not this
  // process.
  const std::string alive = std::to_string(::getppid());
  const std::string own = std::to_string(::getpid());
  TempDir dir;
  const std::vector<std::string> names = {
      "a.pkt." + dead + ".tmp", "b.PKT." + dead + ".tmp", "a.pkt." + alive + ".tmp",
      "a.pkt." + own + ".tmp",  "a.msg." + dead + ".tmp", "a.pkt",
  };
  for (const std::string& name : names) WriteFile(dir / name, "x");
  // Of the six names only two go: those with the dead pid and a base that the case-insensitive
  // pattern matches. The .msg one fails the pattern, and the plain a.pkt has no owner.
  EXPECT_EQ(RemoveStaleTemporaries(dir.path(), names, "*.[Pp][Kk][Tt]"), 2);
  std::vector<std::string> left = ListDir(dir.path());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {"a.msg." + dead + ".tmp", "a.pkt", "a.pkt." + alive + ".tmp",
                                       "a.pkt." + own + ".tmp"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_NE(log.Screen().find("Temporary file '" + dir / ("a.pkt." + dead + ".tmp") +
                              "' of a stopped run removed.\n"),
            std::string::npos)
      << log.Screen();
  // Already gone (another run took it): no error.
  EXPECT_EQ(RemoveStaleTemporaries(dir.path(), names, "*.[Pp][Kk][Tt]"), 0);
  // The second pass finds nothing to remove and must log no failure for the files already gone.
  EXPECT_EQ(log.Screen().find("Unable to remove"), std::string::npos);
}

}  // namespace
