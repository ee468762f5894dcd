/*
 * Resolves the settings a rule may override, falling back to Cfg, and keeps the file inbound
 * overrides as a chain of saved pointers. Each active FileInboundScope remembers the pointer it
 * replaced and puts it back when destroyed. Scopes must therefore end in reverse order of
 * creation, as automatic objects do.
 */
#include "compose/rule_settings.h"

#include "run/run_state.h"
#include "run/settings.h"

namespace {
// The FileInbound of the innermost scope that set one; null when none did.
const std::string* g_scoped_inbound = nullptr;
}  // namespace

unsigned EffectiveMaxAge(const RuleSettings* rule) {
  if (rule != nullptr && rule->MaxAge != 0) return rule->MaxAge;
  return Cfg.MaxAge;
}

unsigned EffectiveMaxAttachSize(const RuleSettings* rule) {
  if (rule != nullptr && rule->MaxAttachSize != 0) return rule->MaxAttachSize;
  return Cfg.MaxAttachSize;
}

const std::string* EffectiveLoopStr(const RuleSettings* rule) {
  if (rule != nullptr && rule->LoopStr) return &*rule->LoopStr;
  if (Cfg.LoopStr) return &*Cfg.LoopStr;
  return nullptr;
}

const std::string* CurrentFileInbound() {
  if (g_scoped_inbound != nullptr) return g_scoped_inbound;
  if (Cfg.FileInbound) return &*Cfg.FileInbound;
  return nullptr;
}

FileInboundScope::FileInboundScope(const RuleSettings* rule)
    : previous_(g_scoped_inbound), active_(rule != nullptr && rule->FileInbound.has_value()) {
  // The pointer refers into the rule, so the rule must outlive the scope.
  if (active_) g_scoped_inbound = &*rule->FileInbound;
}

FileInboundScope::~FileInboundScope() {
  if (active_) g_scoped_inbound = previous_;
}

namespace {
// Resetting the Compose run layer clears any override that is still in place.
[[maybe_unused]] const bool kRunState =
    RegisterRunState(RunLayer::Compose, [] { g_scoped_inbound = nullptr; });
}  // namespace
