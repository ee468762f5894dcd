// The wildcard matcher of masks and file names: ? any character, # a digit,
// $ a character above the blank, \ literal next, [..] classes, * any run.
#pragma once

#include <string_view>

// 1 match, 0 no match, -2 the text ended before the pattern.
int WildMatch(std::string_view text, std::string_view pattern);
