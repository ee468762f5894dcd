#include "run/run_mode.h"

#include "run/log_stream.h"
#include "run/run_state.h"

namespace {
RunMode g_mode = RunMode::Normal;
bool g_trace_muted = false;
unsigned g_problems = 0;
bool g_quiet_before_mute = false;  // the screen's quiet mark before the trace was muted
}  // namespace

void NoteProblem() {
  ++g_problems;
}

unsigned ProblemCount() {
  return g_problems;
}

void SetRunMode(RunMode mode) {
  g_mode = mode;
}

RunMode CurrentRunMode() {
  return g_mode;
}

bool ReadOnlyRun() {
  return g_mode != RunMode::Normal;
}

bool WouldChange(const std::string& what) {
  if (!ReadOnlyRun()) return false;
  DryRunTrace("   would " + what);
  return true;
}

bool DryRunTracing() {
  return g_mode == RunMode::DryRun && !g_trace_muted;
}

void DryRunTrace(const std::string& line) {
  // Level 200: the screen only, at any LogLevel.
  if (DryRunTracing()) Log.Start(200) << line << '\n';
}

void MuteDryRunTrace(bool mute) {
  // The progress lines of a message not asked for stay off the screen too.
  if (mute == g_trace_muted) return;
  if (mute) g_quiet_before_mute = Log.QuietScreen();
  Log.SetQuietScreen(mute || g_quiet_before_mute);
  g_trace_muted = mute;
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Run, [] {
  g_mode = RunMode::Normal;
  g_trace_muted = false;
  g_problems = 0;
  g_quiet_before_mute = false;
});
}  // namespace
