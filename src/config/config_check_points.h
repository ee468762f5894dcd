// Progress markers of the configuration reader (2xx).
#pragma once

// The values are consecutive, 201 through 208, and each is distinct, so a reported marker points
// at exactly one stage of the reader.
inline constexpr int kCpReadConfigExists = 201;
inline constexpr int kCpReadConfigOpen = 202;
inline constexpr int kCpReadConfigBuffers = 203;
inline constexpr int kCpReadConfigGrammar = 204;
inline constexpr int kCpLexString = 205;
inline constexpr int kCpIncludeFile = 206;
inline constexpr int kCpConfigError = 207;
inline constexpr int kCpStatement = 208;
