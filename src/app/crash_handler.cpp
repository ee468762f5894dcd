#include "app/crash_handler.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "run/check_point.h"
#include "run/semaphore.h"
#include "run/version.h"

void CrashHandler(int signal_number) {
  std::printf("Internal Error!!! Please, read report.err in documentation.\n");
  std::fflush(stdout);
  if (std::FILE* f = std::fopen(kCrashReportFile, "a")) {
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &tm);
    std::fprintf(f, "---------------------------------------\n");
    std::fprintf(f, "%s Velkor %s\n", stamp, kVelkorVersion);
    std::fprintf(f, "Check point: %ld\n", static_cast<long>(CheckPoint));
    std::fprintf(f, "Signal: %u\n", static_cast<unsigned>(signal_number));
    std::fprintf(f, "---------------------------------------\n");
    std::fclose(f);
  }
  ReleaseSemaphore();
  std::exit(255);
}

void InstallCrashHandler() {
  std::signal(SIGSEGV, CrashHandler);
  std::signal(SIGILL, CrashHandler);
}
