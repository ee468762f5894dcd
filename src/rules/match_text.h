// The text and address tests of masks.
#pragma once

#include <optional>
#include <string_view>

#include "ftn/ftn_addr.h"

// The pattern against a message text (absent: no text). "*" matches
// anything, absent texts included; otherwise case-insensitive (OEM upper
// case), a leading "!" negates, "~word" looks for word anywhere, any other
// pattern goes through WildMatch.
bool MatchText(std::optional<std::string_view> text, std::string_view pattern);

// A mask address against a message address: "@" own addresses, "&" behind
// a node, "#" listed in the nodelist, else FtnAddr::Match.
bool MatchAddr(const FtnAddr& pattern, const FtnAddr& address);
