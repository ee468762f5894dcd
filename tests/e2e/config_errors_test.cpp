// The configuration error report of the real binary: the three lines with
// the caret, the exit status 255, for syntax errors, every statement check,
// comments, environment expansion and includes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

const std::string kBanner = "\nVelkor 3.01/W32  Copyright (c) the Velkor developers\n";
// The one message for anything the tokenizer or parser cannot read; what differs between cases is
// where the caret stands.
const std::string kSyntax = "Syntax error. Please, refer to documentation.";

// The constructor lets a case be written in braces with status and environment left out. They then
// default to 255 and no extra variables.
struct ConfigCase {
  ConfigCase(std::string n, std::map<std::string, std::string> f, std::string o, int s = 255,
             std::map<std::string, std::string> e = {})
      : name(std::move(n)), files(std::move(f)), out(std::move(o)), status(s), env(std::move(e)) {}

  std::string name;
  // Each name is relative to the temporary directory and is written there before the run. Entries
  // such as "out/.keep" exist only to make the directory they sit in exist.
  std::map<std::string, std::string> files;  // "velkor.cfg" and what it includes
  // The expected standard output after the banner; the error stream must stay empty.
  std::string out;                           // the screen after the banner
  int status = 255;
  std::map<std::string, std::string> env;
};

// Builds the three-line report: a blank line, the file and line number, the line as shown, then
// the caret under column "caret", counting from 0. A negative caret means the end of the text. For
// example, "TrafficLog:" with -1 puts 11 spaces before "^ ", while "LogLevel:5" with 1 puts one.
std::string Report(const std::string& file, int line, const std::string& text, int caret,
                   const std::string& message) {
  const std::size_t at = caret < 0 ? text.size() : static_cast<std::size_t>(caret);
  return "\nError in '" + file + "' Line: " + std::to_string(line) + "\n" + text + "\n" +
         std::string(at, ' ') + "^ " + message + "\n";
}

// A case whose last line fails a check made when the statement is complete:
// the caret stands at the end of that line.
ConfigCase Check(const std::string& config, const std::string& message,
                 std::map<std::string, std::string> extra = {}) {
  std::string body = config.substr(0, config.size() - 1);
  const std::size_t cut = body.rfind('\n');
  const std::string last = cut == std::string::npos ? body : body.substr(cut + 1);
  const int line = static_cast<int>(std::count(body.begin(), body.end(), '\n')) + 1;
  // Extra files such as the directories a statement needs are written too. "velkor.cfg" always
  // holds the configuration under test, whatever "extra" contained. The configuration text also
  // serves as the case name.
  extra["velkor.cfg"] = config;
  return {config, extra, Report("velkor.cfg", line, last, -1, message)};
}

void RunCases(const std::vector<ConfigCase>& cases) {
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory per case, so files left by one case, such as a created timestamp file,
    // cannot affect the next.
    TempDir dir;
    for (const auto& [name, text] : c.files) WriteFile(dir / name, text);
    RunOptions options;
    options.cwd = dir.path();
    options.env = c.env;
    RunResult r = RunVelkor({"-c", "velkor.cfg"}, options);
    EXPECT_EQ(r.out, kBanner + c.out);
    EXPECT_EQ(r.status, c.status);
    // Configuration reports go to standard output, never to the error stream.
    EXPECT_EQ(r.err, "");
  }
}

const std::string kAddr = "Address: 2:5020/1\n";

