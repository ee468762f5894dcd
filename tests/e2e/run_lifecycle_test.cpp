// Start-up and shutdown of the real binary: log lines, the timestamp file,
// the semaphore and the start-up checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "e2e/msg_file.h"
#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

const std::string kBanner = "\nVelkor 3.01/W32  Copyright (c) the Velkor developers\n";

TEST(RunLifecycleTest, NormalRunLogsSetsTimestampAndReleasesSemaphore) {
  TempDir dir;
  WriteFile(
      dir / "velkor.cfg",
      "LogFile: \"v.log\"\nTimeStampFile: \"v.ts\"\nSemaphore: 5 \"v.sem\"\nAddress: 2:5020/1\n");
  WriteFile(dir / "v.ts", "");
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "v.ts").c_str(), old_times, 0), 0);
  std::time_t before = std::time(nullptr);
  RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
  std::time_t after = std::time(nullptr);
  EXPECT_EQ(r.status, 0);
  const std::string summary =
      "Summary: 0 scanned, 0 routed, 0 busy, 0 copied, 0 moved, 0 deleted, 0 bad, 0 skipped, 0 "
      "errors.";
  EXPECT_EQ(r.out, kBanner + "--- Velkor 3.01/W32 started.\n" + summary +
                       "\n--- Velkor 3.01/W32 stopped.\n");
  EXPECT_EQ(LogLines(dir / "v.log"),
            (std::vector<std::string>{"--- Velkor 3.01/W32 started.", summary,
                                      "--- Velkor 3.01/W32 stopped."}));
  struct stat st;
  ASSERT_EQ(stat((dir / "v.ts").c_str(), &st), 0);
  EXPECT_GE(st.st_mtime, before);
  EXPECT_LE(st.st_mtime, after);
  EXPECT_EQ(st.st_atime, st.st_mtime);
  EXPECT_FALSE(Exists(dir / "v.sem"));

  // A second run appends to the same log.
  r = RunVelkor({"-c", "velkor.cfg"}, {dir.path()});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(LogLines(dir / "v.log").size(), 6u);
}

TEST(RunLifecycleTest, FailedStartUpLeavesAnotherRunsSemaphoreAlone) {
  TempDir dir;
  WriteFile(dir / "velkor.cfg", "Semaphore: 5 \"v.sem\"\nLogFile: \"v.log\"\n");  // no Address:
  WriteFile(dir / "v.sem", "held by another run");
  RunResult r = RunVelkor({}, {dir.path()});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(ReadFile(dir / "v.sem"), "held by another run");
  // The exit handler still ran: the log has its stopped line.
  EXPECT_EQ(LogLines(dir / "v.log"), (std::vector<std::string>{"--- Velkor 3.01/W32 started.",
                                                               "--- Velkor 3.01/W32 stopped."}));
}

// "Semaphore:" naming a file another program holds: the run waits, goes
// on beside it, and leaves it where it was, unchanged.
TEST(RunLifecycleTest, AnotherProgramsSemaphoreIsWaitedForAndNeverRemoved) {
  TempDir dir;
  WriteFile(dir / "velkor.cfg",
            "Address: 2:5020/1\nLogFile: \"v.log\"\nSemaphore: 1 \"v.sem\"\n");
  WriteFile(dir / "v.sem", "held by the tosser");
  for (int run = 0; run < 2; ++run) {
    RunResult r = RunVelkor({}, {dir.path()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Semaphore file 'v.sem' now ignored by time.\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(ReadFile(dir / "v.sem"), "held by the tosser") << run;
  }
  // Once it is gone, the run makes its own and removes it at its end.
  std::filesystem::remove(dir / "v.sem");
  EXPECT_EQ(RunVelkor({}, {dir.path()}).status, 0);
  EXPECT_FALSE(Exists(dir / "v.sem"));
}

TEST(RunLifecycleTest, UnpackNeedsOutboundAndTempMail) {
  TempDir dir;
  WriteFile(dir / "velkor.cfg", "Address: 2:5020/1\n");
  RunResult r = RunVelkor({"-tu"}, {dir.path()});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("Outbound directory not specified."), std::string::npos) << r.out;
}

TEST(RunLifecycleTest, UncreatableSemaphoreFailsStartUp) {
  TempDir dir;
  WriteFile(dir / "velkor.cfg", "Address: 2:5020/1\nSemaphore: 1 \"no/such/dir/v.sem\"\n");
  RunResult r = RunVelkor({}, {dir.path()});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner + "Unable to create semaphore file 'no/such/dir/v.sem'.\n");
}

}  // namespace

// A packet that would grow past the limit is a write error like a full
// disk: the route fails with its error line, the run ends with its summary
// and stop line and status 1, and the message stays to be routed later.
TEST(RunLifecycleTest, AWritePastTheFileSizeLimitFailsLikeAFullDisk) {
  TempDir dir;
  MsgSpec big = LocalNetmail();
  big.body.assign(60, std::string(400, 'x'));  // 24 kB: more than the limit
  WriteMsgs(dir / "netmail", {big});
  const std::string before = ReadFile(dir / "netmail/1.msg");
  WriteFile(dir / "velkor.cfg",
            "Address: 2:5020/1\nLogFile: \"v.log\"\nOutbound: \"outbound\"\n"
            "KillRoutedMessage: Always\n"
            "ScanDir: \"netmail\"\nMask: * * * * * *\nAction: Route Normal %\n");
  const RunResult r = RunVelkorUnderFileSizeLimit(16000, {"-c", "velkor.cfg"}, {dir.path()});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::vector<std::string> log = LogLines(dir / "v.log");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "--- Velkor 3.01/W32 stopped.");
  bool summary = false;
  for (const std::string& line : log) {
    if (line.rfind("Summary: ", 0) == 0) {
      summary = true;
      EXPECT_NE(line.find(" 0 routed,"), std::string::npos) << line;
      EXPECT_EQ(line.find(" 0 errors."), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(summary);
  EXPECT_NE(r.out.find("File too large"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(dir / "netmail/1.msg"), before);
}
