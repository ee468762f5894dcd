// The command line of the real binary: banner, usage, option errors.
#include <gtest/gtest.h>

#include "support/file_util.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace {

// Printed on standard output ahead of anything else, on every run these tests make: after a usage
// request, an option mistake or a start-up failure alike. The expected texts are built as this
// banner plus what follows it.
const std::string kBanner = "\nVelkor 3.01/W32  Copyright (c) the Velkor developers\n";
// The usage text matched byte for byte. After a help request it follows the banner on standard
// output. After an option mistake it goes to the error stream, after the option message.
const std::string kUsage =
    "\nSyntax: Velkor -c \"ConfigFile\"   - To select configuration file\n"
    "               -u                - Unpack outbound\n"
    "               -t                - Do ScanDir: with expired date of execution\n"
    "               -h | -?           - To get this text again\n"
    "               -n                - Check the configuration, change nothing\n"
    "               -d                - Dry run: trace what a run would do\n"
    "               -q                - Quiet: only errors and warnings on screen\n"
    "               -V                - Version and formats\n"
    "               -d NUMBER|ADDRESS - Dry run traced for one message or address\n"
    "               -s [--json]       - What waits in the outbound (1: stuck)\n"
    "               -r ADDRESS        - Where mail to the address would go\n"
    "                  [--from ADDRESS] [--from-name NAME] [--to-name NAME]\n"
    "                  [--subject TEXT]\n"
    "               -S DAYS [--html FILE] - Traffic per link and day\n";

struct UsageCase {
  std::vector<std::string> args;
  // Empty when nothing but the usage is expected. Only the first "%s" is replaced by the binary's
  // path, and every expected message here holds at most one.
  std::string err;  // with %s for the program path
  const char* name;
  // A mistyped option: the usage goes to the error stream, status 255.
  bool mistake = false;
};

// Gives each instantiated case its own name, so a failure report says which command line failed.
// The names are plain words because gtest accepts only letters, digits and underscores in
// parameter names.
std::string UsageCaseName(const ::testing::TestParamInfo<UsageCase>& info) {
  return info.param.name;
}

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, PrintsBannerAndUsageAndTouchesNothing) {
  TempDir dir;
  // A configuration that would create a log, a timestamp file and a
  // semaphore if it were read.
  WriteFile(
      dir / "velkor.cfg",
      "LogFile: \"v.log\"\nTimeStampFile: \"v.ts\"\nSemaphore: 0 \"v.sem\"\nAddress: 2:5020/1\n");
  // The temporary directory is the working directory, so the default "velkor.cfg" written above is
  // the one the binary would find if it got as far as reading a configuration.
  RunResult r = RunVelkor(GetParam().args, {dir.path()});
  std::string err = GetParam().err;
  if (auto p = err.find("%s"); p != std::string::npos) err.replace(p, 2, VelkorBinary());
  // A mistake leaves only the banner on standard output and puts the option message and the usage
  // on the error stream. A help request prints both on standard output and exits with status 0.
  if (GetParam().mistake) {
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err, err + kUsage);
  } else {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + kUsage);
    EXPECT_EQ(r.err, err);
  }
  // Only the configuration may be left in the directory. Any log, timestamp or semaphore file here
  // would show that the configuration was read after all.
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"velkor.cfg"});
}

