/*
 * Checks FtnAddr, a zone:net/node.point address whose int32 components hold either a number up to
 * 65535 or a marker (absent, any, listed, own, from, to, behind), with a separate negation flag
 * that only the zone may carry. Parse reads one address from a const char* cursor and moves the
 * cursor past it, so several addresses on one line parse in turn, and FromText wraps it for a
 * whole string. Text and ComponentText render components back, using the marker symbols and "?"
 * for absent. Match compares two addresses, treating "any" as a wildcard and honouring a negated
 * zone, and NotMatch must always be its negation. A seeded random run checks that any input leaves
 * either a valid address or the all-absent one.
 */
#include "ftn/ftn_addr.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Marker constants in the same encoding the parser stores; A, the absent marker, renders as "?".
constexpr std::int32_t A = MarkValue(MarkAbsent);
constexpr std::int32_t Any = MarkValue(MarkAny);
constexpr std::int32_t To = MarkValue(MarkTo);
constexpr std::int32_t Listed = MarkValue(MarkListed);
constexpr std::int32_t Own = MarkValue(MarkOwn);
constexpr std::int32_t From = MarkValue(MarkFrom);
constexpr std::int32_t Behind = MarkValue(MarkBehind);

std::int32_t Not(std::int32_t zone) {
  return WithMark(zone, MarkNot);
}

struct ParseCase {
  const char* text;
  std::int32_t zone, net, node, point;
  std::size_t consumed;  // where the cursor stops
};

class ParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseTest, ComponentsAndCursor) {
  const ParseCase& c = GetParam();
  // Starting from a fully set address makes a Parse that leaves some component untouched fail the
  // comparison.
  FtnAddr addr(1, 2, 3, 4);  // Parse must overwrite every component
  const char* cursor = c.text;
  EXPECT_TRUE(addr.Parse(cursor));
  EXPECT_EQ(addr, FtnAddr(c.zone, c.net, c.node, c.point)) << "got " << addr.Text();
  EXPECT_EQ(static_cast<std::size_t>(cursor - c.text), c.consumed);
}

// The table shows the cursor rules. Leading spaces are skipped but a tab is not, so "\t2:345/67"
// consumes nothing. A broken word such as "2:345/67:1 x" is consumed up to the next space and
// yields all-absent. A trailing dot gives point 0, and a domain after "@" is consumed but kept
// nowhere. A "%" in any position turns zone, net and node into To with point 0.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ParseTest,
    testing::Values(
        // Plain addresses and the cursor after them.
        ParseCase{"2:345/67", 2, 345, 67, 0, 8}, ParseCase{"2:345/67.1", 2, 345, 67, 1, 10},
        ParseCase{"2:345/67@fidonet", 2, 345, 67, 0, 16},
        ParseCase{"2:345/67.1@fidonet.org rest", 2, 345, 67, 1, 22},
        ParseCase{"2:345/67 more text", 2, 345, 67, 0, 8},
        ParseCase{"65535:65535/65535.65535", 65535, 65535, 65535, 65535, 23},
        ParseCase{"2:345/67.", 2, 345, 67, 0, 9}, ParseCase{"   2:345/67", 2, 345, 67, 0, 11},
        // Short forms stay incomplete but valid.
        ParseCase{"345/67", A, 345, 67, A, 6}, ParseCase{"67", A, A, 67, A, 2},
        // Incomplete or broken texts are all absent; the word is skipped.
        ParseCase{"2:345", A, A, A, A, 5}, ParseCase{"2:345/", A, A, A, A, 6},
        ParseCase{"2:345/67x", A, A, A, A, 9}, ParseCase{"2:345/67:1 x", A, A, A, A, 10},
        ParseCase{"2:345/& x", A, A, A, A, 7}, ParseCase{"\t2:345/67", A, A, A, A, 0},
        ParseCase{"   ", A, A, A, A, 3}, ParseCase{"!2:345", A, A, A, A, 6},
        // Components above 65535 make the whole address invalid.
        ParseCase{"70000:1/1", A, A, A, A, 9}, ParseCase{"2:70000/1", A, A, A, A, 9},
        ParseCase{"2:345/70000", A, A, A, A, 11}, ParseCase{"2:345/67.70000", A, A, A, A, 14},
        ParseCase{"2:345/67.99999999999999999999", A, A, A, A, 29},
        // Markers.
        ParseCase{"*", Any, Any, Any, Any, 1}, ParseCase{"#", Listed, Listed, Listed, Listed, 1},
        ParseCase{"@", Own, Own, Own, Own, 1}, ParseCase{"$", From, From, From, From, 1},
        ParseCase{"%", To, To, To, To, 1}, ParseCase{"%.0", To, To, To, 0, 3},
        ParseCase{"2:345/%", To, To, To, 0, 7}, ParseCase{"*:*/*.*", Any, Any, Any, Any, 7},
        ParseCase{"2:345/67.&", 2, 345, 67, Behind, 10},
        ParseCase{"!2:345/*", Not(2), 345, Any, 0, 8},
        ParseCase{"!*", Not(Any), Any, Any, Any, 2}));

