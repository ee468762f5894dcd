/*
 * Table tests for three text filters. JsonString quotes a string as a JSON literal, HtmlText
 * escapes it for HTML, and ScreenText turns control characters into question marks. JsonString and
 * HtmlText also turn bytes that are not valid UTF-8 into a replacement sequence.
 */
#include "run/text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  const char* what;
  std::string input;
  std::string expected;
};

TEST(JsonStringTest, EscapesQuotesControlsAndReplacesInvalidUtf8) {
  const Case cases[] = {
      {"plain", "Sysop", "\"Sysop\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"short escapes", "l1\nl2\r\tx", "\"l1\\nl2\\r\\tx\""},
      {"other controls", std::string("\x01\x1b[31m\x7f", 7), "\"\\u0001\\u001b[31m\\u007f\""},
      {"NUL inside", std::string("a\0b", 3), "\"a\\u0000b\""},
      {"valid UTF-8 kept", "\xd0\x9f\xd1\x80\xd0\xb8", "\"\xd0\x9f\xd1\x80\xd0\xb8\""},
      {"four-byte kept", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
      {"CP866 bytes", "\x8f\xe0\xa8", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"cut-off sequence", "ab\xd0", "\"ab\xef\xbf\xbd\""},
      {"bad continuation keeps next byte", "\xe2\x28\xa1", "\"\xef\xbf\xbd(\xef\xbf\xbd\""},
      {"overlong slash", "\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"surrogate", "\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"line separators", "\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\""},
      {"markup is only text", "</script><b>", "\"</script><b>\""},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonString(c.input), c.expected) << c.what;
}

TEST(HtmlTextTest, EscapesMarkupAndReplacesControlsAndInvalidUtf8) {
  // Unlike JsonString, HtmlText keeps tab and line feed and replaces other controls, C1 ones
  // included, rather than escaping them. An ampersand is escaped even where it already begins an
  // entity.
  const Case cases[] = {
      {"plain", "2:5020/1", "2:5020/1"},
      {"markup", "<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"attribute breakout", "\" onmouseover='x' a=\"",
       "&quot; onmouseover=&#39;x&#39; a=&quot;"},
      {"ampersand", "a&b &amp;", "a&amp;b &amp;amp;"},
      {"controls", std::string("a\x01\x1b" "b\0c", 6),
       "a\xef\xbf\xbd\xef\xbf\xbd" "b\xef\xbf\xbd" "c"},
      {"tab and line feed kept", "a\tb\nc", "a\tb\nc"},
      {"C1 controls", "\xc2\x85", "\xef\xbf\xbd"},
      {"valid UTF-8 kept", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"invalid byte", "x\xffy", "x\xef\xbf\xbdy"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlText(c.input), c.expected) << c.what;
}

}  // namespace

namespace {

TEST(ScreenTextTest, ControlCharactersBecomeQuestionMarks) {
  EXPECT_EQ(ScreenText("plain name.zip"), "plain name.zip");
  // Escape, carriage return and DEL each become one question mark, while the two-byte UTF-8
  // sequence passes through unchanged.
  EXPECT_EQ(ScreenText("\x1b[2Jx\ry\x7f"), "?[2Jx?y?");
  EXPECT_EQ(ScreenText("\xd0\x9f"), "\xd0\x9f");
}

}  // namespace