// The cases show that help wins wherever it stands: after "-t", inside a group such as "-uh", and
// with "-q". An unknown letter inside a group is reported by that letter alone. A lone "-" is
// taken as a help request. A long option given a value it does not take is an error.
INSTANTIATE_TEST_SUITE_P(
    Options, UsageTest,
    ::testing::Values(
        UsageCase{{"-h"}, "", "Help"}, UsageCase{{"-?"}, "", "Question"},
        UsageCase{{"--help"}, "", "LongHelp"}, UsageCase{{"-t", "--help"}, "", "LongHelpLater"},
        UsageCase{{"--helpx"}, "%s: unrecognized option '--helpx'\n", "UnknownLongOption", true},
        UsageCase{{"-x"}, "%s: illegal option -- x\n", "Unknown", true},
        UsageCase{{"-tx"}, "%s: illegal option -- x\n", "UnknownInGroup", true},
        UsageCase{{"-"}, "", "LoneDash"},
        UsageCase{{"-c"}, "%s: option requires an argument -- c\n", "MissingArgument", true},
        UsageCase{
            {"-t", "-c"}, "%s: option requires an argument -- c\n", "MissingArgumentLast", true},
        UsageCase{{"-uh"}, "", "HelpInGroup"}, UsageCase{{"-qh"}, "", "HelpWhenQuiet"},
        UsageCase{{"-qx"}, "%s: illegal option -- x\n", "UnknownWhenQuiet", true},
        UsageCase{{"-r"}, "%s: option requires an argument -- r\n", "MissingAddress", true},
        UsageCase{{"-S"}, "%s: option requires an argument -- S\n", "MissingDays", true},
        UsageCase{{"--nosuch"}, "%s: unrecognized option '--nosuch'\n", "UnknownLong", true},
        UsageCase{{"-s", "--json=yes"}, "%s: option '--json' takes no argument\n",
                  "JsonWithArgument", true},
        UsageCase{{"-S", "7", "--html"}, "%s: option requires an argument -- html\n",
                  "MissingPageName", true}),
    UsageCaseName);

// The lines of a configuration file not found: where it was looked for, and
// how to name another.
std::string NotFound(const TempDir& dir, const std::string& name) {
  // Reports the directory the name was looked up in, with a slash appended, so the sysop sees the
  // name was taken relative to the working directory.
  return "Configuration file '" + name + "' not found.\nLooked in '" + dir.path() +
         "/'; name the configuration file with -c.\n";
}

TEST(CommandLineTest, MissingConfigurationFile) {
  TempDir dir;
  // The argument of -c is accepted either as a separate word or glued to the option; both are
  // checked here.
  for (auto args : std::vector<std::vector<std::string>>{{"-c", "none.cfg"}, {"-cnone.cfg"}}) {
    RunResult r = RunVelkor(args, {dir.path()});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kBanner + NotFound(dir, "none.cfg"));
  }
  // With no -c, the default name "velkor.cfg" is looked for in the working directory.
  RunResult r = RunVelkor({}, {dir.path()});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner + NotFound(dir, "velkor.cfg"));
}

TEST(CommandLineTest, ArgumentsAfterTheFirstNonOptionAreIgnored) {
  TempDir dir;
  // "word" stops option parsing, so the "-h" after it is never seen as a help request. The run
  // then looks for the default configuration and fails for lack of it. "--" has the same effect.
  RunResult r = RunVelkor({"word", "-h"}, {dir.path()});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner + NotFound(dir, "velkor.cfg"));
  r = RunVelkor({"--", "-h"}, {dir.path()});
  EXPECT_EQ(r.out, kBanner + NotFound(dir, "velkor.cfg"));
}

TEST(CommandLineTest, NoOwnAddress) {
  TempDir dir;
  // The file parses, but no Address: is given. Start-up refuses to run without one and exits with
  // status 255.
  WriteFile(dir / "velkor.cfg", "UseOwnZone\n");
  RunResult r = RunVelkor({}, {dir.path()});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, kBanner + "Error. Own Address is not defined.\n");
}

TEST(CommandLineTest, UnknownCharsetStopsStartUp) {
  TempDir dir;
  WriteFile(dir / "velkor.cfg", "Address: 2:5020/1\n");
  RunOptions opt{dir.path()};
  // An OEM charset the binary cannot use stops start-up. The message must name the charset so the
  // sysop can correct the variable.
  opt.env["VELKOR_OEM_CHARSET"] = "NO-SUCH-CHARSET";
  RunResult r = RunVelkor({}, opt);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.out.find("NO-SUCH-CHARSET"), std::string::npos) << r.out;
}

}  // namespace
