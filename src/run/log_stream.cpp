#include "run/log_stream.h"

#include <cerrno>
#include <ctime>

#include "platform/file_system.h"
#include "platform/text_file.h"
#include "run/run_counts.h"
#include "run/run_mode.h"
#include "run/run_state.h"

LogStream Log;

LogStream::LogStream() : screen_(stdout) {}

namespace {

void ReportUnopenable(const std::string& path, int error) {
  std::fprintf(stderr, "Unable to open log file '%s'%s\n", path.c_str(),
               platform::FailureReason(path, error).c_str());
}

}  // namespace

LogStream::~LogStream() {
  Close();
}

int LogStream::Open(const std::string& path) {
  if (path.empty()) {
    std::fprintf(stderr, "Log file is not specified\n");
    return 0;
  }
  Close();
  // A check or a dry run leaves the log file alone; its lines reach the
  // screen only.
  if (ReadOnlyRun()) {
    if (const int error = platform::WriteAccessError(path); error != 0) {
      ReportUnopenable(path, error);
      NoteProblem();
    }
    return 0;
  }
  file_ = platform::OpenFile(path, "a+").release();
  if (file_ == nullptr) {
    ReportUnopenable(path, errno);
    // The run goes on, its lines on the screen only; its status says so.
    ++Counts.errors;
  } else {
    at_line_start_ = true;
  }
  return 0;
}

void LogStream::Close() {
  if (file_) {
    std::fflush(file_);
    std::fclose(file_);
    file_ = nullptr;
  }
}

LogStream& LogStream::Start(unsigned code) {
  code_ = code;
  quiet_rule_ = QuietRule::ByCode;
  return *this;
}

LogStream& LogStream::StartRunLine() {
  return StartRoutine(100);
}

LogStream& LogStream::StartRoutine(unsigned code) {
  Start(code);
  quiet_rule_ = QuietRule::Hide;
  return *this;
}

LogStream& LogStream::StartAttention(unsigned code) {
  Start(code);
  quiet_rule_ = QuietRule::Show;
  return *this;
}

bool LogStream::Wants(unsigned code) const {
  long long level = code;
  if (code >= 200)
    level -= 200;
  else if (code >= 100)
    level -= 100;
  return level <= threshold_;
}

bool LogStream::Passes() const {
  return Wants(code_);
}

void LogStream::Print(std::string_view text) {
  if (!Passes()) return;
  bool screen_quiet = false;
  if (quiet_) {
    switch (quiet_rule_) {
      case QuietRule::ByCode:
        screen_quiet = code_ % 100 > 1;
        break;
      case QuietRule::Hide:
        screen_quiet = true;
        break;
      case QuietRule::Show:
        break;
    }
  }
  if (code_ >= 100 && !screen_quiet) {
    std::fwrite(text.data(), 1, text.size(), screen_);
    std::fflush(screen_);
  }
  if (code_ < 200 && file_) {
    if (at_line_start_) {
      char stamp[32];
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &tm);
      std::fprintf(file_, "%s ", stamp);
    }
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
  }
  at_line_start_ = false;
}

namespace {
bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}
}  // namespace

void LogStream::PrintEscaped(std::string_view text) {
  if (!Passes()) return;
  std::size_t plain = 0;
  while (plain < text.size() && !IsControl(static_cast<unsigned char>(text[plain]))) ++plain;
  if (plain == text.size()) {
    Print(text);
    return;
  }
  // A value from a message or a file must not start a line of its own, so
  // its control characters are written as \xNN.
  std::string out(text.substr(0, plain));
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t i = plain; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (IsControl(c)) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  Print(out);
}

// C strings are the program's own texts: their line ends end lines.
LogStream& LogStream::operator<<(const char* text) {
  std::string_view rest = text ? text : "(null)";
  for (;;) {
    std::size_t end = rest.find('\n');
    if (end != 0 && !rest.empty()) PrintEscaped(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    *this << '\n';
    rest.remove_prefix(end + 1);
  }
  return *this;
}
LogStream& LogStream::operator<<(const std::string& text) {
  PrintEscaped(text);
  return *this;
}
LogStream& LogStream::operator<<(std::string_view text) {
  PrintEscaped(text);
  return *this;
}
LogStream& LogStream::operator<<(char c) {
  if (c == '\n') {
    Print(std::string_view(&c, 1));
    at_line_start_ = true;
  } else {
    PrintEscaped(std::string_view(&c, 1));
  }
  return *this;
}
// Numbers are formatted only for lines that are written: debug lines in
// the scan loop stay cheap below their level.
LogStream& LogStream::operator<<(int value) {
  if (Passes()) Print(std::to_string(value));
  return *this;
}
LogStream& LogStream::operator<<(unsigned value) {
  if (Passes()) Print(std::to_string(value));
  return *this;
}
LogStream& LogStream::operator<<(long value) {
  if (Passes()) Print(std::to_string(value));
  return *this;
}
LogStream& LogStream::operator<<(unsigned long value) {
  if (Passes()) Print(std::to_string(value));
  return *this;
}
LogStream& LogStream::operator<<(long long value) {
  if (Passes()) Print(std::to_string(value));
  return *this;
}
LogStream& LogStream::operator<<(unsigned long long value) {
  if (Passes()) Print(std::to_string(value));
  return *this;
}

namespace {
// The log file belongs to the run; the screen stream and the threshold to
// whoever captures the output (tests), which restores them itself.
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Run, [] { Log.Close(); });
}  // namespace
