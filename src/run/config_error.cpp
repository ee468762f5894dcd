/*
 * Sends configuration errors to the installed reporter or, when none is installed, to a level-100
 * log line. Only the first line of the text reaches the reporter; the hint is logged after it.
 */
#include "run/config_error.h"

#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/run_state.h"

namespace {
ConfigErrorReporter g_reporter = nullptr;
}  // namespace

void SetConfigErrorReporter(ConfigErrorReporter reporter) {
  g_reporter = reporter;
}

std::string WithHint(const std::string& message, const std::string& hint) {
  return hint.empty() ? message : message + "\n" + hint;
}

void ConfigError(const std::string& text) {
  NoteProblem();
  const std::string::size_type end = text.find('\n');
  const std::string message = text.substr(0, end);
  if (g_reporter != nullptr) {
    g_reporter(message);
  } else {
    // No configuration is being read: the message alone.
    Log.Start(100) << message << '\n';
  }
  // Everything after the first newline, including any further newlines, is logged as a single
  // hint.
  if (end != std::string::npos) Log.Start(100) << text.substr(end + 1) << '\n';
}

namespace {
[[maybe_unused]] const bool kRunState =
    RegisterRunState(RunLayer::Run, [] { g_reporter = nullptr; });
}  // namespace
