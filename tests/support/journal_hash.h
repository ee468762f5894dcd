// The hash that the route journal's records carried before it took eight
// bytes a step (FNV-1a of 64 bits, byte by byte), as sixteen hex digits:
// tests write journals that a killed run of such a version left, which the
// recovery still settles.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

inline std::string EarlierJournalHash(const std::string& bytes) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}