// A caret of -1 is expected where the parser reaches the end of the line before failing, as with
// the unterminated string. A column is expected where it stops inside the line. In "Origin: 12 x",
// column 11 is the "x", past the space that follows the number.
TEST(ConfigErrors, SyntaxErrors) {
  RunCases({
      {"keyword glued to its number",
       {{"velkor.cfg", kAddr + "LogLevel:5\n"}},
       Report("velkor.cfg", 2, "LogLevel:5", 1, kSyntax)},
      {"unterminated string",
       {{"velkor.cfg", kAddr + "SysopName: \"Ann Smith\n"}},
       Report("velkor.cfg", 2, "SysopName: \"Ann Smith", -1, kSyntax)},
      {"unknown character",
       {{"velkor.cfg", "UTC: ~3\n"}},
       Report("velkor.cfg", 1, "UTC: ~3", 6, kSyntax)},
      {"semicolon at the start of a line",
       {{"velkor.cfg", "; a comment\n"}},
       Report("velkor.cfg", 1, "; a comment", 1, kSyntax)},
      {"hash at the start of a line",
       {{"velkor.cfg", "\n# a comment\n"}},
       Report("velkor.cfg", 2, "# a comment", 1, kSyntax)},
      {"number token reads one character more",
       {{"velkor.cfg", "Origin: 12 x\n"}},
       Report("velkor.cfg", 1, "Origin: 12 x", 11, kSyntax)},
      {"unquoted string",
       {{"velkor.cfg", "LogFile: v.log\n"}},
       Report("velkor.cfg", 1, "LogFile: v.log", 10, kSyntax)},
      {"missing argument",
       {{"velkor.cfg", "TrafficLog:\n"}},
       Report("velkor.cfg", 1, "TrafficLog:", -1, kSyntax)},
      {"bad point form of an address",
       {{"velkor.cfg", "Aka: 2:5020/1.1 %.1\n"}},
       Report("velkor.cfg", 1, "Aka: 2:5020/1.1 %.1", -1, kSyntax)},
      {"address without node",
       {{"velkor.cfg", "Address: 2:5020 \\ no node\n"}},
       Report("velkor.cfg", 1, "Address: 2:5020 \\ no node", -1, kSyntax)},
      {"wrong argument keyword",
       {{"velkor.cfg", "KillRoutedMessage: Hard\n"}},
       Report("velkor.cfg", 1, "KillRoutedMessage: Hard", 23, kSyntax)},
  });
}

// Each repeat is reported on the line that repeats the flag, even with other statements between
// the two, as ForceINTL shows in the first case. The message wording differs from flag to flag and
// is matched exactly.
TEST(ConfigErrors, FlagRepetitions) {
  RunCases({
      Check("UseOwnZone\nForceINTL\nUseOwnZone\n", "UseOwnZone already set."),
      Check("ForceINTL\nForceINTL\n", "ForceINTL already set."),
      Check("UseNewVia\nUseNewVia\n", "NewVIA mode already set."),
      Check("SetViaAlways\nSetViaAlways\n", "SetViaAlways already set."),
      Check("NoLogIgnore\nNoLogIgnore\n", "NoLogIgnore already set."),
      Check("SkipHiddenFiles\nSkipHiddenFiles\n", "SkipHiddenFiles already set."),
      Check("CreateMissingBase\nCreateMissingBase\n", "CreateMissingBase already set."),
      Check("SoftCheckInNodelists\nSoftCheckInNodelists\n", "SoftCheckInNodelists already set."),
      Check("AddToNullPkt\nAddToNullPkt\n", "AddToNullPkt is already set."),
      Check("UseASO\nUseASO\n", "UseASO already set."),
  });
}

