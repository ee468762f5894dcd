// FTN address zone:net/node.point, also used as an address pattern.
//
// Each component is a signed 32-bit value: bits 0-15 hold the number
// (0-65535, point 0 = the node itself), bits 24-31 hold marker bits that turn
// the address into a pattern. A component carries at most one of the markers
// MarkAny..MarkBehind; MarkNot is only ever set on the zone and combines with
// whatever the zone holds.
#pragma once

#include <cstdint>
#include <string>

class LogStream;

enum AddrMark : std::uint32_t {
  MarkNot = 0x80000000u,     // "!" before the zone: the whole pattern is negated
  MarkAny = 0x40000000u,     // "*": any value
  MarkListed = 0x20000000u,  // "#": listed in the nodelist
  MarkAbsent = 0x10000000u,  // "?": component not given
  MarkFrom = 0x08000000u,    // "$": the message's from address
  MarkTo = 0x04000000u,      // "%": the message's to address
  MarkOwn = 0x02000000u,     // "@": an own address
  MarkBehind = 0x01000000u,  // "&" (point only): behind the pattern's node
};

// Every marker bit other than MarkAbsent (what makes an address a pattern).
inline constexpr std::uint32_t kPatternMarks =
    MarkNot | MarkAny | MarkListed | MarkFrom | MarkTo | MarkOwn | MarkBehind;
// The low bits that hold the number of a component.
inline constexpr std::uint32_t kComponentNumber = 0xFFFFu;

// True when the component carries the marker bit.
constexpr bool HasMark(std::int32_t component, std::uint32_t mark) {
  return (static_cast<std::uint32_t>(component) & mark) != 0;
}
// The component with the marker bit added / removed.
constexpr std::int32_t WithMark(std::int32_t component, std::uint32_t mark) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(component) | mark);
}
constexpr std::int32_t WithoutMark(std::int32_t component, std::uint32_t mark) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(component) & ~mark);
}
// A component that holds only the marker.
constexpr std::int32_t MarkValue(std::uint32_t mark) {
  return static_cast<std::int32_t>(mark);
}
// The number part of a component (the low 16 bits).
constexpr unsigned ComponentNumber(std::int32_t component) {
  return static_cast<std::uint32_t>(component) & kComponentNumber;
}

class FtnAddr {
 public:
  std::int32_t zone;
  std::int32_t net;
  std::int32_t node;
  std::int32_t point;

  // All four components MarkAbsent.
  FtnAddr() { Clear(); }
  FtnAddr(std::int32_t z, std::int32_t n, std::int32_t f, std::int32_t p)
      : zone(z), net(n), node(f), point(p) {}

  // Sets all four components to MarkAbsent.
  void Clear();

  // Parses the text form of an address at the cursor, which points into a
  // NUL-terminated string, and leaves the cursor after what was consumed.
  // Returns false only when the text at the cursor is empty (the address is
  // then all MarkAbsent); otherwise true, and the caller tests IsValid():
  // unreadable text gives an all-MarkAbsent address.
  bool Parse(const char*& cursor);
  // Convenience: parses a whole text (the rest after the address is ignored).
  static FtnAddr FromText(const std::string& text);

  // "zone:net/node", plus ".point" when the point is neither 0 nor
  // MarkAbsent. Markers print as their characters, e.g. "!2:345/*",
  // "*:*/*.*", "?:345/67".
  std::string Text() const;
  // The same text appended to out.
  void AppendText(std::string& out) const;
  // The text of one component: "!" when it carries MarkNot, then "*", "?",
  // "#", "$", "%", "@" or "&" for its marker, else the number (at most 6
  // characters in all).
  static std::string ComponentText(std::int32_t component);

  // Equality with wildcards and negation: components match when either
  // carries MarkAny or their low 16 bits are equal (so MarkAbsent equals 0);
  // the result is inverted when exactly one of a and b carries MarkNot.
  static bool Match(const FtnAddr& a, const FtnAddr& b);
  static bool NotMatch(const FtnAddr& a, const FtnAddr& b) { return !Match(a, b); }

  // False exactly when all four components carry MarkAbsent.
  bool IsValid() const;
  // True when any component carries a marker other than MarkAbsent.
  bool IsMask() const;

  // Exact equality of the four stored values (no wildcards; use Match for
  // the comparison of addresses and patterns).
  bool operator==(const FtnAddr&) const = default;
};

// Appends FtnAddr::Text to a log line.
LogStream& operator<<(LogStream& log, const FtnAddr& addr);
