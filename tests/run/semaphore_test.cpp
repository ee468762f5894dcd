/*
 * Exercises the start-up semaphore on real files in a temporary directory, with Cfg.SemaphoreFile
 * and Cfg.SemaphoreWait set by each test. AcquireSemaphore can create the file with this process's
 * mark, wait for a present file to go, remove one left by a dead process, or go on beside a
 * foreign one after the wait. It stops on a live run's mark. HoldsSemaphore tells whether this run
 * owns the file, and the screen text is compared word for word.
 */
#include "run/semaphore.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "run/log_stream.h"
#include "run/process_mark.h"
#include "run/run_state.h"
#include "run/settings.h"
#include "support/file_util.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

class SemaphoreTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRunState(); }
  // Release comes before the reset, so a semaphore a test still holds is given back before the run
  // globals return to their start values.
  void TearDown() override {
    ReleaseSemaphore();
    ResetRunState();
  }
  std::string Screen() { return capture_.Screen(); }
  TempDir dir_;
  LogCapture capture_;
};

// With no file configured, acquisition succeeds but nothing is held.
TEST_F(SemaphoreTest, NoSemaphoreConfigured) {
  EXPECT_TRUE(AcquireSemaphore());
  EXPECT_FALSE(HoldsSemaphore());
}

TEST_F(SemaphoreTest, FreeSemaphoreIsTakenAndReleased) {
  Cfg.SemaphoreFile = dir_ / "sem";
  Cfg.SemaphoreWait = 5;
  ASSERT_TRUE(AcquireSemaphore());
  EXPECT_TRUE(Exists(dir_ / "sem"));
  EXPECT_TRUE(HoldsSemaphore());
  EXPECT_EQ(Screen(), "");
  ReleaseSemaphore();
  EXPECT_FALSE(Exists(dir_ / "sem"));
}

TEST_F(SemaphoreTest, ReleasedWhileWaiting) {
  Cfg.SemaphoreFile = dir_ / "sem";
  Cfg.SemaphoreWait = 10;
  WriteFile(dir_ / "sem", "");
  // The file goes after 1.5 s, well inside the 10 s wait, so AcquireSemaphore sees the release and
  // then creates its own file, which is why the file exists afterwards.
  std::thread remover([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::remove((dir_ / "sem").c_str());
  });
  bool ok = AcquireSemaphore();
  remover.join();
  ASSERT_TRUE(ok);
  EXPECT_EQ(Screen(), "Detected semaphore file '" + (dir_ / "sem") + "'.\nSemaphore file '" +
                          (dir_ / "sem") + "' now released.\n");
  EXPECT_TRUE(Exists(dir_ / "sem"));
}

// Another program's file is that program's: after the wait the run goes on
// beside it, and neither start nor end removes or changes it.
TEST_F(SemaphoreTest, ForeignFileStillPresentAfterWaitIsIgnoredAndKept) {
  Cfg.SemaphoreFile = dir_ / "sem";
  Cfg.SemaphoreWait = 1;
  WriteFile(dir_ / "sem", "foreign");
  ASSERT_TRUE(AcquireSemaphore());
  EXPECT_EQ(Screen(), "Detected semaphore file '" + (dir_ / "sem") + "'.\nSemaphore file '" +
                          (dir_ / "sem") + "' now ignored by time.\n");
  EXPECT_EQ(ReadFile(dir_ / "sem"), "foreign");
  EXPECT_FALSE(HoldsSemaphore());
  ReleaseSemaphore();
  ReleaseSemaphoreInSignal();
  EXPECT_EQ(ReadFile(dir_ / "sem"), "foreign");
}

TEST_F(SemaphoreTest, LeftByAKilledRunIsRemovedWithoutWaiting) {
  Cfg.SemaphoreFile = dir_ / "sem";
  Cfg.SemaphoreWait = 30;
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  std::string mark = ProcessMark();
  std::string pid = " ";  // appended, not " " + ...: GCC 12 warns of an overlap there
  pid += std::to_string(child);
  // Replaces the span from the first space up to the next space searched from index 7, that is the
  // pid with its leading space, by the reaped child's id, so the host part still names this
  // machine.
  mark.replace(mark.find(' '), mark.find(' ', 7) - mark.find(' '), pid);
  WriteFile(dir_ / "sem", mark);
  // A dead owner on this host is removed at once, so the 30 s wait never starts.
  ASSERT_TRUE(AcquireSemaphore());
  EXPECT_EQ(Screen(), "Stale semaphore file '" + (dir_ / "sem") + "' of process " +
                          std::to_string(child) + " removed.\n");
  EXPECT_EQ(ReadFile(dir_ / "sem"), ProcessMark());
}

TEST_F(SemaphoreTest, OfALiveRunIsNeverTakenOverByTime) {
  Cfg.SemaphoreFile = dir_ / "sem";
  Cfg.SemaphoreWait = 1;
  WriteFile(dir_ / "sem", ProcessMark());  // this process stands for the live run
  // The 1 s wait is short, but a live owner's mark still makes start-up fail; time alone does not
  // override it.
  EXPECT_FALSE(AcquireSemaphore());
  EXPECT_FALSE(HoldsSemaphore());
  EXPECT_NE(Screen().find("Semaphore file '" + (dir_ / "sem") + "' is held by running process " +
                          std::to_string(getpid()) + ". Stop.\n"),
            std::string::npos)
      << Screen();
  EXPECT_EQ(ReadFile(dir_ / "sem"), ProcessMark());
}

TEST_F(SemaphoreTest, ReleaseLeavesAForeignFileAlone) {
  Cfg.SemaphoreFile = dir_ / "sem";
  WriteFile(dir_ / "sem", "other run");
  ReleaseSemaphore();  // this run never acquired it
  EXPECT_EQ(ReadFile(dir_ / "sem"), "other run");
}

TEST_F(SemaphoreTest, UncreatableFileFailsStartUp) {
  // An empty name and a path under a missing directory both fail creation and must stop start-up.
  for (std::string name : {std::string(""), dir_ / "no/such/dir/sem"}) {
    Cfg.SemaphoreFile = name;
    EXPECT_FALSE(AcquireSemaphore());
    EXPECT_NE(Screen().find("Unable to create semaphore file '" + name + "'."), std::string::npos);
    EXPECT_FALSE(HoldsSemaphore());
  }
}

}  // namespace