TEST(ConfigErrors, StatementChecks) {
  // The Origin and Tearline limit is 70 characters, so "s70" plus one more character is the
  // shortest text that fails.
  const std::string s70(70, 'x');
  const std::map<std::string, std::string> dirs = {
      {"out/.keep", ""}, {"apkt/.keep", ""}, {"file", ""}};
  // Expected whenever APktDir and Outbound name one directory. In the cases below, "out" and "OUT"
  // count as one, as do paths written with "./", "..", a trailing slash, or a component that does
  // not exist.
  const char* same = "APKT directory and Outbound directory should be in different place.";
  RunCases({
      Check("LogFile: \"\"\n", "Missed parameter: Log file name."),
      Check("LogLevel: 2\nLogLevel: 2\n", "LogLevel already set."),
      Check("LogLevel: 65536\n", "Parameter must be a number between 0 and 65535."),
      Check("TimeStampFile: \"\"\n", "Missed parameter: Timestamp file name."),
      Check("TimeStampFile: \"a.ts\"\nTimeStampFile: \"b.ts\"\n",
            "Timestamp file already defined."),
      Check("TimeStampFile: \"none/a.ts\"\n", "Unable to create Timestamp file"),
      Check("Semaphore: 1 \"a\"\nSemaphore: 1 \"a\"\n", "Semaphore is already set"),
      Check("TrafficLog: \"\"\n", "Missed parameter: Traffic log file name."),
      Check("TrafficLog: \"a\"\nTrafficLog: \"b\"\n", "Traffic log already defined."),
      Check("TrafficLogTemplate: \"\"\n",
            "Missed parameter: File name of Template for traffic Log."),
      Check("TrafficLogTemplate: \"a\"\nTrafficLogTemplate: \"a\"\n",
            "Template for Traffic log already defined."),
      Check(kAddr + "Address: 2:5020/1\n", "Address already defined."),
      Check("Address: 2:5020/65536\n", "Invalid FTN Address."),
      Check("Address: 2:5020/1.*\n", "You can't use mask in our address."),
      Check("Aka: 2:5020/99999 *\n", "Invalid our addres."),
      Check("Aka: @ *\n", "Our AKA Address should do not be a mask."),
      Check("Aka: 2:5020/1 2:5020/99999\n", "Invalid mask."),
      Check("SysopName: \"a\"\nSysopName: \"\"\n", "Missed parameter: Sysop name."),
      Check("SysopName: \"a\"\nSysopName: \"a\"\n", "Sysop name already defined."),
      Check("Origin: \"a\"\nOrigin: \"\"\n", "Origin already defined."),
      Check("Origin: \"\"\n", "Missed parameter: Origin string."),
      Check("Origin: \"" + s70 + "x\"\n",
            "Origin string too long. Max Origin length is a 70 characters."),
      Check("Tearline: \"a\"\nTearline: \"\"\n", "Tearline already defined."),
      Check("Tearline: \"\"\n", "Missed parameter: Tearline string."),
      Check("Tearline: \"" + s70 + "x\"\n",
            "Tearline string too long. Max Tearline length is a 70 characters."),
      Check("UTC: -12\nUTC: 1\n", "UTC offset already defined."),
      Check("UTC: + 13\n", "UTC offset must be a number between -12 and +12."),
      Check("Nodelist: \"\"\n", "Missed parameter: nodelist name or mask."),
      Check("Nodelist: \"file\" 0\n", "Zone number must be between 1 and 65535"),
      Check("NodelistPath: \"\"\n", "Missed parameter: Nodelists path."),
      Check("NodelistPath: \"file\"\n", "Directory not found.", dirs),
      Check("IndexFile: \"\"\n", "Missed parameter: Index file name."),
      Check("MaxNodelistAge: 3\nMaxNodelistAge: 3\n", "Max nodelists age already set."),
      Check("MaxNodelistAge: 0\n", "Parameter must be a number great than 0."),
      Check("Outbound: \"out\"\nOutbound: \"out\"\n", "Outbound directory already defined.", dirs),
      Check("Outbound: \"\"\n", "Missed parameter: Outbound directory name."),
      Check("APktDir: \"out\"\nOutbound: \"OUT\"\n", same, dirs),
      Check("APktDir: \"apkt\"\nAPktDir: \"apkt\"\n", "APktDir already defined.", dirs),
      Check("APktDir: \"\"\n", "Missed parameter: directory name."),
      Check("APktDir: \"none\"\n", "Directory not exists."),
      Check("Outbound: \"out\"\nAPktDir: \"out/\"\n", same, dirs),
      // One directory however it is written, in either order, existing or not.
      Check("APktDir: \"out\"\nOutbound: \"out/\"\n", same, dirs),
      Check("APktDir: \"out/\"\nOutbound: \"./out\"\n", same, dirs),
      Check("Outbound: \"./out\"\nAPktDir: \"apkt/../out\"\n", same, dirs),
      Check("APktDir: \"apkt\"\nOutbound: \"apkt/new/..\"\n", same, dirs),
      Check("TempMail: \"\"\n", "Missed parameter: TempMail base name."),
      Check("KillRoutedMessage: Always\nBadMessages: Skip\nBadMessages: Skip\n",
            "BadMessages: already defined."),
      Check("BadMessages: Move \"\"\n", "Missed Message base name."),
      Check("BadMessages: Move \"@jam\"\n", "You can use only MSG base as base for bad mail."),
      Check("TempMail: \"out\"\nTempMail: \"out\"\n", "Directory for TempMail already defined.",
            dirs),
      Check("TempMail: \"none\"\n",
            "Unable to open TempMail base.\n"
            "directory 'none' does not exist: create it or add CreateMissingBase"),
      Check("BadMessages: Move \"none\"\n",
            "Invalid message base name.\n"
            "directory 'none' does not exist: create it or add CreateMissingBase"),
      Check("MaxAge: 5\nMaxAge: 5\n", "Global MaxAge already defined."),
      Check("MaxAge: 65536\n", "Parameter must be a number between 1 and 65535."),
      Check("MaxAttachSize: 5\nMaxAttachSize: 5\n", "Global MaxAttachSize already defined."),
      Check("MaxAttachSize: 0\n", "Parameter must be a number great than 0."),
      Check("LoopStr: \"a\"\nLoopStr: \"a\"\n", "Loop string already defined."),
      Check("LoopStr: \"\"\n", "Missed parameter: Loop string."),
      Check("FileInbound: \"out\"\nFileInbound: \"out\"\n",
            "File inbound directory aready defined.", dirs),
      Check("FileInbound: \"\"\n", "Missed parameter: Inbound directory name."),
      Check("FileInbound: \"none\"\n", "Unable to open file inbound directory."),
  });
}

