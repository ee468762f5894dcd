// Hashes of bytes that files keep (route journal records, message keys):
// they tell the bytes a record names from other bytes, so neither may ever
// change.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/little_endian.h"

// 64 bits, eight bytes a step: what records and keys carry.
inline std::uint64_t StoredHash(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  auto mix = [](std::uint64_t h, std::uint64_t word) {
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    return h ^ (h >> 32);
  };
  std::uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  std::size_t at = 0;
  for (; at + 8 <= n; at += 8)
    h = mix(h, static_cast<std::uint64_t>(le::Get32(p + at)) |
                   static_cast<std::uint64_t>(le::Get32(p + at + 4)) << 32);
  std::uint64_t tail = 0;
  for (std::size_t i = n; i > at; --i) tail = tail << 8 | p[i - 1];
  h = mix(h, tail);
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  return h ^ (h >> 33);
}

// FNV-1a, 64 bits, byte by byte: what the records of earlier versions
// carry.
inline std::uint64_t Fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}
