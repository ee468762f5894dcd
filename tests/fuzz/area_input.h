// The files of one Squish or JAM area packed into one fuzz input: each file
// but the last is preceded by its length (4 bytes, little-endian), the last
// takes the rest. Inputs shorter than announced give shorter files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::string_view> SplitAreaInput(std::string_view in, std::size_t files) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i + 1 < files; ++i) {
    std::uint32_t len = 0;
    for (int b = 0; b < 4 && b < static_cast<int>(in.size()); ++b)
      len |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[b])) << (8 * b);
    in.remove_prefix(std::min<std::size_t>(4, in.size()));
    const std::size_t take = std::min<std::size_t>(len, in.size());
    out.push_back(in.substr(0, take));
    in.remove_prefix(take);
  }
  out.push_back(in);
  return out;
}
