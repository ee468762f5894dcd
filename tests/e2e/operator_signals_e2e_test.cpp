// What the sysop meets from cron or a terminal: the exit status of a run
// whose summary counts errors, what a quiet run shows, what a check finds
// before a run stumbles on it, and error lines that name the file and say
// what to do.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "e2e/rules_e2e_fixture.h"

namespace {

namespace fs = std::filesystem;

// True when part occurs anywhere in text; an empty part always matches.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

void SetTime(const fs::path& path, std::time_t when) {
  // Sets the file's modification time to when by stepping back from the file clock's now by the
  // age of when, since that clock need not share time_t's epoch.
  fs::last_write_time(path, fs::file_time_type::clock::now() -
                                std::chrono::seconds(std::time(nullptr) - when));
}

// Adds a routing setup and a summary-line builder to the shared e2e fixture.
class OperatorSignalsTest : public RulesE2eTest {
 protected:
  // One message for 2:5020/52, routed crash via 2:5020/50 (139c0032).
  void RoutingNode(const std::string& extra = "") {
    // Each call rewrites message 1 and the configuration, so loops can call it again for each
    // case; extra lands before ScanDir so that global settings precede the rule.
    Dirs({"net", "outbound"});
    MsgSpec route;
    route.to = "2:5020/52";
    route.subject = "for 52";
    WriteMsg(dir_ / "net", 1, route);
    Config("Outbound: \"outbound\"\n" + extra +
           "ScanDir: \"net\"\nMask: * * * 2:5020/52 * *\nAction: Route Crash 2:5020/50\n");
  }
  static std::string Summary(int errors) {
    // The tail of the run's summary line; skipped reads 1 whenever errors is nonzero, so
    // Summary(1) ends "1 skipped, 1 errors.".
    return " routed, 0 busy, 0 copied, 0 moved, 0 deleted, 0 bad, " +
           std::string(errors == 0 ? "0" : "1") + " skipped, " + std::to_string(errors) +
           " errors.";
  }
};

// Each of these runs ends its scan normally, but its summary counts an
// error: the status tells cron and systemd.
TEST_F(OperatorSignalsTest, RunWhoseSummaryCountsErrorsExitsOne) {
  struct Case {
    const char* name;
    std::string extra;   // configuration before the ScanDir
    const char* packet;  // an existing crash packet for 2:5020/50, or null
    const char* screen;  // a line of the run's output
  };
  // The null-packet case passes an empty string rather than null, so an empty packet file is
  // written.
  const Case cases[] = {
      {"clean run", "", nullptr, "1 routed"},
      {"missing traffic-log template",
       "TrafficLog: \"traffic.log\"\nTrafficLogTemplate: \"none.tpl\"\n", nullptr,
       "Unable to open trafficlog template file 'none.tpl'."},
      {"traffic log that cannot be written", "TrafficLog: \"nodir/traffic.log\"\n", nullptr,
       "Unable to open file 'nodir/traffic.log': No such file or directory"},
      {"null packet holding the link", "", "", "is null size."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the outbound keeps a packet from one case out of the next.
    fs::remove_all(dir_ / "outbound");
    RoutingNode(c.extra);
    if (c.packet) WriteFile(dir_ / "outbound/139c0032.cut", c.packet);
    RunResult r = Run();
    // Only the clean run must exit 0; every other case expects status 1 and one error in its
    // summary.
    const bool clean = std::string(c.name) == "clean run";
    EXPECT_EQ(r.status, clean ? 0 : 1) << r.out << r.err;
    EXPECT_TRUE(Has(r.out, c.screen)) << r.out;
    EXPECT_TRUE(Has(r.out, clean ? "0 errors." : "1 errors.")) << r.out;
  }
}

TEST_F(OperatorSignalsTest, CallOfAMissingProgramExitsOne) {
  Dirs({"net"});
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Call \"no-such-program-here\"\n");
  RunResult r = Run();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(Logged("Error execution no-such-program-here"));
  EXPECT_TRUE(Has(r.out, " 1 errors.\n")) << r.out;
}

TEST_F(OperatorSignalsTest, UnopenableLogFileExitsOneAndSaysWhy) {
  Dirs({"net"});
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  // Written directly instead of through Config so the log file can point into a missing directory.
  WriteFile(dir_ / "velkor.cfg",
            "Address: 2:5020/1\nLogFile: \"nodir/velkor.log\"\n"
            "ScanDir: \"net\"\nMask: * * * * * *\nAction: Display \"seen\"\n");
  RunResult r = Run();
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err, "Unable to open log file 'nodir/velkor.log': No such file or directory\n");
  // The action still runs and prints even though the log could not be opened.
  EXPECT_TRUE(Has(r.out, "seen\n")) << r.out;
  EXPECT_TRUE(Has(r.out, " 1 errors.\n")) << r.out;
}

