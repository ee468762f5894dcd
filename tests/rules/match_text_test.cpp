/*
 * Table-driven checks of MatchText and MatchAddr. MatchText matches an optional message text
 * against a wildcard pattern, covering "*", "?", "#", "$", character sets, escapes, "!" negation
 * and "~" word search. MatchAddr matches an address against an address pattern, covering the
 * own-address "@", nodelist "#" and hub "&" forms. The address forms need a main address or a
 * loaded nodelist, which each test sets up first.
 */
#include "rules/match_text.h"

#include <gtest/gtest.h>

#include "rules_fixture.h"

namespace {

using MatchTextTest = RulesTest;

TEST_F(MatchTextTest, PatternTable) {
  struct Case {
    const char* text;  // nullptr: the message has no such text
    const char* pattern;
    bool result;
  } cases[] = {
      {"Hello", "*", true},
      {nullptr, "*", true},
      {nullptr, "Hello", false},
      {nullptr, "!*", false},
      {"Hello", "!*", false},
      {"", "!*", false},
      {"hello world", "HELLO*", true},  // letter case does not matter
      {"Hello", "h?llo", true},
      {"Hello", "Hell", false},
      {"Hell", "Hello", false},  // the text ends before the pattern
      {"Hello", "!Hello", false},
      {"Hello", "!Bye", true},
      {"Re: the price list", "~PRICE", true},
      {"Re: the price list", "~cost", false},
      {"Re: the price list", "!~Price", false},
      {"Re: other things", "!~price", true},
      {"anything", "~", true},  // an empty word is always found
      {"FILE1.ZIP", "FILE#.ZIP", true},
      {"FILEX.ZIP", "FILE#.ZIP", false},
      {"A B", "A$B", false},
      {"AxB", "A$B", true},
      {"B", "[A-C]", true},
      {"B", "[!A-C]", false},
      {"*", "\\*", true},
      {"x", "\\*", false},
  };
  for (const auto& c : cases) {
    // An empty optional stands for a missing field, which differs from an empty string: "*"
    // matches a missing text, while "!*" fails on a missing text and on "" alike.
    std::optional<std::string_view> text;
    if (c.text) text = c.text;
    EXPECT_EQ(MatchText(text, c.pattern), c.result)
        << (c.text ? c.text : "(none)") << " / " << c.pattern;
  }
}

TEST_F(MatchTextTest, CyrillicLettersMatchInEitherCase) {
  // CP866: small a (0xA0) and capital A (0x80) of the Cyrillic alphabet.
  EXPECT_TRUE(MatchText(std::string_view("\xA0\xA0"), "\x80\x80"));
  // The negated word search holds because no character of the text matches the word 0x81 in either
  // letter case.
  EXPECT_TRUE(MatchText(std::string_view("x\xA0y"), "!~\x81"));
}

TEST_F(MatchTextTest, AddressPatterns) {
  FtnAddr main = FtnAddr::FromText("2:5020/100");
  std::string error;
  // "@" patterns compare with the main address, so it must be set before any MatchAddr call; "own"
  // is built equal to it.
  ASSERT_TRUE(SetMainAddress(main, &error)) << error;
  const FtnAddr own = FtnAddr::FromText("2:5020/100");
  const FtnAddr other = FtnAddr::FromText("2:5020/7.1");
  struct Case {
    const char* pattern;
    const FtnAddr* address;
    bool result;
  } cases[] = {
      {"@", &own, true},
      {"@", &other, false},
      {"!@", &other, true},
      {"!@", &own, false},
      {"2:5020/*.*", &other, true},
      {"2:5020/*", &other, false},  // the point is 0 when not written
      {"!2:5020/*.*", &other, false},
      {"!2:5020/*", &other, true},
      {"*", &other, true},
      {"2:5020/7.1", &other, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchAddr(FtnAddr::FromText(c.pattern), *c.address), c.result) << c.pattern;
  }
}

TEST_F(MatchTextTest, NodelistPatterns) {
  NodeLists::SetIndexFile(tmp_ / "velkor.ndl");
  // A small nodelist: zone 2 and net 5020 with node 1, then hub 100 with nodes 101 and 102 listed
  // under it.
  WriteFile(tmp_ / "NODELIST.001",
            "Zone,2,Z2\r\nHost,5020,N5020\r\n,1\r\nHub,100\r\n,101\r\n,102\r\n");
  std::string error;
  // Add indexes the list into the index file set above and gives 0 on success. Load then reads
  // that index, so "#" and "&" patterns can look nodes up.
  ASSERT_EQ(NodeLists::Add(tmp_ / "NODELIST.001", kNoZoneGiven, &error), 0) << error;
  ASSERT_TRUE(NodeLists::Load());
  struct Case {
    const char* pattern;
    const char* address;
    bool result;
  } cases[] = {
      {"#", "2:5020/101", true},
      {"#", "2:5020/999", false},
      {"!#", "2:5020/999", true},
      {"!#", "2:5020/1", false},
      {"2:5020/100.&", "2:5020/101", true},
      {"2:5020/100.&", "2:5020/1", false},
      {"!2:5020/100.&", "2:5020/1", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchAddr(FtnAddr::FromText(c.pattern), FtnAddr::FromText(c.address)), c.result)
        << c.pattern << " " << c.address;
  }
}

}  // namespace
