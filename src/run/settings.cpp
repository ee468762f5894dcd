/*
 * Defines the global Cfg and registers its reset to defaults as run state.
 */
#include "run/settings.h"

#include "run/run_state.h"

Settings Cfg;

void ResetSettings() {
  Cfg = Settings();
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Run, ResetSettings);
}  // namespace