TEST_F(OperatorSignalsTest, NullPacketLineSaysHowToResolveIt) {
  RoutingNode();
  WriteFile(dir_ / "outbound/139c0032.cut", "");
  // -q does not hide the null-packet lines: the message stays unrouted until the sysop acts.
  RunResult r = Run({"-q"});
  EXPECT_EQ(r.status, 1);
  // A quiet run shows it: the link stays held until the sysop acts.
  EXPECT_EQ(r.out,
            "?UT file for address 2:5020/50 is null size. Message net/1.msg skipped.\n"
            "   Remove the empty packet 'outbound/139c0032.cut' or set AddToNullPkt to write "
            "into it.\n");
  // With AddToNullPkt the same packet takes the message.
  RoutingNode("AddToNullPkt\n");
  // Recreates the empty packet so the second run starts from the same state as the first.
  WriteFile(dir_ / "outbound/139c0032.cut", "");
  EXPECT_EQ(Run().status, 0);
  // A grown packet shows the message was appended into the formerly empty file.
  EXPECT_GT(fs::file_size(dir_ / "outbound/139c0032.cut"), 0u);
}

TEST_F(OperatorSignalsTest, QuietRunKeepsBusyAndDisplayOffTheScreen) {
  RoutingNode();
  std::string config = ReadFile(dir_ / "velkor.cfg");
  // Adds a second rule to the configuration RoutingNode wrote, so one message meets both the route
  // and the display.
  WriteFile(dir_ / "velkor.cfg", config +
                                     "ScanDir: \"net\"\nMask: * * * * * *\n"
                                     "Action: Display \"seen @Subject\"\n");
  WriteFile(dir_ / "outbound/139c0032.bsy", "");
  // Ten minutes of age makes the logged flag read "10 min old".
  SetTime(dir_ / "outbound/139c0032.bsy", std::time(nullptr) - 600);
  RunResult r = Run({"-q"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // The log keeps both; the busy line names the flag and its age.
  EXPECT_TRUE(Logged("2:5020/50 is Busy now. (flag 'outbound/139c0032.bsy', 10 min old)"));
  EXPECT_TRUE(Logged("seen for 52"));
  // Without -q both reach the screen.
  r = Run();
  EXPECT_TRUE(Has(r.out, "2:5020/50 is Busy now. (flag 'outbound/139c0032.bsy', 10 min old)\n"))
      << r.out;
  EXPECT_TRUE(Has(r.out, "seen for 52\n")) << r.out;
}

TEST_F(OperatorSignalsTest, QuietRunShowsANodelistTooOld) {
  Dirs({"net"});
  WriteFile(dir_ / "nodelist.001", "Zone,2,Z\r\nHost,5020,N\r\n,1\r\n,10\r\n");
  // Three days old against MaxNodelistAge 1 makes the list too old.
  SetTime(dir_ / "nodelist.001", std::time(nullptr) - 3 * 86400);
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  Config(
      "Nodelist: \"nodelist.001\"\nIndexFile: \"velkor.ndl\"\nMaxNodelistAge: 1\n"
      "ScanDir: \"net\"\nMask: * * * * * *\nAction: Ignore\n");
  RunResult r = Run({"-q"});
  EXPECT_EQ(r.status, 0) << r.out;
  // Only these two lines reach the screen under -q, and the run still exits 0.
  EXPECT_EQ(r.out,
            "Nodelist 'nodelist.001' too old.\nChecking existance in nodelists turned off.\n");
}

TEST_F(OperatorSignalsTest, CheckFindsWhatARunWouldStumbleOnAndCreatesNothing) {
  struct Case {
    const char* name;
    std::string extra;
    const char* report;
  };
  const Case cases[] = {
      {"missing outbound", "",
       "Outbound directory 'outbound/' does not exist: a run would create it, where the mailer "
       "may never look.\nCreate it where the mailer takes its mail, or correct \"Outbound:\".\n"},
      {"missing traffic-log template",
       "TrafficLog: \"traffic.log\"\nTrafficLogTemplate: \"none.tpl\"\n",
       "Unable to open trafficlog template file 'none.tpl': No such file or directory.\n"},
      {"traffic log in a missing directory", "TrafficLog: \"nodir/traffic.log\"\n",
       "Unable to open file 'nodir/traffic.log': No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RoutingNode(c.extra);
    // Removed after RoutingNode created it; in the other cases the outbound exists.
    if (std::string(c.name) == "missing outbound") fs::remove_all(dir_ / "outbound");
    // Comparing listings before and after shows that -n creates nothing, not even the outbound.
    const auto before = ListDir(dir_.path());
    RunResult r = Run({"-n"});
    // -n exits 255 when it finds a problem; each case has exactly one.
    EXPECT_EQ(r.status, 255) << r.out;
    EXPECT_TRUE(Has(r.out, c.report)) << r.out;
    EXPECT_TRUE(Has(r.out, "Configuration 'velkor.cfg': 1 problem found.\n")) << r.out;
    EXPECT_EQ(ListDir(dir_.path()), before);
  }
  // The same node with everything in place passes.
  RoutingNode("TrafficLog: \"traffic.log\"\n");
  RunResult r = Run({"-n"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(Exists(dir_ / "traffic.log"));
}

TEST_F(OperatorSignalsTest, CheckReportsALogFileThatCannotBeOpened) {
  Dirs({"net"});
  // Written directly so the log file can point into a missing directory.
  WriteFile(dir_ / "velkor.cfg",
            "Address: 2:5020/1\nLogFile: \"nodir/velkor.log\"\n"
            "ScanDir: \"net\"\nMask: * * * * * *\nAction: Ignore\n");
  RunResult r = Run({"-n"});
  EXPECT_EQ(r.status, 255);
  // The log error goes to stderr while the problem count goes to stdout.
  EXPECT_EQ(r.err, "Unable to open log file 'nodir/velkor.log': No such file or directory\n");
  EXPECT_TRUE(Has(r.out, "1 problem found.")) << r.out;
}

TEST_F(OperatorSignalsTest, ConfigurationErrorsNameTheWordAndTheDirectory) {
  Dirs({"net"});
  // The misspelled keyword is the only line of the configuration.
  Config("Adress: 2:5020/2\n");
  RunResult r = Run({"-n"});
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(Has(r.out,
                  "Adress: 2:5020/2\n ^ Syntax error. Please, refer to documentation.\n"
                  "unknown keyword 'Adress:'\n"))
      << r.out;

  r = Run({"-c", "none.cfg"});
  EXPECT_EQ(r.status, 255);
  // The hint names the directory that was searched, with a trailing slash.
  EXPECT_TRUE(Has(r.out, "Configuration file 'none.cfg' not found.\nLooked in '" +
                             dir_.path() + "/'; name the configuration file with -c.\n"))
      << r.out;
}

TEST_F(OperatorSignalsTest, MissingSquishAndJamAreasGetTheCreateMissingBaseHint) {
  struct Case {
    const char* base;
    const char* hint;
  };
  const Case cases[] = {
      {"$area/netmail",
       "Squish area '$area/netmail' does not exist (no 'area/netmail.sqd'): create it or add "
       "CreateMissingBase\n"},
      {"@area/netmail",
       "JAM area '@area/netmail' does not exist (no 'area/netmail.jhr'): create it or add "
       "CreateMissingBase\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    // Per these cases, a leading "$" names a Squish area and "@" a JAM area; each is checked for
    // its base file.
    Config(std::string("ScanDir: \"") + c.base + "\"\nMask: * * * * * *\nAction: Ignore\n");
    RunResult r = Run({"-n"});
    EXPECT_EQ(r.status, 255);
    EXPECT_TRUE(Has(r.out, c.hint)) << r.out;
  }
}

// A file that exists but refuses the run: the line says whose it is, the
// sysop's usual fix after a run as another user.
TEST_F(OperatorSignalsTest, UnwritableFileNamesItsOwner) {
  Dirs({"net"});
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Ignore\n");
  WriteFile(dir_ / "velkor.log", "");
  // Read-only, so opening the log for writing fails for an ordinary user.
  ASSERT_EQ(chmod((dir_ / "velkor.log").c_str(), 0444), 0);
  struct stat st {};
  ASSERT_EQ(stat((dir_ / "velkor.log").c_str(), &st), 0);
  // The expected line is built from the file's real owner and group names.
  const struct passwd* user = getpwuid(st.st_uid);
  const struct group* group = getgrgid(st.st_gid);
  ASSERT_NE(user, nullptr);
  ASSERT_NE(group, nullptr);
  RunResult r;
  // A false return skips the test instead of failing it.
  if (!RunUnprivileged(&r)) GTEST_SKIP() << "setpriv is needed to run as an ordinary user";
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(r.err, std::string("Unable to open log file 'velkor.log': Permission denied "
                               "(owned by user '") +
                       user->pw_name + "', group '" + group->gr_name + "')\n");
}

}  // namespace
