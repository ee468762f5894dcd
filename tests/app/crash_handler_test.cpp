#include "app/crash_handler.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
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

// The report is formatted without any library call; its time must still be
// what strftime would write for the local time.
TEST(CrashHandlerTest, ReportTimeMatchesTheCalendar) {
  struct {
    std::time_t now;
    long offset;
  } cases[] = {
      {0, 0},                   // the epoch
      {951868799, 0},           // 29.02.2000 23:59:59, a leap day of a century year
      {951868799, 1},           // one second later: 01.03.2000
      {1709251199, 3 * 3600},   // 01.03.2024 02:59:59 local, a day after a leap day
      {1704067200, -5 * 3600},  // UTC new year, still 2023 west of Greenwich
      {4102444799, 0},          // 31.12.2099 23:59:59
      {1798761599, 14 * 3600},
  };
  for (const auto& c : cases) {
    char report[256];
    std::size_t length = FormatCrashReport(report, sizeof report, c.now, c.offset, -42, 11);
    std::time_t shifted = c.now + c.offset;
    std::tm tm{};
    gmtime_r(&shifted, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &tm);
    const std::string dashes = "---------------------------------------\n";
    EXPECT_EQ(std::string(report, length),
              dashes + stamp + " Velkor 3.01/W32\nCheck point: -42\nSignal: 11\n" + dashes)
        << c.now;
  }
  // A buffer too small keeps what fits.
  char small[10];
  EXPECT_EQ(FormatCrashReport(small, sizeof small, 0, 0, 1, 4), sizeof small);
  EXPECT_EQ(std::string(small, sizeof small), "----------");
}

}  // namespace
