// The macros of templates: "@Name" in a template stands for the value the
// table gives for Name (letter case ignored). Macros that read the processed
// message give "Unknown" when none is bound (MsgSize and MsgLines give 0);
// MyAddr and Origin use MainAddress when no new message is bound. Macros
// that read the rule use the global value when there is no rule.
#pragma once

#include <array>
#include <string>
#include <string_view>

class Template;

struct Macro {
  const char* name;
  // The value for the template's bound messages, rule and the settings.
  std::string (*value)(const Template& tpl);
};

inline constexpr std::size_t kMacroCount = 32;
extern const std::array<Macro, kMacroCount> MacroTable;

// The first macro whose name equals name ignoring case; null when none.
const Macro* FindMacro(std::string_view name);