// Empty text is the only input for which Parse returns false; the random test below asserts
// exactly this.
TEST(FtnAddrParse, EmptyTextReturnsFalseAndIsAbsent) {
  FtnAddr addr(2, 345, 67, 0);
  const char* text = "";
  const char* cursor = text;
  EXPECT_FALSE(addr.Parse(cursor));
  EXPECT_FALSE(addr.IsValid());
  EXPECT_EQ(addr, FtnAddr(A, A, A, A));
  EXPECT_EQ(cursor, text);
}

// After "3:3/3" the cursor sits at the end, so the fourth Parse fails. Text drops b's domain.
TEST(FtnAddrParse, ConsecutiveAddressesOnOneLine) {
  // Via and path lines hold several addresses; each parse continues at the cursor.
  const char* cursor = "2:345/67 1:1/1.5@fidonet 3:3/3";
  FtnAddr a, b, c, d;
  ASSERT_TRUE(a.Parse(cursor));
  ASSERT_TRUE(b.Parse(cursor));
  ASSERT_TRUE(c.Parse(cursor));
  EXPECT_FALSE(d.Parse(cursor));
  EXPECT_EQ(a.Text(), "2:345/67");
  EXPECT_EQ(b.Text(), "1:1/1.5");
  EXPECT_EQ(c.Text(), "3:3/3");
}

TEST(FtnAddrParse, FromTextMatchesParse) {
  EXPECT_EQ(FtnAddr::FromText("2:345/67.1"), FtnAddr(2, 345, 67, 1));
  EXPECT_FALSE(FtnAddr::FromText("garbage").IsValid());
}

TEST(FtnAddr, DefaultIsAllAbsentAndClearResets) {
  FtnAddr addr;
  EXPECT_EQ(addr, FtnAddr(A, A, A, A));
  addr = FtnAddr(2, 345, 67, 1);
  addr.Clear();
  EXPECT_EQ(addr, FtnAddr(A, A, A, A));
  EXPECT_FALSE(addr.IsValid());
}

struct TextCase {
  FtnAddr addr;
  const char* text;
};

