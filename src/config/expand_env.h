// Environment expansion of quoted configuration strings: "%%" gives "%",
// %NAME% the value of the environment variable NAME, or the character whose
// code is NAME read as hexadecimal (modulo 256, 0 gives nothing) when there
// is no such variable; an unknown non-hexadecimal name gives nothing. A lone
// "%" stays as it is.
#pragma once

#include <string>
#include <string_view>

// The result is at most kExpandLimit characters; longer results are cut.
inline constexpr std::size_t kExpandLimit = 4095;

std::string ExpandEnv(std::string_view text);
