// The reader: the error report with its caret, syntax errors, comments,
// environment expansion and includes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "config_fixture.h"
#include "support/file_util.h"

namespace {

// One failing configuration and the report it must produce; name labels the case in failure
// output.
struct ErrorCase {
  const char* name;
  std::string config;
  int line;
  std::string text;  // the line as the report shows it
  int caret;         // -1: at the end of the line
  std::string message;
};

class ReadConfigErrors : public ConfigTest {
 protected:
  // Each case runs between its own SetUp and TearDown, so settings and screen output do not carry
  // over between cases in one test. A negative caret stands for the end of the shown text.
  void Check(const ErrorCase& c) {
    SetUp();
    EXPECT_NE(Read(c.config), 0) << c.name;
    const std::size_t caret = c.caret < 0 ? c.text.size() : static_cast<std::size_t>(c.caret);
    EXPECT_EQ(Screen(), Report(c.line, c.text, caret, c.message)) << c.name;
    TearDown();
  }
};

TEST_F(ReadConfigErrors, SyntaxErrorsPutTheCaretPastTheFailingToken) {
  // The caret stands just past the token that failed. "LogLevel:5" fails on the single character L
  // (caret 1), "UTC: ~3" on "~" (6), and an unquoted word on its first letter (10). A missing
  // token puts the caret at the line end. Keyword matching ignores case, so "useaso" counts as
  // UseASO.
  const ErrorCase cases[] = {
      {"keyword glued to its number", "LogLevel:5\n", 1, "LogLevel:5", 1, kSyntaxError},
      {"unterminated string", "UseASO\nOrigin: \"abc\n", 2, "Origin: \"abc", -1, kSyntaxError},
      {"unknown character", "UTC: ~3\n", 1, "UTC: ~3", 6, kSyntaxError},
      {"semicolon at line start", "; comment\n", 1, "; comment", 1, kSyntaxError},
      {"hash at line start", "# comment\n", 1, "# comment", 1, kSyntaxError},
      {"extra argument", "UseASO x\n", 1, "UseASO x", 8, kSyntaxError},
      // A number token has read the character after it.
      {"number where a string belongs", "Origin: 12 x\n", 1, "Origin: 12 x", 11, kSyntaxError},
      {"second number at the line end", "LogLevel: 5 6\n", 1, "LogLevel: 5 6", -1, kSyntaxError},
      {"unquoted word", "LogFile: velkor.log\n", 1, "LogFile: velkor.log", 10, kSyntaxError},
      {"missing argument", "LogFile:\n", 1, "LogFile:", -1, kSyntaxError},
      {"wrong argument keyword", "CheckPoints: Always\n", 1, "CheckPoints: Always", 19,
       kSyntaxError},
      {"argument keyword as statement", "Route\n", 1, "Route", 5, kSyntaxError},
      {"lower-case letters ignored in keywords only", "useaso\nUseASO\n", 2, "UseASO", -1,
       "UseASO already set."},
      {"address without node", "Address: 2:5020\n", 1, "Address: 2:5020", -1, kSyntaxError},
      {"address with a bad point form", "Aka: 2:5020/1 %.1\n", 1, "Aka: 2:5020/1 %.1", -1,
       kSyntaxError},
      // The comment runs to the end of the input; the report shows the last line.
      {"statement ends in an open comment", "UseASO (open\nlast\n", 2, "last", -1, kSyntaxError},
  };
  for (const ErrorCase& c : cases) Check(c);
}

TEST_F(ReadConfigErrors, CommentsJoinLinesAndReportTheLastOne) {
  Check({"joined", "UseASO\nUseASO (first\nsecond)\n", 3, "second)", -1, "UseASO already set."});
  Check({"backslash", "UseASO \\ UseASO\nUseASO \\ again\n", 2, "UseASO \\ again", -1,
         "UseASO already set."});
}

// Blank lines, whitespace-only lines and both comment forms are accepted and print nothing.
TEST_F(ConfigTest, EmptyAndCommentLinesAreAccepted) {
  EXPECT_EQ(Read("\n   \n\\ a comment\n( one\ntwo )\n\t\nUseASO\n"), 0);
  EXPECT_TRUE(Cfg.UseASO);
  EXPECT_EQ(Screen(), "");
}

// Configuration strings go through environment expansion: an unset variable gives nothing, "%%"
// gives a percent sign and "%41%" a character.
TEST_F(ConfigTest, StringsAreExpandedFromTheEnvironment) {
  ::setenv("VELKOR_SYSOP", "Ann Smith", 1);
  ::unsetenv("NOSUCHVAR");
  EXPECT_EQ(Read("SysopName: \"%VELKOR_SYSOP%%NOSUCHVAR%\"\nOrigin: \"100%% %41%\"\n"), 0);
  EXPECT_EQ(Cfg.SysopName, "Ann Smith");
  EXPECT_EQ(Cfg.Origin, "100% A");
}

// The missing-file message names the directory looked in, with a trailing separator, and points to
// the -c option.
TEST_F(ConfigTest, MissingFileNamesTheDirectoryAndTheOption) {
  EXPECT_NE(ReadConfig(dir_ / "none.cfg"), 0);
  EXPECT_EQ(Screen(), "Configuration file '" + (dir_ / "none.cfg") +
                         "' not found.\nLooked in '" + dir_.path() +
                         "/'; name the configuration file with -c.\n");
}

// A directory given as the configuration file cannot be opened, and it gives one plain line with
// no caret report.
TEST_F(ConfigTest, UnreadableFileIsOnePlainLine) {
  EXPECT_NE(ReadConfig(dir_.path()), 0);
  EXPECT_EQ(Screen(), "Unable to open configuration file '" + dir_.path() + "'.\n");
}

// CR LF line ends are accepted in a file read from disk.
TEST_F(ConfigTest, ReadsAFile) {
  WriteFile(dir_ / "a.cfg", "UseASO\r\nSysopName: \"x\"\r\n");
  EXPECT_EQ(ReadConfig(dir_ / "a.cfg"), 0);
  EXPECT_TRUE(Cfg.UseASO);
  EXPECT_EQ(Cfg.SysopName, "x");
}

// Include reads the named file in place, then reading continues with the including file.
TEST_F(ConfigTest, IncludedFileContinuesTheReading) {
  const std::string inc = dir_ / "inc.cfg";
  WriteFile(inc, "UseASO\nSysopName: \"x\"\n");
  EXPECT_EQ(Read("AddToNullPkt\nInclude: \"" + inc + "\"\nUseNewVia\n"), 0);
  EXPECT_TRUE(Cfg.AddToNullPkt);
  EXPECT_TRUE(Cfg.UseASO);
  EXPECT_TRUE(Cfg.UseNewVia);
  EXPECT_EQ(Cfg.SysopName, "x");
}

TEST_F(ConfigTest, LineNumbersContinueAfterAnInclude) {
  const std::string inc = dir_ / "inc.cfg";
  WriteFile(inc, "UseASO\n\n\n\n");
  EXPECT_NE(Read("\nInclude: \"" + inc + "\"\nUseNewVia\nUseNewVia\n"), 0);
  EXPECT_EQ(Screen(), Report(4, "UseNewVia", 9, "NewVIA mode already set."));
}

// An error in an included file names that file and its line. Caret 15 is the length of "LogLevel:
// 70000", and reading of the including file stops there.
TEST_F(ConfigTest, ErrorInIncludedFileNamesThatFileAndLine) {
  const std::string inc = dir_ / "inc.cfg";
  WriteFile(inc, "UseASO\n\nLogLevel: 70000\n");
  EXPECT_NE(Read("Include: \"" + inc + "\"\nUseNewVia\n"), 0);
  EXPECT_EQ(Screen(), "\nError in '" + inc + "' Line: 3\nLogLevel: 70000\n" + std::string(15, ' ') +
                          "^ Parameter must be a number between 0 and 65535.\n");
  EXPECT_FALSE(Cfg.UseNewVia);  // the including file stops there
}

TEST_F(ConfigTest, IncludeChecksItsName) {
  // With an empty include name the caret goes at 11, the end of the shown line.
  EXPECT_NE(Read("Include: \"\"\n"), 0);
  EXPECT_EQ(Screen(), Report(1, "Include: \"\"", 11, "Missed parameter: Include file name."));
}

TEST_F(ConfigTest, IncludeOfAMissingFile) {
  const std::string line = "Include: \"" + (dir_ / "none.cfg") + "\"";
  EXPECT_NE(Read(line + "\n"), 0);
  EXPECT_EQ(Screen(), Report(1, line, line.size(), "File is not exists."));
}

TEST_F(ConfigTest, IncludeLoopIsRefused) {
  const std::string a = dir_ / "a.cfg";
  const std::string b = dir_ / "b.cfg";
  WriteFile(a, "UseASO\nInclude: \"" + b + "\"\n");
  WriteFile(b, "Include: \"" + a + "\"\n");
  EXPECT_NE(ReadConfig(a), 0);
  const std::string line = "Include: \"" + a + "\"";
  EXPECT_EQ(Screen(), "\nError in '" + b + "' Line: 1\n" + line + "\n" +
                          std::string(line.size(), ' ') + "^ Include loop: '" + a +
                          "' is already being read ('" + a + "' line 2 -> '" + b + "' line 1).\n");
}

TEST_F(ConfigTest, IncludeOfItselfIsRefused) {
  const std::string a = dir_ / "a.cfg";
  WriteFile(a, "Include: \"" + a + "\"\n");
  EXPECT_NE(ReadConfig(a), 0);
  EXPECT_NE(Screen().find("Include loop: '" + a + "'"), std::string::npos) << Screen();
}

// The report is written to the open log as well. Its caret line is indented by six, the length of
// "UseASO".
TEST_F(ConfigTest, ReportGoesToTheLogFileToo) {
  const std::string log = dir_ / "v.log";
  EXPECT_NE(Read("LogFile: \"" + log + "\"\nUseASO\nUseASO\n"), 0);
  const std::vector<std::string> lines = LogLines(log);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "--- Velkor 3.01/W32 started.");
  EXPECT_EQ(lines[lines.size() - 2], "UseASO");
  EXPECT_EQ(lines.back(), "      ^ UseASO already set.");
}

}  // namespace
