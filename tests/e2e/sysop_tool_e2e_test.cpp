// The sysop's side of the command line: check mode, the dry run and its
// trace, the summary line, quiet runs, the version and the exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "e2e/rules_e2e_fixture.h"

namespace {

namespace fs = std::filesystem;

// Every entry below the node directory: a file's bytes and modification
// time, or a directory mark.
using Snapshot = std::map<std::string, std::string>;

Snapshot Take(const std::string& root) {
  Snapshot shot;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).string();
    if (e.is_directory()) {
      shot[rel] = "<dir>";
    } else {
      const auto mtime = fs::last_write_time(e.path()).time_since_epoch().count();
      shot[rel] = std::to_string(mtime) + ":" + ReadFile(e.path());
    }
  }
  return shot;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A node whose rules route, copy, delete, split and call a program, with a
// log, a timestamp file, a semaphore, a traffic log and a one-shot flag.
class SysopToolTest : public RulesE2eTest {
 protected:
  void BusyNode() {
    Dirs({"net", "archive", "outbound"});
    MsgSpec route;
    route.to = "2:5020/52";
    route.subject = "for 52";
    WriteMsg(dir_ / "net", 1, route);
    MsgSpec copy;
    copy.subject = "keep a copy";
    WriteMsg(dir_ / "net", 2, copy);
    MsgSpec spam;
    spam.from_name = "Spammer";
    spam.subject = "buy";
    WriteMsg(dir_ / "net", 3, spam);
    MsgSpec long_one;
    long_one.subject = "long";
    for (int i = 1; i <= 25; ++i) long_one.body.push_back("line " + std::to_string(i));
    WriteMsg(dir_ / "net", 4, long_one);
    MsgSpec call;
    call.subject = "run it";
    WriteMsg(dir_ / "net", 5, call);
    MsgSpec other;
    other.subject = "just talk";
    WriteMsg(dir_ / "net", 6, other);
    WriteFile(dir_ / "go.flag", "");
    WriteFile(dir_ / "velkor.ts", "");
    Config(
        "LogLevel: 2\nOutbound: \"outbound\"\nTimeStampFile: \"velkor.ts\"\n"
        "Semaphore: 0 \"velkor.sem\"\nTrafficLog: \"traffic.log\"\n"
        "ScanDir: \"net\" Flag \"#go.flag\"\n"
        "Mask: * * * 2:5020/52 * *\nAction: Route Crash 2:5020/50\n"
        "Mask: * * * * \"keep a copy\" *\nAction: Copy \"archive\"\n"
        "Mask: \"Spammer\" * * * * *\nAction: Delete\n"
        "Mask: * * * * \"long\" *\nAction: Split 10\n"
        "Mask: * * * * \"run it\" *\nAction: Call \"touch @Subject\"\n"
        "Mask: * * * * \"nothing like this\" *\nAction: Delete\n");
  }
};

TEST_F(SysopToolTest, DryRunChangesNothingAndTracesEachRuleAndAction) {
  BusyNode();
  const Snapshot before = Take(dir_.path());
  RunResult r = Run({"-d"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Take(dir_.path()), before) << r.out;

  const char* const expected[] = {
      "Message net/1.msg from \"Ivan Petrov\" 2:5020/10 to \"Sysop\" 2:5020/52 subject \"for 52\"",
      "  rule 1 (ScanDir 'net/'), mask list 1 matched by Mask: \"*\" *:*/*.* \"*\" 2:5020/52 "
      "\"*\" *",
      "   would route to 2:5020/52 via 2:5020/50 as .cut into outbound/139c0032.cut",
      "   would append to traffic.log",
      "   would delete net/1.msg",
      "  rule 1 (ScanDir 'net/'), mask list 2 matched by Mask: \"*\" *:*/*.* \"*\" *:*/*.* "
      "\"keep a copy\" *",
      "   would write a new message to archive/",
      "  rule 1 (ScanDir 'net/'), mask list 3 matched by Mask: \"Spammer\"",
      "   would delete net/3.msg",
      "Split message net/4.msg",
      "   Message splitted to 3 Parts",
      "   would run: touch 'run it'",
      "Message net/6.msg from \"Ivan Petrov\" 2:5020/10 to \"Sysop\" 2:5020/1 subject "
      "\"just talk\"\n"
      "  rule 1 (ScanDir 'net/'), mask list 1: no mask matched\n"
      "    not Mask: \"*\" *:*/*.* \"*\" 2:5020/52 \"*\" *\n",
      "  rule 1 (ScanDir 'net/'), mask list 6: no mask matched\n"
      "    not Mask: \"*\" *:*/*.* \"*\" *:*/*.* \"nothing like this\" *\n"
      "   would delete flag go.flag\n",
      "   would set the time of velkor.ts",
      "Summary: 6 scanned, 1 routed, 0 busy, 1 copied, 0 moved, 2 deleted, 0 bad, 0 skipped, "
      "0 errors.",
  };
  for (const char* line : expected) EXPECT_TRUE(Has(r.out, line)) << line << "\n" << r.out;
  // The real run's own progress lines are part of the trace.
  EXPECT_TRUE(Has(r.out, "Route message from 2:5020/10 to 2:5020/52 via 2:5020/50\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Copy msg net/2.msg to archive/\n")) << r.out;
}

TEST_F(SysopToolTest, RealRunDoesWhatTheDryRunTraced) {
  BusyNode();
  RunResult dry = Run({"-d"});
  ASSERT_EQ(dry.status, 0);
  RunResult r = Run();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Exists(dir_ / "outbound/139c0032.cut"));
  EXPECT_EQ(Names("archive"), Files{"1.msg"});
  EXPECT_TRUE(Exists(dir_ / "run it"));
  EXPECT_FALSE(Exists(dir_ / "go.flag"));
  EXPECT_TRUE(Exists(dir_ / "traffic.log"));
  // The same counts in the log file's summary (the split parts a real run
  // stores may be scanned as well, so "scanned" is left out).
  const std::vector<std::string> log = Log();
  const auto summary = std::find_if(log.begin(), log.end(), [](const std::string& line) {
    return line.rfind("Summary: ", 0) == 0;
  });
  ASSERT_NE(summary, log.end());
  EXPECT_TRUE(Has(*summary,
                  " scanned, 1 routed, 0 busy, 1 copied, 0 moved, 2 deleted, 0 bad, 0 skipped, "
                  "0 errors."))
      << *summary;
  EXPECT_EQ(Log().back(), "--- Velkor 3.01/W32 stopped.");
}

