// The wildcard matcher of masks and file names: ? any character, # a digit,
// $ a character above the blank, \ literal next, [..] classes, * any run.
#pragma once

#include <string_view>

enum class WildResult {
  Match,
  NoMatch,
  // The text ended before the pattern: no later start can match either,
  // so a "*" stops trying.
  TextEnded,
};

WildResult WildMatch(std::string_view text, std::string_view pattern);
