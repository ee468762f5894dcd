/*
 * Holds the crash-report progress marker and registers a reset of it to 0 with the Run layer of
 * the run state.
 */
#include "run/check_point.h"

#include "run/run_state.h"

volatile std::int32_t CheckPoint = 0;

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Run, [] { CheckPoint = 0; });
}  // namespace