TEST_F(SysopToolTest, CheckOfAGoodConfigurationWritesNothing) {
  BusyNode();
  fs::remove(dir_ / "velkor.ts");
  const Snapshot before = Take(dir_.path());
  RunResult r = Run({"-n"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(Has(r.out, "Configuration 'velkor.cfg' is good.\n")) << r.out;
  EXPECT_FALSE(Has(r.out, "would")) << r.out;
  EXPECT_EQ(Take(dir_.path()), before);
}

TEST_F(SysopToolTest, CheckReportsEveryProblemAndWritesNothing) {
  Dirs({"net"});
  WriteFile(dir_ / "velkor.cfg",
            "LogFile: \"velkor.log\"\nAddress: 2:5020/1\n"
            "BadMessages: Move \"bad\"\n"  // the base does not exist
            "LogLevel:5\n"                 // a syntax error
            "ScanDir: \"net\"\nMask: * * * * * *\n"
            "Action: AddNote \"none.tpl\"\n"  // the template does not exist
            "Action: Delete\n");
  const Snapshot before = Take(dir_.path());
  RunResult r = Run({"-n"});
  EXPECT_EQ(r.status, 255) << r.out;
  EXPECT_TRUE(Has(r.out,
                  "^ Invalid message base name.\n"
                  "directory 'bad' does not exist: create it or add CreateMissingBase\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "Error in 'velkor.cfg' Line: 4\nLogLevel:5\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Error in 'velkor.cfg' Line: 7\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Configuration 'velkor.cfg': 3 problems found.\n")) << r.out;
  EXPECT_EQ(Take(dir_.path()), before);
  // A real run stops at the first of them.
  r = Run();
  EXPECT_EQ(r.status, 255);
  EXPECT_FALSE(Has(r.out, "Line: 4")) << r.out;
}

// A block whose base is missing is one problem: its masks and actions are
// still checked, not reported for want of a ScanDir.
TEST_F(SysopToolTest, CheckCountsAMissingBaseOnce) {
  Config(
      "ScanDir: \"nothere\"\nMask: * * * * * *\nAction: Delete\n"
      "Action: Route Normal 2:5020/x\n");
  RunResult r = Run({"-n"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.out,
                  "^ Unable to open message base.\n"
                  "directory 'nothere' does not exist: create it or add CreateMissingBase\n"))
      << r.out;
  EXPECT_FALSE(Has(r.out, "without")) << r.out;
  EXPECT_TRUE(Has(r.out, "Error in 'velkor.cfg' Line: 6\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Configuration 'velkor.cfg': 2 problems found.\n")) << r.out;
  EXPECT_EQ(ListDir(dir_.path()), Files{"velkor.cfg"});
}

TEST_F(SysopToolTest, CheckNeedsTheFileToExist) {
  RunResult r = Run({"-n", "-c", "none.cfg"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.out, "Configuration file 'none.cfg' not found.\n")) << r.out;
  EXPECT_TRUE(Has(r.out, "Configuration 'none.cfg': 1 problem found.\n")) << r.out;
}

TEST_F(SysopToolTest, QuietRunShowsOnlyWarningsAndKeepsTheLog) {
  BusyNode();
  RunResult r = Run({"-q", "-c", "velkor.cfg"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Log().front(), "--- Velkor 3.01/W32 started.");
  EXPECT_TRUE(Logged("Scanning message base net/"));
  EXPECT_EQ(Log().back(), "--- Velkor 3.01/W32 stopped.");

  // A busy destination is routine: it stays off the screen, in the log.
  WriteMsg(dir_ / "net", 9, [] {
    MsgSpec busy;
    busy.to = "2:5020/52";
    return busy;
  }());
  WriteFile(dir_ / "outbound/139c0032.bsy", "");
  WriteFile(dir_ / "go.flag", "");
  r = Run({"-q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(CountLogged("2:5020/50 is Busy now. (flag 'outbound/139c0032.bsy', 0 s old)") +
                CountLogged("2:5020/50 is Busy now. (flag 'outbound/139c0032.bsy', 1 s old)"),
            1);
}

TEST_F(SysopToolTest, VersionNamesTheFormats) {
  // The long form says the same.
  RunResult r = Run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Run({"-V"}).out);
  r = Run({"-V"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Velkor 3.01/W32\n", 0), 0u) << r.out;
  EXPECT_TRUE(Has(r.out, "\nMessage bases, chosen by the first character of their names:\n"))
      << r.out;
  // Every kind of base, by how its names are written, and what is done with it.
  for (const char* kind : {"\n  $PATH      Squish area: read and written\n",
                           "\n  @PATH      JAM area: read and written\n",
                           "\n  #DIR!MASK  type 2+ packets (FTS-0001, FSC-0039/0048): read, "
                           "messages deleted\n",
                           "\n  DIR        *.MSG files (FTS-0001 stored messages): read and "
                           "written, bad mail\n"})
    EXPECT_TRUE(Has(r.out, kind)) << kind << "\n" << r.out;
  EXPECT_TRUE(Has(r.out, "\nReads:  nodelists")) << r.out;
  EXPECT_TRUE(Has(r.out, "\nWrites: type 2+ packets")) << r.out;
  EXPECT_EQ(ListDir(dir_.path()), Files{});
}

TEST_F(SysopToolTest, ExitStatuses) {
  Dirs({"net"});
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Display \"seen\"\n");
  EXPECT_EQ(Run().status, 0);
  // An action that fails stops the run: 1.
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Flag \"velkor.cfg/flag\"\n");
  RunResult r = Run();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Logged("Error creating file velkor.cfg/flag"));
  EXPECT_TRUE(
      Logged("Summary: 1 scanned, 0 routed, 0 busy, 0 copied, 0 moved, 0 deleted, 0 bad, "
             "0 skipped, 1 errors."));
  // The same failure in a dry run is not met: nothing is created.
  EXPECT_EQ(Run({"-d"}).status, 0);
  // A mistyped option: the usage on the error stream, 255.
  r = Run({"-z"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.err, "illegal option -- z\n\nSyntax: Velkor")) << r.err;
  // A start-up failure: 255.
  EXPECT_EQ(Run({"-c", "none.cfg"}).status, 255);
}

}  // namespace

namespace {

// Two blocks walk one base: each message counts once in the summary, in
// the dry run and in the real run alike, and the second block meets only
// the messages the first left (the dry run passes by those it would have
// deleted).
TEST_F(SysopToolTest, EachMessageIsScannedOnceHoweverManyBlocksWalkItsBase) {
  Dirs({"net", "outbound"});
  for (int n = 1; n <= 5; ++n) {
    MsgSpec spec;
    spec.subject = "message " + std::to_string(n);
    if (n <= 2) spec.to = "2:5020/52";
    WriteMsg(dir_ / "net", n, spec);
  }
  Config("Outbound: \"outbound\"\n"
         "ScanDir: \"net\"\nMask: * * * 2:5020/52 * *\nAction: Route Normal %\n"
         "ScanDir: \"net/\"\nMask: * * * * * *\nAction: Display \"seen\"\n");
  for (const char* mode : {"-d", ""}) {
    SCOPED_TRACE(mode);
    const RunResult r = *mode ? Run({mode}) : Run();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Has(r.out, "Summary: 5 scanned, 2 routed, ")) << r.out;
    int seen = 0;
    for (std::size_t at = r.out.find("seen\n"); at != std::string::npos;
         at = r.out.find("seen\n", at + 1))
      ++seen;
    EXPECT_EQ(seen, 3) << r.out;
  }
}

}  // namespace