// Point 0 and an absent point are both left out of the text. Other absent components show as "?",
// and any other marker is printed in every position it occupies.
TEST(FtnAddrText, Table) {
  const TextCase cases[] = {
      {FtnAddr(2, 345, 67, 0), "2:345/67"},
      {FtnAddr(2, 345, 67, 1), "2:345/67.1"},
      {FtnAddr(2, 345, 67, A), "2:345/67"},
      {FtnAddr(Not(2), 345, Any, 0), "!2:345/*"},
      {FtnAddr(Any, Any, Any, Any), "*:*/*.*"},
      {FtnAddr(A, 345, 67, A), "?:345/67"},
      {FtnAddr(Listed, Listed, Listed, Listed), "#:#/#.#"},
      {FtnAddr(To, To, To, 0), "%:%/%"},
      {FtnAddr(2, 345, 67, Behind), "2:345/67.&"},
      {FtnAddr(65535, 0, 65535, 65535), "65535:0/65535.65535"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.addr.Text(), c.text);
}

// "2:345" is incomplete, so it parses to all-absent; with the absent point omitted that renders as
// "?:?/?".
TEST(FtnAddrText, ParsedTexts) {
  const struct {
    const char* input;
    const char* text;
  } cases[] = {
      {"2:345/67", "2:345/67"},   {"2:345/67.1", "2:345/67.1"},
      {"2:345/67.0", "2:345/67"}, {"!2:345/*", "!2:345/*"},
      {"*", "*:*/*.*"},           {"345/67", "?:345/67"},
      {"%.0", "%:%/%"},           {"2:345", "?:?/?"},
  };
  for (const auto& c : cases) EXPECT_EQ(FtnAddr::FromText(c.input).Text(), c.text) << c.input;
}

TEST(FtnAddrText, ComponentText) {
  const struct {
    std::int32_t component;
    const char* text;
  } cases[] = {
      {0, "0"},         {7, "7"},       {65535, "65535"}, {Any, "*"}, {A, "?"},
      {Listed, "#"},    {From, "$"},    {To, "%"},        {Own, "@"}, {Behind, "&"},
      {Not(Any), "!*"}, {Not(2), "!2"}, {Not(A), "!?"},
  };
  for (const auto& c : cases) EXPECT_EQ(FtnAddr::ComponentText(c.component), c.text);
}

struct MatchCase {
  FtnAddr a;
  FtnAddr b;
  bool match;
};

TEST(FtnAddrMatch, Table) {
  const FtnAddr node(2, 345, 67, 0);
  const FtnAddr point(2, 345, 67, 1);
  const FtnAddr not_345 = FtnAddr::FromText("!2:345/*");
  const FtnAddr not_346 = FtnAddr::FromText("!2:346/*");
  const MatchCase cases[] = {
      {node, FtnAddr(2, 345, 67, 0), true},
      {node, FtnAddr(2, 345, 68, 0), false},
      {node, point, false},
      {node, not_345, false},
      {node, not_346, true},
      {not_345, node, false},  // symmetric
      // The negated pattern carries point 0, so points of its nodes pass it.
      {point, not_345, true},
      // Two negated patterns compare like two plain ones.
      {not_345, FtnAddr::FromText("!2:345/*"), true},
      {FtnAddr::FromText("!2:345/67"), FtnAddr::FromText("!2:345/68"), false},
      // An absent point equals point 0; so do the other markers except MarkAny.
      {FtnAddr(2, 345, 67, A), node, true},
      {FtnAddr(2, 345, 67, Listed), node, true},
      {FtnAddr(2, 345, 67, A), point, false},
      // MarkAny matches every value on either side.
      {FtnAddr::FromText("*"), point, true},
      {point, FtnAddr::FromText("*"), true},
      {FtnAddr::FromText("2:*/*"), FtnAddr(2, 1, 1, 0), true},
      {FtnAddr::FromText("2:*/*"), FtnAddr(2, 345, 10, 5), false},
      {FtnAddr::FromText("2:*/*"), FtnAddr(1, 2, 3, 0), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FtnAddr::Match(c.a, c.b), c.match) << c.a.Text() << " vs " << c.b.Text();
    EXPECT_EQ(FtnAddr::NotMatch(c.a, c.b), !c.match) << c.a.Text() << " vs " << c.b.Text();
  }
}

// Only the all-absent address is invalid; an address is a mask as soon as any component carries a
// marker other than absent.
TEST(FtnAddrValidity, ValidAndMask) {
  const struct {
    FtnAddr addr;
    bool valid;
    bool mask;
  } cases[] = {
      {FtnAddr(), false, false},
      {FtnAddr(2, 345, 67, 0), true, false},
      {FtnAddr(A, 345, 67, A), true, false},
      {FtnAddr(A, A, A, 0), true, false},
      {FtnAddr(Any, Any, Any, Any), true, true},
      {FtnAddr(Not(2), 345, 67, 0), true, true},
      {FtnAddr(2, 345, 67, Behind), true, true},
      {FtnAddr(Own, Own, Own, Own), true, true},
      {FtnAddr(From, From, From, From), true, true},
      {FtnAddr(To, To, To, 0), true, true},
      {FtnAddr(Listed, Listed, Listed, Listed), true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.addr.IsValid(), c.valid) << c.addr.Text();
    EXPECT_EQ(c.addr.IsMask(), c.mask) << c.addr.Text();
  }
}

// The alphabet mixes digits, every separator and marker, both kinds of white space and two bytes
// the parser does not know.
TEST(FtnAddrParse, AnyTextGivesValidOrAllAbsentAndStaysInside) {
  // Every short text over the characters that mean something to the parser,
  // from a fixed seed: the cursor never leaves the text, and a result that is
  // not valid is exactly the all-absent address.
  const std::string alphabet = "0123456789:/.@!*#%$& \tx\xC8";
  std::uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so every run sees the same 20000 texts of
  // length 0 to 12.
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const std::size_t length = next() % 13;
    // Shifting right by 8 drops the low bits, which repeat with a short period in this kind of
    // generator.
    for (std::size_t k = 0; k < length; ++k) text += alphabet[(next() >> 8) % alphabet.size()];
    FtnAddr addr;
    const char* cursor = text.c_str();
    const bool parsed = addr.Parse(cursor);
    ASSERT_EQ(parsed, !text.empty()) << text;
    ASSERT_GE(cursor, text.c_str()) << text;
    ASSERT_LE(cursor, text.c_str() + text.size()) << text;
    if (!addr.IsValid()) {
      ASSERT_EQ(addr, FtnAddr()) << text;
    }
    // Bits 16-23 stay zero, and only the zone may carry the negation.
    for (std::int32_t c : {addr.zone, addr.net, addr.node, addr.point}) {
      ASSERT_EQ(static_cast<std::uint32_t>(c) & 0x00FF0000u, 0u) << text;
    }
    for (std::int32_t c : {addr.net, addr.node, addr.point}) {
      ASSERT_FALSE(HasMark(c, MarkNot)) << text;
    }
  }
}

}  // namespace