// The first LogFile: is already open when the second is read. The log's start line therefore comes
// before the report, and its stop line after it, both on the screen as well.
TEST(ConfigErrors, SecondLogFile) {
  RunCases({
      {"the log of the first one gets the report",
       {{"velkor.cfg", "LogFile: \"a.log\"\nLogFile: \"b.log\"\n"}},
       "--- Velkor 3.01/W32 started.\n" +
           Report("velkor.cfg", 2, "LogFile: \"b.log\"", -1, "Log file already defined.") +
           "--- Velkor 3.01/W32 stopped.\n"},
  });
}

TEST(ConfigErrors, ScopedSettingsOfABlock) {
  const std::map<std::string, std::string> dirs = {{"net/.keep", ""}};
  // MaxAge and LoopStr given globally before ScanDir: do not count against the block's own
  // settings. Only the second setting inside the block is reported, with the message naming this
  // ScanDir. "net" must exist for ScanDir: to be read.
  const std::string block = "MaxAge: 9\nLoopStr: \"g\"\nScanDir: \"net\"\n";
  RunCases({
      Check(block + "MaxAge: 5\nMaxAge: 5\n", "MaxAge for this ScanDir already defined.", dirs),
      Check(block + "MaxAttachSize: 5\nMaxAttachSize: 5\n",
            "MaxAttachSize for this ScanDir already defined.", dirs),
      Check(block + "LoopStr: \"a\"\nLoopStr: \"a\"\n",
            "Loop string for this ScanDir already defined.", dirs),
      Check(block + "FileInbound: \"net\"\nFileInbound: \"net\"\n",
            "File inbound directory for this scandir aready defined.", dirs),
  });
}

// The echoed line always shows eight asterisks in place of the password and its quotes, whatever
// its length. When the password is too long, the check runs as soon as it is read, so the caret
// stands at column 18, right after the mask. An unterminated glued password hides the rest of the
// line as well.
TEST(ConfigErrors, PasswordChecksNeverShowThePassword) {
  RunCases({
      {"too long, checked as soon as it is read",
       {{"velkor.cfg", "Password: \"longsecret\" 2:5020/1\n"}},
       Report("velkor.cfg", 1, "Password: ******** 2:5020/1", 18,
              "Password too long. Max password length is a 8 characters.")},
      {"empty password",
       {{"velkor.cfg", "Password: \"\" *\n"}},
       Report("velkor.cfg", 1, "Password: ******** *", -1, "Missed parameter: Password.")},
      {"invalid address",
       {{"velkor.cfg", "Password: \"secret\" 2:5020/70000\n"}},
       Report("velkor.cfg", 1, "Password: ******** 2:5020/70000", -1, "Invalid addres.")},
      // The mask has one length whatever the password's, and covers a
      // password glued to the keyword, which no statement reads.
      {"glued to the keyword",
       {{"velkor.cfg", "Password:\"secret2\" 2:5020/1\n"}},
       Report("velkor.cfg", 1, "Password:******** 2:5020/1", 1, kSyntax)},
      {"glued, lower case, unterminated",
       {{"velkor.cfg", "  password:\"secret2 2:5020/1\n"}},
       Report("velkor.cfg", 1, "  password:********", 3, kSyntax)},
      {"glued without quotes",
       {{"velkor.cfg", "PASSWORD:secret2 2:5020/1\n"}},
       Report("velkor.cfg", 1, "PASSWORD:******** 2:5020/1", 1, kSyntax)},
      {"one character",
       {{"velkor.cfg", "Password: \"s\" 2:5020/99999\n"}},
       Report("velkor.cfg", 1, "Password: ******** 2:5020/99999", -1, "Invalid addres.")},
  });
}

