#include "app/crash_handler.h"

#include <unistd.h>

#include <csignal>

#include "platform/file_system.h"
#include "platform/whole_file.h"
#include "run/check_point.h"
#include "run/run_state.h"
#include "run/semaphore.h"
#include "run/version.h"

namespace {

// The local time's offset from UTC, taken when the handler is installed:
// localtime is no call for a signal handler.
long g_utc_offset = 0;

[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::App, [] { g_utc_offset = 0; });

constexpr char kScreenText[] = "Internal Error!!! Please, read report.err in documentation.\n";
constexpr char kDashes[] = "---------------------------------------\n";

// Appends text to a fixed buffer, dropping what does not fit.
class Writer {
 public:
  Writer(char* buf, std::size_t size) : buf_(buf), size_(size) {}
  void Text(const char* text) {
    while (*text) Char(*text++);
  }
  void Char(char c) {
    if (length_ < size_) buf_[length_] = c;
    ++length_;
  }
  // Decimal, at least `width` digits.
  void Number(long long value, int width = 1) {
    unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                             : static_cast<unsigned long long>(value);
    if (value < 0) Char('-');
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    for (int i = n; i < width; ++i) Char('0');
    while (n > 0) Char(digits[--n]);
  }
  std::size_t Length() const { return length_ < size_ ? length_ : size_; }

 private:
  char* buf_;
  std::size_t size_;
  std::size_t length_ = 0;
};

// "%d.%m.%Y %H:%M:%S" of a count of seconds since the epoch, by the civil
// calendar (days to year, month and day without any library call).
void WriteStamp(Writer& out, long long seconds) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  out.Number(day, 2);
  out.Char('.');
  out.Number(month, 2);
  out.Char('.');
  out.Number(year, 4);
  out.Char(' ');
  out.Number(rest / 3600, 2);
  out.Char(':');
  out.Number(rest / 60 % 60, 2);
  out.Char(':');
  out.Number(rest % 60, 2);
}

}  // namespace

std::size_t FormatCrashReport(char* buf, std::size_t size, std::time_t now, long utc_offset,
                              long check_point, unsigned signal_number) {
  Writer out(buf, size);
  out.Text(kDashes);
  WriteStamp(out, static_cast<long long>(now) + utc_offset);
  out.Text(" Velkor ");
  out.Text(kVelkorVersion);
  out.Text("\nCheck point: ");
  out.Number(check_point);
  out.Text("\nSignal: ");
  out.Number(signal_number);
  out.Char('\n');
  out.Text(kDashes);
  return out.Length();
}

void CrashHandler(int signal_number) {
  // Only calls that are safe in a signal handler: the platform's writes
  // named so, and a report made in a buffer on the stack.
  platform::WriteAll(STDOUT_FILENO, kScreenText, sizeof kScreenText - 1);
  char report[256];
  const std::size_t length =
      FormatCrashReport(report, sizeof report, ::time(nullptr), g_utc_offset,
                        static_cast<long>(CheckPoint), static_cast<unsigned>(signal_number));
  platform::AppendInSignal(kCrashReportFile, report, length);
  ReleaseSemaphoreInSignal();
  // The exit handler writes through stdio and the log, which the fault may
  // have left in any state: the process ends here.
  ::_exit(255);
}

void InstallCrashHandler() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm) != nullptr) g_utc_offset = tm.tm_gmtoff;
  struct sigaction action {};
  action.sa_handler = CrashHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // a fault inside the handler ends the process
  ::sigaction(SIGSEGV, &action, nullptr);
  ::sigaction(SIGILL, &action, nullptr);
}
