#include "app/crash_handler.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <regex>

#include "app/program.h"
#include "run/semaphore.h"
#include "run/settings.h"
#include "support/file_util.h"
#include "support/temp_dir.h"

namespace {

// Runs a child that takes the semaphore, registers the exit handler,
// installs the crash handler and raises the signal; returns its status.
int CrashChild(const std::string& dir, int signal_number) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(3);
    Cfg.SemaphoreFile = "run.sem";
    if (!AcquireSemaphore()) _exit(4);
    std::atexit(Shutdown);
    InstallCrashHandler();
    std::raise(signal_number);
    _exit(5);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TEST(CrashHandlerTest, AppendsOneEntryPerCrashAndReleasesTheSemaphore) {
  TempDir dir;
  WriteFile(dir / "Velkor.err", "earlier entry\n");
  struct {
    int sig;
    const char* text;
  } cases[] = {{SIGSEGV, "11"}, {SIGILL, "4"}};
  std::string expected = "earlier entry\n";
  for (const auto& c : cases) {
    EXPECT_EQ(CrashChild(dir.path(), c.sig), 255);
    EXPECT_FALSE(Exists(dir / "run.sem"));
    expected += "---------------------------------------\n";
    expected += R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d Velkor 3\.01/W32\n)";
    expected += "Check point: -?\\d+\n";
    expected += std::string("Signal: ") + c.text + "\n";
    expected += "---------------------------------------\n";
    std::string report = ReadFile(dir / "Velkor.err");
    EXPECT_TRUE(std::regex_match(report, std::regex(expected))) << report;
  }
}

}  // namespace
