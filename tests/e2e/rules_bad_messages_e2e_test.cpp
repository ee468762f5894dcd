// Messages that cannot be read: the four modes of "BadMessages:", a message
// file locked by another process, and a crash while the run waits for the
// semaphore.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "rules_e2e_fixture.h"

namespace {

class BadMessageTest : public RulesE2eTest {
 protected:
  // net: 1 and 3 are good, 2 is shorter than a header.
  void Base() {
    Dirs({"net", "cp", "bad"});
    const MsgSpec one{.subject = "one"};
    const MsgSpec three{.subject = "three"};
    WriteMsg(dir_ / "net", 1, one);
    WriteFile(dir_ / "net/2.msg", kBroken);
    WriteMsg(dir_ / "net", 3, three);
  }
  void ConfigWith(const std::string& bad_messages) {
    Config(bad_messages + "ScanDir: \"net\"\nMask: * * * * * *\nAction: Copy \"cp\"\n");
  }
  std::vector<std::string> CopiedSubjects() {
    std::vector<std::string> out;
    for (const std::string& name : Names("cp")) out.push_back(Msg("cp", name).subject);
    return out;
  }

  const std::string kBroken = "not a message, shorter than its header";
};

TEST_F(BadMessageTest, SkipLeavesItAndGoesOn) {
  Base();
  ConfigWith("BadMessages: Skip\n");
  ASSERT_EQ(Run().status, 0);
  EXPECT_TRUE(Logged("Skip bad message net/2.msg"));
  EXPECT_EQ(ReadFile(dir_ / "net/2.msg"), kBroken);
  EXPECT_EQ(CopiedSubjects(), (Files{"one", "three"}));
}

TEST_F(BadMessageTest, ExitStopsTheRunWithStatus255) {
  for (const char* statement : {"BadMessages: Exit\n", ""}) {  // Exit is the default
    Base();
    ConfigWith(statement);
    RunResult r = Run();
    EXPECT_EQ(r.status, 255) << statement;
    EXPECT_NE(r.out.find("Message net/2.msg is bad. Exit.\n"), std::string::npos) << r.out;
    auto log = Log();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 3], "Message net/2.msg is bad. Exit.");
    // The exit passes through the summary like any other end of a run.
    EXPECT_EQ(log[log.size() - 2],
              "Summary: 1 scanned, 0 routed, 0 busy, 1 copied, 0 moved, 0 deleted, 1 bad, 0 "
              "skipped, 0 errors.");
    EXPECT_EQ(log.back(), "--- Velkor 3.01/W32 stopped.");
    EXPECT_EQ(CopiedSubjects(), Files{"one"});
    EXPECT_EQ(ReadFile(dir_ / "net/2.msg"), kBroken);
    std::filesystem::remove_all(dir_ / "cp");
    std::filesystem::remove(dir_ / "velkor.log");
  }
}

TEST_F(BadMessageTest, MoveKeepsTheStoredBytesInTheBadBase) {
  Base();
  ConfigWith("BadMessages: Move \"bad\"\n");
  ASSERT_EQ(Run().status, 0);
  EXPECT_TRUE(Logged("Move bad message net/2.msg to bad/"));
  EXPECT_EQ(Names("net"), (Files{"1.msg", "3.msg"}));
  ASSERT_EQ(Names("bad"), Files{"1.msg"});
  EXPECT_EQ(ReadFile(dir_ / "bad/1.msg"), kBroken);
  EXPECT_EQ(CopiedSubjects(), (Files{"one", "three"}));
}

TEST_F(BadMessageTest, DeleteRemovesIt) {
  Base();
  ConfigWith("BadMessages: Delete\n");
  ASSERT_EQ(Run().status, 0);
  EXPECT_TRUE(Logged("Delete bad message net/2.msg"));
  EXPECT_EQ(Names("net"), (Files{"1.msg", "3.msg"}));
  EXPECT_EQ(CopiedSubjects(), (Files{"one", "three"}));
}

// A message file that cannot be opened for lack of permission is held by
// another process: it is left alone, with its line, and is not bad. Root
// reads any file, so the run is made as an ordinary user then.
TEST_F(BadMessageTest, ALockedMessageIsSkipped) {
  Dirs({"net"});
  for (int i = 1; i <= 3; ++i) {
    WriteMsg(dir_ / "net", i, {.subject = "number " + std::to_string(i)});
  }
  const std::string locked = ReadFile(dir_ / "net/2.msg");
  ASSERT_EQ(chmod((dir_ / "net/2.msg").c_str(), 0), 0);
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Display \"seen @Subject\"\n");
  ASSERT_EQ(chmod((dir_ / "net").c_str(), 0777), 0);
  RunResult r;
  if (!RunUnprivileged(&r)) GTEST_SKIP() << "running as root needs setpriv";
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Logged("Message net/2.msg Locked by another process."));
  EXPECT_TRUE(Logged("seen number 1"));
  EXPECT_TRUE(Logged("seen number 3"));
  EXPECT_FALSE(Logged("seen number 2"));
  ASSERT_EQ(chmod((dir_ / "net/2.msg").c_str(), 0644), 0);
  EXPECT_EQ(ReadFile(dir_ / "net/2.msg"), locked);
}

// SIGSEGV while the run waits for another run's semaphore: one entry in
// "Velkor.err", exit status 255.
TEST_F(RulesE2eTest, CrashWhileWaitingForTheSemaphore) {
  Config("Semaphore: 60 \"run.sem\"\n");
  WriteFile(dir_ / "run.sem", "");
  const std::string binary = VelkorBinary();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir_.path().c_str()) != 0) _exit(126);
    FILE* null = std::freopen("/dev/null", "w", stdout);
    (void)null;
    setenv("TZ", "UTC", 1);
    execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  bool waiting = false;
  for (int i = 0; i < 200 && !waiting; ++i) {
    waiting = Logged("Detected semaphore file 'run.sem'.");
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(waiting);
  kill(pid, SIGSEGV);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 255);
  const std::vector<std::string> report = SplitLines(ReadFile(dir_ / "Velkor.err"));
  ASSERT_EQ(report.size(), 5u) << ReadFile(dir_ / "Velkor.err");
  EXPECT_EQ(report[0], std::string(39, '-'));
  EXPECT_NE(report[1].find(" Velkor 3.01/W32"), std::string::npos);
  EXPECT_EQ(report[2].rfind("Check point: ", 0), 0u);
  EXPECT_EQ(report[3], "Signal: 11");
  EXPECT_EQ(report[4], std::string(39, '-'));
  // The handler ends the process itself: the exit handler writes through
  // stdio, which the fault may have left in any state. The semaphore of the
  // other run is not this run's to remove.
  EXPECT_EQ(Log().back(), "Detected semaphore file 'run.sem'.");
  EXPECT_TRUE(Exists(dir_ / "run.sem"));
}

}  // namespace
