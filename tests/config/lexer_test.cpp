/*
 * Tests the configuration lexer stack: TextLineSource feeds text to ConfigLineReader, which passes
 * characters, line numbers and the shown line to LexStateMachine, whose Next returns one Token at
 * a time. Describe flattens each token to a short string, and Lex collects them up to and
 * including END, so most tests compare whole token lists. Other tests check the keyword table and
 * FindKeyword on their own, the reader's line splitting and secret masking, keyword switching
 * through the reader, and ExpandEnv's expansion and limit.
 */
#include "config/lexer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/config_reader.h"
#include "config/expand_env.h"
#include "config/keywords.h"

namespace {

// Keyword tokens are tested first. Any code not handled by the switch is a single character and is
// shown as that character.
std::string Describe(const Token& t) {
  if (t.IsKeyword()) return "KW " + std::string(KeywordText(t.Keyword()));
  switch (t.code) {
    case kTokNumber:
      return "NUM " + std::to_string(t.number);
    case kTokString:
      return "STR " + t.text;
    case kTokEol:
      return "EOL";
    case kTokEnd:
      return "END";
    case kTokOpenString:
      return "OPEN";
    default:
      return std::string("CH ") + static_cast<char>(t.code);
  }
}

// All tokens of a text up to the end of the input.
std::vector<std::string> Lex(const std::string& text) {
  // The three layers are built in this order, each on the one before. The loop keeps the END token
  // so tests can see where the input ends.
  TextLineSource source(text);
  ConfigLineReader reader(source);
  LexStateMachine lexer(reader);
  std::vector<std::string> out;
  for (;;) {
    Token t = lexer.Next();
    out.push_back(Describe(t));
    if (t.code == kTokEnd) return out;
  }
}

using V = std::vector<std::string>;

// Spot checks that the table text matches each enumerator, with statements that take arguments
// carrying their colon. SyncOutbound is the last enumerator, since the count is its index plus
// one.
TEST(KeywordTable, HasEveryKeywordInOrder) {
  EXPECT_EQ(KeywordText(Kw::Action), "Action:");
  EXPECT_EQ(KeywordText(Kw::Recode), "Recode");
  EXPECT_EQ(KeywordText(Kw::LogFile), "LogFile:");
  EXPECT_EQ(KeywordText(Kw::TrafficLogTemplate), "TrafficLogTemplate:");
  EXPECT_EQ(KeywordText(Kw::Skip), "Skip");
  EXPECT_EQ(KeywordText(Kw::Always), "Always");
  EXPECT_EQ(KeywordText(Kw::UseASO), "UseASO");
  EXPECT_EQ(KeywordText(Kw::StateDir), "StateDir:");
  EXPECT_EQ(KeywordText(Kw::MaxOutboundAge), "MaxOutboundAge:");
  EXPECT_EQ(KeywordText(Kw::SyncOutbound), "SyncOutbound");
  EXPECT_EQ(static_cast<std::size_t>(Kw::SyncOutbound) + 1, kKeywordCount);
}

// FindKeyword matches a whole word, ignoring ASCII case, and reports its length including the
// colon and any leading "@" or "*". A keyword glued to more text, missing its colon, extended, or
// preceded by a blank is not found.
TEST(KeywordTable, FindsWholeWordsIgnoringAsciiCase) {
  struct Case {
    const char* text;
    bool found;
    Kw kw;
    std::size_t length;
  };
  const Case cases[] = {
      {"LogFile: \"x\"", true, Kw::LogFile, 8},
      {"logfile:\t5", true, Kw::LogFile, 8},
      {"LOGLEVEL:", true, Kw::LogLevel, 9},
      {"@beforeroute", true, Kw::BeforeRoute, 12},
      {"*KludgeMask: x", true, Kw::StarKludgeMask, 12},
      {"LogLevel:5", false, Kw::Action, 0},  // glued to its number
      {"LogLevel", false, Kw::Action, 0},    // the colon belongs to it
      {"Routes", false, Kw::Action, 0},
      {"", false, Kw::Action, 0},
      {" Route", false, Kw::Action, 0},  // empty word before the blank
  };
  for (const Case& c : cases) {
    Kw kw = Kw::Action;
    std::size_t length = 0;
    EXPECT_EQ(FindKeyword(c.text, &kw, &length), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(kw, c.kw) << c.text;
      EXPECT_EQ(length, c.length) << c.text;
    }
  }
}

TEST(Lexer, CutsLinesIntoTokens) {
  EXPECT_EQ(Lex("LogLevel: 5\n"), (V{"KW LogLevel:", "NUM 5", "EOL", "END"}));
  EXPECT_EQ(Lex("LogLevel:\t5"), (V{"KW LogLevel:", "NUM 5", "EOL", "END"}));
  // Glued: the first letter is a single character, the rest is not a keyword.
  EXPECT_EQ(Lex("LogLevel:5")[0], "CH L");
  EXPECT_EQ(Lex("Address: 2:345/67.1\n"), (V{"KW Address:", "NUM 2", "CH :", "NUM 345", "CH /",
                                             "NUM 67", "CH .", "NUM 1", "EOL", "END"}));
  // A keyword is found at the start of any token, not only of the line.
  EXPECT_EQ(Lex("x Route"), (V{"CH x", "KW Route", "EOL", "END"}));
  // Empty lines are line ends; CR LF is one line end.
  EXPECT_EQ(Lex("\r\n\nUseASO\r\n"), (V{"EOL", "EOL", "KW UseASO", "EOL", "END"}));
}

// Numbers accumulate in 32 bits: 4294967296 is 2^32 and becomes 0, and 4294967298 becomes 2. A
// number stops at the first non-digit, which starts the next token.
TEST(Lexer, NumbersWrapAtThirtyTwoBits) {
  EXPECT_EQ(Lex("4294967295")[0], "NUM 4294967295");
  EXPECT_EQ(Lex("4294967296")[0], "NUM 0");
  EXPECT_EQ(Lex("4294967298")[0], "NUM 2");
  EXPECT_EQ(Lex("007x"), (V{"NUM 7", "CH x", "EOL", "END"}));
}

// Inside quotes, blanks, tabs and keyword text are kept, and the text goes through ExpandEnv, so
// "%%" gives "%" and "%41%" gives "A".
TEST(Lexer, StringsHoldBlanksAndKeywordsAndAreExpanded) {
  EXPECT_EQ(Lex("\"a b\tLogFile: c\""), (V{"STR a b\tLogFile: c", "EOL", "END"}));
  EXPECT_EQ(Lex("\"\""), (V{"STR ", "EOL", "END"}));
  EXPECT_EQ(Lex("\"100%%\" \"%41%\""), (V{"STR 100%", "STR A", "EOL", "END"}));
  // A string after a string, glued.
  EXPECT_EQ(Lex("\"a\"\"b\""), (V{"STR a", "STR b", "EOL", "END"}));
}

// An unclosed quote yields OPEN, and its line still ends in EOL; the next line lexes normally.
TEST(Lexer, OpenStringEndsWithItsLine) {
  EXPECT_EQ(Lex("\"abc\nUseASO"), (V{"OPEN", "EOL", "KW UseASO", "EOL", "END"}));
  EXPECT_EQ(Lex("\"abc"), (V{"OPEN", "EOL", "END"}));
}

TEST(Lexer, CommentsAreSkipped) {
  // Backslash to the line end; the line end stays.
  EXPECT_EQ(Lex("UseASO \\ UseASO\nx"), (V{"KW UseASO", "EOL", "CH x", "EOL", "END"}));
  // Parentheses join lines.
  EXPECT_EQ(Lex("LogLevel: (a\nb\nc) 3\n"), (V{"KW LogLevel:", "NUM 3", "EOL", "END"}));
  // A comment left open runs to the end of the input.
  EXPECT_EQ(Lex("UseASO (open\nUseASO\n"), (V{"KW UseASO", "END"}));
  // ";" and "#" are single characters, not comments.
  EXPECT_EQ(Lex("; x")[0], "CH ;");
  EXPECT_EQ(Lex("# x")[0], "CH #");
}

// The keyword switch lives in the reader: after SetKeywords(false) the same word "Route" comes out
// as its first character.
TEST(Lexer, KeywordsCanBeSwitchedOff) {
  TextLineSource source("Route Route\n");
  ConfigLineReader reader(source);
  LexStateMachine lexer(reader);
  EXPECT_TRUE(lexer.Next().Is(Kw::Route));
  reader.SetKeywords(false);
  EXPECT_TRUE(lexer.Next().IsChar('R'));
}

TEST(LineReader, CountsLinesAndSplitsLongOnes) {
  std::string long_line(4095 + 10, 'a');
  TextLineSource source(long_line + "\nb\n");
  ConfigLineReader reader(source);
  int c = reader.GetChar(false);
  EXPECT_EQ(c, 'a');
  EXPECT_EQ(reader.LineNumber(), 1);
  EXPECT_EQ(std::string(reader.Line()).size(), 4095u);
  while (reader.GetChar(false) != kEolCode) {
  }
  EXPECT_EQ(reader.GetChar(false), 'a');
  EXPECT_EQ(reader.LineNumber(), 2);
  EXPECT_EQ(std::string(reader.Line()), std::string(10, 'a'));
  while (reader.GetChar(false) != kEolCode) {
  }
  EXPECT_EQ(reader.GetChar(false), 'b');
  EXPECT_EQ(reader.LineNumber(), 3);
  EXPECT_EQ(reader.GetChar(false), kEolCode);
  EXPECT_EQ(reader.GetChar(false), kEofCode);
  EXPECT_EQ(reader.LineNumber(), 3);
}

// Line() ends at the first carriage return, so "cd" after it is not part of the line.
TEST(LineReader, CutsAtTheFirstCarriageReturn) {
  TextLineSource source("ab\rcd\n");
  ConfigLineReader reader(source);
  reader.GetChar(false);
  EXPECT_STREQ(reader.Line(), "ab");
}

// A token read between BeginSecret and EndSecret is shown in ShownLine as eight stars, whatever
// its length.
TEST(LineReader, SecretsAreShownAsStars) {
  TextLineSource source("Password: \"abc\" 2:1/1\n");
  ConfigLineReader reader(source);
  LexStateMachine lexer(reader);
  lexer.Next();  // the keyword
  reader.BeginSecret();
  lexer.Next();  // the password
  reader.EndSecret();
  EXPECT_EQ(reader.ShownLine(), "Password: ******** 2:1/1");
}

// %NAME% is replaced by the variable's value, or by nothing when unset. A number names a character
// code, and the results fit hexadecimal: 0x41 is "A", and 0x141 modulo 0x100 is 0x41. A "%" with
// no closing "%" is kept. The numeric names are unset first so that no variable of that name can
// affect these cases.
TEST(ExpandEnv, ExpandsVariablesCodesAndPercentSigns) {
  ::setenv("VELKOR_TEST_VAR", "value", 1);
  ::unsetenv("NOSUCHVAR");
  ::unsetenv("41");
  ::unsetenv("141");
  ::unsetenv("0");
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"a%VELKOR_TEST_VAR%b", "avalueb"},
      {"%%", "%"},
      {"100%%", "100%"},
      {"%41%", "A"},
      {"%141%", "A"},  // the code modulo 256
      {"%0%x", "x"},   // code 0 gives nothing
      {"%NOSUCHVAR%x", "x"},
      {"50% off", "50% off"},  // no second "%"
      {"%VELKOR_TEST_VAR%%VELKOR_TEST_VAR%", "valuevalue"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnv(c.in), c.out) << c.in;
}

// Two 3000-character values would make 6000 characters; the result is cut to kExpandLimit.
TEST(ExpandEnv, ResultIsBounded) {
  std::string big(3000, 'x');
  ::setenv("VELKOR_TEST_BIG", big.c_str(), 1);
  EXPECT_EQ(ExpandEnv("%VELKOR_TEST_BIG%%VELKOR_TEST_BIG%").size(), kExpandLimit);
}

// The two expanded strings together overflow the lexer's string area, and the program exits with
// code 255.
TEST(LexerDeathTest, StringAreaOverflowEndsTheProgram) {
  std::string big(3000, 'x');
  ::setenv("VELKOR_TEST_BIG", big.c_str(), 1);
  EXPECT_EXIT(Lex("\"%VELKOR_TEST_BIG%\" \"%VELKOR_TEST_BIG%\""), ::testing::ExitedWithCode(255),
              "");
}

}  // namespace
