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