// A parenthesised comment may span lines, and the report shows the physical line where the
// statement ends. A backslash starts a comment that runs to the end of the line. The environment
// is expanded before the length check, yet the report shows the line as written. Numbers are taken
// modulo 2^32, so 4294967296 fails as 0 and 4294967297 is accepted as 1.
TEST(ConfigErrors, CommentsEnvironmentAndWrappingNumbers) {
  RunCases({
      {"comment joins lines; the report shows the last one",
       {{"velkor.cfg", "UseASO\nUseASO (a comment\nover two lines)\n"}},
       Report("velkor.cfg", 3, "over two lines)", -1, "UseASO already set.")},
      {"statement split by a comment",
       {{"velkor.cfg", "LogLevel: (\n) 70000\n"}},
       Report("velkor.cfg", 2, ") 70000", -1, "Parameter must be a number between 0 and 65535.")},
      {"text after a backslash is ignored",
       {{"velkor.cfg", "UseASO \\ UseASO\nUseASO \\ again\n"}},
       Report("velkor.cfg", 2, "UseASO \\ again", -1, "UseASO already set.")},
      {"environment expansion",
       {{"velkor.cfg", "Origin: \"%VELKOR_E2E_LONG%%41%\"\n"}},
       Report("velkor.cfg", 1, "Origin: \"%VELKOR_E2E_LONG%%41%\"", -1,
              "Origin string too long. Max Origin length is a 70 characters."),
       255,
       {{"VELKOR_E2E_LONG", std::string(70, 'o')}}},
      {"the number wraps at 32 bits: 4294967296 is 0",
       {{"velkor.cfg", "MaxAge: 4294967296\n"}},
       Report("velkor.cfg", 1, "MaxAge: 4294967296", -1,
              "Parameter must be a number between 1 and 65535.")},
      {"the number wraps at 32 bits: 4294967297 is 1",
       {{"velkor.cfg", "MaxAge: 4294967297\nMaxAge: 1\n"}},
       Report("velkor.cfg", 2, "MaxAge: 1", -1, "Global MaxAge already defined.")},
  });
}

// An error in an included file names that file and counts its own lines. After the include,
// reading resumes in the parent with the parent's line count. Settings made in one file count as
// repeats in another. A loop report traces the chain of files and lines that led back to the file.
TEST(ConfigErrors, Includes) {
  RunCases({
      {"error inside an included file names that file and its own line",
       {{"velkor.cfg", kAddr + "Include: \"inc.cfg\"\nUseASO\n"},
        {"inc.cfg", "UseNewVia\n\nUseNewVia\n"}},
       Report("inc.cfg", 3, "UseNewVia", -1, "NewVIA mode already set.")},
      {"reading resumes on the line after the Include:",
       {{"velkor.cfg", kAddr + "Include: \"inc.cfg\"\nUseASO\n"}, {"inc.cfg", "\n\nUseASO\n"}},
       Report("velkor.cfg", 3, "UseASO", -1, "UseASO already set.")},
      {"nested includes",
       {{"velkor.cfg", "Include: \"a.cfg\"\n"},
        {"a.cfg", "Include: \"b.cfg\"\n"},
        {"b.cfg", "LogLevel:2\n"}},
       Report("b.cfg", 1, "LogLevel:2", 1, kSyntax)},
      {"missing include file",
       {{"velkor.cfg", "Include: \"none.cfg\"\n"}},
       Report("velkor.cfg", 1, "Include: \"none.cfg\"", -1, "File is not exists.")},
      {"empty include name",
       {{"velkor.cfg", "Include: \"\"\n"}},
       Report("velkor.cfg", 1, "Include: \"\"", -1, "Missed parameter: Include file name.")},
      {"include loop",
       {{"velkor.cfg", "\nInclude: \"a.cfg\"\n"}, {"a.cfg", "Include: \"velkor.cfg\"\n"}},
       Report("a.cfg", 1, "Include: \"velkor.cfg\"", -1,
              "Include loop: 'velkor.cfg' is already being read ('velkor.cfg' line 2 -> "
              "'a.cfg' line 1).")},
  });
}

