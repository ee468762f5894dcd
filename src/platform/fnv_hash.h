// FNV-1a, 64 bits, byte by byte: a hash of stored bytes that files keep
// (journal records, message keys), so it must never change.
#pragma once

#include <cstdint>
#include <string_view>

inline constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;

inline std::uint64_t Fnv1a64(std::string_view bytes, std::uint64_t hash = kFnvOffset) {
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}
