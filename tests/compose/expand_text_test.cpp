// Expansion of single texts, and of command lines that the shell runs.
#include "compose/expand_text.h"

#include <gtest/gtest.h>

#include "compose_fixture.h"
#include "platform/shell.h"

namespace {

class ExpandTextTest : public ComposeTest {
 protected:
  // Runs the expanded command in the temporary directory with a script that
  // writes its argument count and each argument (one per line) to args.txt.
  std::vector<std::string> RunWithArgs(const cMSG& msg, const std::string& macros) {
    WriteFile(tmp_ / "args.sh",
              "printf '%s\\n' \"$#\" > args.txt\n"
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> args.txt; done\n");
    std::string command = ExpandCommandLine(&msg, "sh args.sh " + macros);
    EXPECT_EQ(platform::RunShell("cd " + platform::ShellQuote(tmp_.path()) + " && " + command), 0)
        << command;
    return SplitLines(ReadFile(tmp_ / "args.txt"));
  }
};

TEST_F(ExpandTextTest, TextsAreExpandedUnquoted) {
  cMSG m = SampleMessage();
  m.SetSubject("x; touch pwned");
  EXPECT_EQ(ExpandText(&m, "Msg to @ToName: @Subject @@ @What"),
            "Msg to Ann: x; touch pwned @ @What");
  EXPECT_EQ(ExpandText(nullptr, "@ToName @MaxAge"), "Unknown NA");
}

TEST_F(ExpandTextTest, CommandLineMacrosAreOneShellWordEach) {
  cMSG m = SampleMessage();
  m.SetSubject("x; touch pwned");
  EXPECT_EQ(ExpandCommandLine(&m, "prog @Subject @@ @What > log"),
            "prog 'x; touch pwned' @ @What > log");
}

TEST_F(ExpandTextTest, HostileValuesReachTheProgramAsOneArgument) {
  const char* subjects[] = {
      "x; touch pwned",
      "$(touch pwned) `touch pwned`",
      "it's \"quoted\" 'twice'",
      "a | touch pwned & b > pwned",
  };
  for (const char* subject : subjects) {
    cMSG m = SampleMessage();
    m.SetSubject(subject);
    m.SetToName("*");
    auto lines = RunWithArgs(m, "@Subject @ToName");
    ASSERT_EQ(lines.size(), 3u) << subject;
    EXPECT_EQ(lines[0], "2") << subject;
    EXPECT_EQ(lines[1], std::string("[") + subject + "]");
    EXPECT_EQ(lines[2], "[*]");  // no file-name expansion either
    EXPECT_FALSE(Exists(tmp_ / "pwned")) << subject;
  }
}

// Sysops quote macros themselves in configurations written for other
// systems; the value must stay one argument, the text around it kept,
// whatever the quoting it lands in.
TEST_F(ExpandTextTest, QuotedMacrosStayOneArgumentInEveryQuotingStyle) {
  const char* subjects[] = {
      "x; touch P1; $(touch P2)",
      "it's `touch P3` \\\"$(touch P4)\"\\",
      "'; touch P5; '",
      "\"; touch P6; \"",
      "\\",
      "",
  };
  struct Style {
    const char* macros;  // the argument as the sysop writes it
    const char* before;  // the argument is before + value + between + value + after
    const char* between;
    const char* after;
    bool twice;
  } styles[] = {
      {"@Subject", "", "", "", false},
      {"'@Subject'", "", "", "", false},
      {"\"@Subject\"", "", "", "", false},
      {"'<@Subject>'", "<", "", ">", false},
      {"\"<$HOME-free @Subject>\"", "<$HOME-free ", "", ">", false},
      {"a\"@Subject\"'@Subject'@Subject b", "a", "", "", true},
      // A command substitution is a command line of its own, inside "..."
      // too.
      {"\"<$(printf %s @Subject)>\"", "<", "", ">", false},
      {"\"<$(printf %s \"@Subject\")>\"", "<", "", ">", false},
      {"\"<`printf %s @Subject`>\"", "<", "", ">", false},
      {"\"<$(printf %s '@Subject')>\"", "<", "", ">", false},
      {"\"<$( (printf %s @Subject) )>\"", "<", "", ">", false},
  };
  for (const Style& style : styles) {
    for (const char* subject : subjects) {
      cMSG m = SampleMessage();
      m.SetSubject(subject);
      std::string value = subject;
      std::string expected = style.before + value + style.between;
      if (style.twice) expected += value + value;
      expected += style.after;
      std::string macros = style.macros;
      if (macros.find("$HOME") != std::string::npos) macros.replace(macros.find('$'), 1, "\\$");
      auto lines = RunWithArgs(m, macros);
      SCOPED_TRACE(std::string(style.macros) + " with " + subject);
      if (style.twice) {
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "2");
        EXPECT_EQ(lines[1], "[" + expected + "]");
        EXPECT_EQ(lines[2], "[b]");
        continue;
      }
      ASSERT_EQ(lines.size(), 2u);
      EXPECT_EQ(lines[0], "1");
      EXPECT_EQ(lines[1], "[" + expected + "]");
    }
  }
  for (const char* marker : {"P1", "P2", "P3", "P4", "P5", "P6"})
    EXPECT_FALSE(Exists(tmp_ / marker)) << marker;
}

// A value in a comment stays in it: its line ends cannot start a command.
TEST_F(ExpandTextTest, AMacroInACommentStaysInTheComment) {
  cMSG m = SampleMessage();
  m.SetSubject("x\ntouch P1\r\ntouch P2");
  auto lines = RunWithArgs(m, "one # @Subject");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "1");
  EXPECT_EQ(lines[1], "[one]");
  for (const char* marker : {"P1", "P2"}) EXPECT_FALSE(Exists(tmp_ / marker)) << marker;
}

// A sysop's backslash right before a macro escapes the value's first
// character, as it would any other; the rest stays quoted.
TEST_F(ExpandTextTest, BackslashBeforeAMacroCannotOpenTheValue) {
  const char* subjects[] = {"'; touch P1; '", "\"; touch P2; \"", "$(touch P3)", "`touch P4`"};
  for (const char* subject : subjects) {
    cMSG m = SampleMessage();
    m.SetSubject(subject);
    for (const char* macros : {"\\@Subject", "\"\\@Subject\""}) {
      auto lines = RunWithArgs(m, macros);
      ASSERT_EQ(lines.size(), 2u) << macros << " with " << subject;
      EXPECT_EQ(lines[0], "1");
      // Inside "..." a backslash before a single quote stays.
      std::string kept = subject[0] == '\'' && macros[0] == '"' ? "\\" : "";
      EXPECT_EQ(lines[1], "[" + kept + subject + "]") << macros;
    }
  }
  for (const char* marker : {"P1", "P2", "P3", "P4"}) EXPECT_FALSE(Exists(tmp_ / marker));
}

TEST_F(ExpandTextTest, EmptyAndMultiLineValuesStayOneArgument) {
  cMSG m = SampleMessage();
  m.SetBody("first\rsecond\r");
  auto lines = RunWithArgs(m, "@Sysop @MsgBody");  // no sysop name: empty
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "2");
  EXPECT_EQ(lines[1], "[]");
  EXPECT_EQ(lines[2], "[first\rsecond]");
}

}  // namespace
