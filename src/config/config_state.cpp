/*
 * Defines the single reading state and has it reset through the run-state registry.
 */
#include "config/config_state.h"

#include "run/run_state.h"

ConfigState ConfigRead;

void ResetConfigState() {
  ConfigRead = ConfigState();
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Config, ResetConfigState);
}  // namespace