// The first case must exit with status 0 and a zero summary. Its MaxAge: 4294967297 is valid
// because it wraps to 1. The other two fail for lack of an address and keep the default status
// 255.
TEST(ConfigStartUp, ValidConfigurationRuns) {
  RunCases({
      {"all global statements",
       {{"velkor.cfg",
         "Address: 2:5020/1\nAka: 2:5020/1.1 2:*/*\nSysopName: \"Sysop\"\nUTC: +3\n"
         "Include: \"inc.cfg\"\nPassword: \"pw\" *\nKillRoutedMessage: Never\n"
         "BadMessages: Skip\nMaxAge: 4294967297\n"},
        {"inc.cfg", "UseASO\nOrigin: \"o\"\n"}},
       "Summary: 0 scanned, 0 routed, 0 busy, 0 copied, 0 moved, 0 deleted, 0 bad, 0 skipped, 0 "
       "errors.\n",
       0},
      {"no Address:", {{"velkor.cfg", "UseASO\n"}}, "Error. Own Address is not defined.\n"},
      {"empty configuration", {{"velkor.cfg", ""}}, "Error. Own Address is not defined.\n"},
  });
}

// A log that cannot be opened does not stop the run. The failure goes to the error stream, counts
// as one error in the summary and makes the exit status 1. The start line still reaches the
// screen, and no stop line follows.
TEST(ConfigStartUp, LogFileInAMissingDirectoryIsReportedAndTheRunGoesOn) {
  TempDir dir;
  WriteFile(dir / "velkor.cfg", "LogFile: \"none/v.log\"\n" + kAddr);
  RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path(), {}});
  EXPECT_EQ(r.err, "Unable to open log file 'none/v.log': No such file or directory\n");
  // The run goes on without its log; the summary and the status count it.
  EXPECT_EQ(r.out, kBanner +
                       "--- Velkor 3.01/W32 started.\nSummary: 0 scanned, 0 routed, 0 busy, 0 "
                       "copied, 0 moved, 0 deleted, 0 bad, 0 skipped, 1 errors.\n");
  EXPECT_EQ(r.status, 1);
}

// Without a newline, so the same text serves both as a screen line, where "\n" is added, and as a
// line of the log.
const std::string kSummary =
    "Summary: 0 scanned, 0 routed, 0 busy, 0 copied, 0 moved, 0 deleted, 0 bad, 0 skipped, 0 "
    "errors.";

TEST(ConfigStartUp, LogFileIsAppendedToAcrossRuns) {
  TempDir dir;
  WriteFile(dir / "velkor.cfg", "LogFile: \"v.log\"\n" + kAddr);
  WriteFile(dir / "v.log", "01.01.2020 00:00:00 earlier line\n");
  for (int run = 0; run < 2; ++run) {
    RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path(), {}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "--- Velkor 3.01/W32 started.\n" + kSummary +
                         "\n--- Velkor 3.01/W32 stopped.\n");
  }
  // The line already in the file is kept, and each run appends its start, summary and stop lines.
  // LogLines compares the lines without their leading timestamp, as the seeded line shows.
  EXPECT_EQ(
      LogLines(dir / "v.log"),
      (std::vector<std::string>{"earlier line", "--- Velkor 3.01/W32 started.", kSummary,
                                "--- Velkor 3.01/W32 stopped.", "--- Velkor 3.01/W32 started.",
                                kSummary, "--- Velkor 3.01/W32 stopped."}));
}

TEST(ConfigStartUp, ErrorAfterLogFileGoesToTheLogAndShutdownStillRuns) {
  TempDir dir;
  WriteFile(dir / "velkor.cfg", "LogFile: \"v.log\"\nPassword: \"secret\" 2:5020/x\n");
  RunResult r = RunVelkor({"-c", "velkor.cfg"}, {dir.path(), {}});
  EXPECT_EQ(r.status, 255);
  // The report comes between the start and stop lines. The caret at column 27 is the end of the
  // masked line, where the address fails to parse.
  EXPECT_EQ(r.out, kBanner + "--- Velkor 3.01/W32 started.\n" +
                       Report("velkor.cfg", 2, "Password: ******** 2:5020/x", 27, kSyntax) +
                       "--- Velkor 3.01/W32 stopped.\n");
  const std::string log = ReadFile(dir / "v.log");
  EXPECT_NE(log.find("^ " + kSyntax), std::string::npos);
  // The masking also holds in the log file: the password text must appear nowhere in it. The stop
  // line shows the shutdown still ran after the error.
  EXPECT_EQ(log.find("secret"), std::string::npos);
  EXPECT_NE(log.find("--- Velkor 3.01/W32 stopped."), std::string::npos);
}

}  // namespace
