/*
 * Defines both bases and registers a message-base run-layer step that resets them.
 */
#include "msgbase/special_bases.h"

#include "run/run_state.h"

std::unique_ptr<MsgBase> TempMailBase;
std::unique_ptr<MsgBase> BadBase;

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::MsgBase, [] {
  TempMailBase.reset();
  BadBase.reset();
});
}  // namespace
