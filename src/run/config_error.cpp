#include "run/config_error.h"

#include "run/log_stream.h"
#include "run/run_state.h"

namespace {
ConfigErrorReporter g_reporter = nullptr;
}  // namespace

void SetConfigErrorReporter(ConfigErrorReporter reporter) {
  g_reporter = reporter;
}

void ConfigError(const std::string& message) {
  if (g_reporter != nullptr) {
    g_reporter(message);
    return;
  }
  // No configuration is being read: the message alone.
  Log.Start(100) << message << '\n';
}

namespace {
[[maybe_unused]] const bool kRunState =
    RegisterRunState(RunLayer::Run, [] { g_reporter = nullptr; });
}  // namespace
