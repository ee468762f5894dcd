/*
 * Keeps an optional fixed time; RulesNow returns it while set, and each reset of the rules run
 * state clears it.
 */
#include "rules/rules_clock.h"

#include <optional>

#include "run/run_state.h"

namespace {
std::optional<std::time_t> fixed_now;
}

std::time_t RulesNow() {
  return fixed_now ? *fixed_now : std::time(nullptr);
}

void SetRulesNow(std::time_t t) {
  fixed_now = t;
}

void ClearRulesNow() {
  fixed_now.reset();
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Rules, ClearRulesNow);
}  // namespace
