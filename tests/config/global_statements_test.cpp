// The global statements: their checks with the exact messages, in order,
// and the settings that valid statements load.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "compose/rule_settings.h"
#include "config_fixture.h"
#include "support/file_util.h"
#include "support/run_binary.h"

namespace {

// One row for StatementChecks::Expect: a configuration that must fail on its last statement, and
// the exact message. The report's line number, shown text and caret are all derived from the
// config text, so a row needs only these two fields.
struct CheckCase {
  std::string config;   // the last line is the one that fails
  std::string message;  // reported with the caret at the end of that line
};

// Table-driven fixture. Expect lets one test run many failing configurations, each against fresh
// reader state.
class StatementChecks : public ConfigTest {
 protected:
  // Runs each case alone and compares the whole screen output with Report. For "LogLevel:
  // 1\nLogLevel: 1\n" the trailing newline is dropped and the last newline is found at index 11.
  // The last line is then "LogLevel: 1", its number is 1 + 1 = 2, and the caret goes at column 11,
  // its end.
  void Expect(const std::vector<CheckCase>& cases) {
    for (const CheckCase& c : cases) {
      // Tearing down and setting up again clears the previous row's settings and screen. Without
      // it, a flag set by one row would make the next row fail with "already set" for the wrong
      // reason, or the screen would hold two reports.
      TearDown();
      SetUp();
      EXPECT_NE(Read(c.config), 0) << c.config;
      std::string body = c.config;
      // Only one trailing newline is removed, so rfind then finds the break before the last
      // statement rather than the final terminator. A config without a trailing newline is left as
      // it is.
      if (!body.empty() && body.back() == '\n') body.pop_back();
      const std::size_t cut = body.rfind('\n');
      // With no newline left the config is one line, and that line is the failing one.
      const std::string last = cut == std::string::npos ? body : body.substr(cut + 1);
      // The last line's number is the count of newlines still in the body plus one, matching the
      // reader's 1-based numbering.
      const int line = static_cast<int>(std::count(body.begin(), body.end(), '\n')) + 1;
      EXPECT_EQ(Screen(), Report(line, last, last.size(), c.message)) << c.config;
    }
  }
};

// Every flag refuses a second occurrence. The messages are not uniform ("NewVIA mode already set."
// for UseNewVia, "is already set." for AddToNullPkt), so each is pinned exactly.
TEST_F(StatementChecks, FlagStatementsRefuseRepetition) {
  Expect({
      {"UseOwnZone\nUseOwnZone\n", "UseOwnZone already set."},
      {"ForceINTL\nForceINTL\n", "ForceINTL already set."},
      {"UseNewVia\nUseNewVia\n", "NewVIA mode already set."},
      {"SetViaAlways\nSetViaAlways\n", "SetViaAlways already set."},
      {"NoLogIgnore\nNoLogIgnore\n", "NoLogIgnore already set."},
      {"SkipHiddenFiles\nSkipHiddenFiles\n", "SkipHiddenFiles already set."},
      {"CreateMissingBase\nCreateMissingBase\n", "CreateMissingBase already set."},
      {"SoftCheckInNodelists\nSoftCheckInNodelists\n", "SoftCheckInNodelists already set."},
      {"AddToNullPkt\nAddToNullPkt\n", "AddToNullPkt is already set."},
      {"UseASO\nUseASO\n", "UseASO already set."},
      {"SyncOutbound\nSyncOutbound\n", "SyncOutbound already set."},
  });
}

// All flags are accepted together in one config. NoLogIgnore is the one that clears a field,
// LogIgnore, instead of setting one.
TEST_F(ConfigTest, FlagStatementsSetTheirFlags) {
  EXPECT_EQ(Read("UseOwnZone\nForceINTL\nUseNewVia\nSetViaAlways\nNoLogIgnore\nSkipHiddenFiles\n"
                 "CreateMissingBase\nSoftCheckInNodelists\nAddToNullPkt\nUseASO\nSyncOutbound\n"),
            0);
  EXPECT_TRUE(Cfg.UseOwnZone && Cfg.ForceINTL && Cfg.UseNewVia && Cfg.SetViaAlways &&
              Cfg.SkipHiddenFiles && Cfg.CreateMissingBase && Cfg.SoftCheckInNodelists &&
              Cfg.AddToNullPkt && Cfg.UseASO && Cfg.SyncOutbound);
  EXPECT_FALSE(Cfg.LogIgnore);
}

TEST_F(StatementChecks, LogAndFileStatements) {
  // A path under the test directory that is never created, so the timestamp file cannot be made
  // there.
  const std::string missing_dir = dir_ / "no/such/dir";
  // LogLevel accepts 0..65535: 65536 is one past the top, and 4294967295 still fits the lexer's 32
  // bits, so it is refused rather than wrapped. A second Semaphore is refused even though its wait
  // and name differ.
  Expect({
      {"LogFile: \"\"\n", "Missed parameter: Log file name."},
      {"LogLevel: 1\nLogLevel: 1\n", "LogLevel already set."},
      {"LogLevel: 65536\n", "Parameter must be a number between 0 and 65535."},
      {"LogLevel: 4294967295\n", "Parameter must be a number between 0 and 65535."},
      {"TimeStampFile: \"\"\n", "Missed parameter: Timestamp file name."},
      {"TimeStampFile: \"" + missing_dir + "/ts\"\n", "Unable to create Timestamp file"},
      {"Semaphore: 10 \"a\"\nSemaphore: 0 \"b\"\n", "Semaphore is already set"},
      {"TrafficLog: \"\"\n", "Missed parameter: Traffic log file name."},
      {"TrafficLog: \"a\"\nTrafficLog: \"b\"\n", "Traffic log already defined."},
      {"TrafficLogTemplate: \"\"\n", "Missed parameter: File name of Template for traffic Log."},
      {"TrafficLogTemplate: \"a\"\nTrafficLogTemplate: \"b\"\n",
       "Template for Traffic log already defined."},
  });
}

// Masks are refused in Address, a "!"-negated address included. Aka takes an own address, which
// must be a plain address, followed by a destination mask, which must be a valid mask.
TEST_F(StatementChecks, NodeStatements) {
  // Seventy characters is the accepted maximum (ValidConfigurationLoadsItsSettings loads exactly
  // 70), so s70 plus "x" is one over.
  const std::string s70(70, 'o');
  // The order of checks differs by statement: SysopName tests for emptiness before repetition,
  // while a repeated Origin reports "already defined" even when the second value is empty. UTC
  // +4294967295 is refused, whereas 4294967296 wraps to 0 and passes (see UtcSignForms).
  Expect({
      {"Address: 2:5020/1\nAddress: 2:5020/1\n", "Address already defined."},
      {"Address: 2:5020/65536\n", "Invalid FTN Address."},
      {"Address: 2:*/1\n", "You can't use mask in our address."},
      {"Address: !2:5020/1\n", "You can't use mask in our address."},
      {"Aka: 2:70000/1 *\n", "Invalid our addres."},
      {"Aka: 2:5020/* *\n", "Our AKA Address should do not be a mask."},
      {"Aka: 2:5020/1 2:5020/99999\n", "Invalid mask."},
      {"SysopName: \"\"\n", "Missed parameter: Sysop name."},
      {"SysopName: \"a\"\nSysopName: \"b\"\n", "Sysop name already defined."},
      // The empty test comes first here.
      {"SysopName: \"a\"\nSysopName: \"\"\n", "Missed parameter: Sysop name."},
      {"Origin: \"a\"\nOrigin: \"\"\n", "Origin already defined."},
      {"Origin: \"\"\n", "Missed parameter: Origin string."},
      {"Origin: \"" + s70 + "x\"\n",
       "Origin string too long. Max Origin length is a 70 characters."},
      {"Tearline: \"a\"\nTearline: \"b\"\n", "Tearline already defined."},
      {"Tearline: \"\"\n", "Missed parameter: Tearline string."},
      {"Tearline: \"" + s70 + "x\"\n",
       "Tearline string too long. Max Tearline length is a 70 characters."},
      {"UTC: 1\nUTC: 1\n", "UTC offset already defined."},
      {"UTC: 13\n", "UTC offset must be a number between -12 and +12."},
      {"UTC: -13\n", "UTC offset must be a number between -12 and +12."},
      {"UTC: +4294967295\n", "UTC offset must be a number between -12 and +12."},
  });
}

TEST_F(StatementChecks, NodelistStatements) {
  // A regular file where a directory is expected: the path exists but is not a directory.
  const std::string file = dir_ / "file";
  WriteFile(file, "x");
  // Zone must lie in 1..65535, so 0 and 65536 bound it from both sides. StateDir is refused on
  // repetition even when both statements name the same existing directory. Both age limits reject
  // 0.
  Expect({
      {"Nodelist: \"\"\n", "Missed parameter: nodelist name or mask."},
      {"Nodelist: \"nodelist.*\" 0\n", "Zone number must be between 1 and 65535"},
      {"Nodelist: \"nodelist.*\" 65536\n", "Zone number must be between 1 and 65535"},
      {"NodelistPath: \"\"\n", "Missed parameter: Nodelists path."},
      {"NodelistPath: \"" + file + "\"\n", "Directory not found."},
      {"IndexFile: \"\"\n", "Missed parameter: Index file name."},
      {"StateDir: \"\"\n", "Missed parameter: state directory."},
      {"StateDir: \"" + file + "\"\n", "Directory not found."},
      {"StateDir: \"" + dir_.path() + "\"\nStateDir: \"" + dir_.path() + "\"\n",
       "StateDir already defined."},
      {"MaxNodelistAge: 1\nMaxNodelistAge: 2\n", "Max nodelists age already set."},
      {"MaxNodelistAge: 0\n", "Parameter must be a number great than 0."},
      {"MaxOutboundAge: 1\nMaxOutboundAge: 2\n", "MaxOutboundAge already defined."},
      {"MaxOutboundAge: 0\n", "MaxOutboundAge must be 1 hour or more."},
  });
}

TEST_F(StatementChecks, OutboundStatements) {
  const std::string out = dir_ / "out";
  const std::string apkt = dir_ / "apkt";
  // Both directories exist, so only the repeat and sameness checks can fail. "none" under the test
  // directory is never created.
  std::filesystem::create_directories(out);
  std::filesystem::create_directories(apkt);
  const char* same = "APKT directory and Outbound directory should be in different place.";
  // The last sameness case reaches out through apkt, which exists, so dir_/apkt/../out/. names the
  // same directory as out.
  Expect({
      {"Outbound: \"" + out + "\"\nOutbound: \"" + out + "\"\n",
       "Outbound directory already defined."},
      {"Outbound: \"\"\n", "Missed parameter: Outbound directory name."},
      {"APktDir: \"" + apkt + "\"\nAPktDir: \"" + apkt + "\"\n", "APktDir already defined."},
      {"APktDir: \"\"\n", "Missed parameter: directory name."},
      {"APktDir: \"" + (dir_ / "none") + "\"\n", "Directory not exists."},
      // APktDir after Outbound: compared without one trailing separator each.
      {"Outbound: \"" + out + "/\"\nAPktDir: \"" + out + "\"\n", same},
      {"Outbound: \"" + out + "\"\nAPktDir: \"" + out + "/\"\n", same},
      // Outbound after APktDir: the same directory however written.
      {"APktDir: \"" + out + "\"\nOutbound: \"" + out + "\"\n", same},
      {"APktDir: \"" + out + "\"\nOutbound: \"" + out + "/\"\n", same},
      {"APktDir: \"" + out + "\"\nOutbound: \"" + dir_ / "apkt/../out/." + "\"\n", same},
      {"TempMail: \"\"\n", "Missed parameter: TempMail base name."},
  });
}

// An APktDir nested inside Outbound is not taken for the same place. Outbound keeps the trailing
// separator it was given, and APktDir is stored as written.
TEST_F(ConfigTest, OutboundAndAPktDirInDifferentDirectoriesAreKept) {
  const std::string out = dir_ / "out";
  const std::string apkt = dir_ / "out/apkt";
  // create_directories also makes out, as the parent of out/apkt.
  std::filesystem::create_directories(apkt);
  EXPECT_EQ(Read("APktDir: \"" + apkt + "\"\nOutbound: \"" + out + "/\"\n"), 0) << Screen();
  EXPECT_EQ(OutboundDirectory(), out + "/");
  EXPECT_EQ(APktDirectory(), apkt);
}

// Reports show the password field as eight stars whatever its length. "Password: " (10) +
// "********" (8) + " 2:5020/1" (9) puts the caret at 27, even for an empty password. A failed
// statement adds nothing to PasswordList.
TEST_F(ConfigTest, PasswordStatementChecks) {
  EXPECT_NE(Read("Password: \"\" 2:5020/1\n"), 0);
  EXPECT_EQ(Screen(), Report(1, "Password: ******** 2:5020/1", 27, "Missed parameter: Password."));
  TearDown();
  SetUp();
  EXPECT_NE(Read("Password: \"pw\" 2:5020/65536\n"), 0);
  EXPECT_EQ(Screen(), Report(1, "Password: ******** 2:5020/65536", 31, "Invalid addres."));
  EXPECT_TRUE(PasswordList.Empty());
}

// A nine-character password is refused on its length before the address is parsed, so "junk" gives
// no syntax error; caret 18 is the end of the stars. The log opened by LogFile must not contain
// the password text.
TEST_F(ConfigTest, LongPasswordIsRefusedBeforeTheAddressIsReadAndNeverShown) {
  const std::string log = dir_ / "v.log";
  EXPECT_NE(Read("LogFile: \"" + log + "\"\nPassword: \"secret123\" junk\n"), 0);
  const std::string report = Report(2, "Password: ******** junk", 18,
                                    "Password too long. Max password length is a 8 characters.");
  // The screen starts with the start line written when LogFile opened the log.
  EXPECT_EQ(Screen(), "--- Velkor 3.01/W32 started.\n" + report);
  EXPECT_EQ(ReadFile(log).find("secret"), std::string::npos);
  EXPECT_TRUE(PasswordList.Empty());
}

// The mask appears in syntax-error reports too: " 2:5020/" (8) after the 18 masked characters puts
// the caret at 26.
TEST_F(ConfigTest, PasswordIsMaskedInEveryReportOfItsStatement) {
  EXPECT_NE(Read("Password: \"secret\" 2:5020/\n"), 0);
  EXPECT_EQ(Screen(), Report(1, "Password: ******** 2:5020/", 26, kSyntaxError));
  TearDown();
  SetUp();
  // A password on a line joined by a comment.
  EXPECT_NE(Read("Password: (c\n) \"secret\" x\n"), 0);
  // On the second physical line the masked stretch starts at the line start, so the report shows
  // "******** x" with the caret at 10, its end.
  EXPECT_EQ(Screen(), Report(2, "******** x", 10, kSyntaxError));
}

// BadMessages may be given once. Move needs a non-empty base name and refuses names with a leading
// "$", "#" or "@".
TEST_F(StatementChecks, BadMessagesStatement) {
  Expect({
      {"BadMessages: Skip\nBadMessages: Exit\n", "BadMessages: already defined."},
      {"BadMessages: Move \"\"\n", "Missed Message base name."},
      {"BadMessages: Move \"$squish\"\n", "You can use only MSG base as base for bad mail."},
      {"BadMessages: Move \"#pkt\"\n", "You can use only MSG base as base for bad mail."},
      {"BadMessages: Move \"@jam\"\n", "You can use only MSG base as base for bad mail."},
  });
}

// With no block settings, scoped statements go to the global settings and their repeat messages
// say "Global". MaxAge accepts 1..65535, and a regular file given as FileInbound cannot be opened
// as a directory.
TEST_F(StatementChecks, ScopedStatementsGlobally) {
  const std::string file = dir_ / "file";
  WriteFile(file, "x");
  Expect({
      {"MaxAge: 1\nMaxAge: 2\n", "Global MaxAge already defined."},
      {"MaxAge: 0\n", "Parameter must be a number between 1 and 65535."},
      {"MaxAge: 65536\n", "Parameter must be a number between 1 and 65535."},
      {"MaxAttachSize: 1\nMaxAttachSize: 2\n", "Global MaxAttachSize already defined."},
      {"MaxAttachSize: 0\n", "Parameter must be a number great than 0."},
      {"LoopStr: \"a\"\nLoopStr: \"b\"\n", "Loop string already defined."},
      {"LoopStr: \"\"\n", "Missed parameter: Loop string."},
      {"FileInbound: \"" + dir_.path() + "\"\nFileInbound: \"" + dir_.path() + "\"\n",
       "File inbound directory aready defined."},
      {"FileInbound: \"\"\n", "Missed parameter: Inbound directory name."},
      {"FileInbound: \"" + file + "\"\n", "Unable to open file inbound directory."},
  });
}

// The same scoped statements write to Cfg while ConfigRead.block_settings is unset, and to the
// block it points to once it is set, leaving the global values alone. FileInbound gains a trailing
// separator when it has none and keeps a single one when given.
TEST_F(ConfigTest, ScopedStatementsSetTheBlockOnceOneExists) {
  EXPECT_EQ(Read("MaxAge: 10\nMaxAttachSize: 100\nLoopStr: \"g\"\nFileInbound: \"" + dir_.path() +
                 "\"\n"),
            0);
  RuleSettings block;
  // From here on the reader writes scoped statements into block, a local that lives for the rest
  // of the test.
  ConfigRead.block_settings = &block;
  EXPECT_EQ(
      Read("MaxAge: 5\nMaxAttachSize: 7\nLoopStr: \"b\"\nFileInbound: \"" + dir_.path() + "/\"\n"),
      0);
  EXPECT_EQ(Cfg.MaxAge, 10u);
  EXPECT_EQ(Cfg.MaxAttachSize, 100u);
  EXPECT_EQ(Cfg.LoopStr, "g");
  EXPECT_EQ(Cfg.FileInbound, dir_.path() + "/");
  EXPECT_EQ(block.MaxAge, 5u);
  EXPECT_EQ(block.MaxAttachSize, 7u);
  EXPECT_EQ(block.LoopStr, "b");
  EXPECT_EQ(block.FileInbound, dir_.path() + "/");

  // The block already holds every value, so one more statement of each kind is refused with the
  // ScanDir message, even a FileInbound naming another directory.
  const char* repeated[][2] = {
      {"MaxAge: 6\n", "MaxAge for this ScanDir already defined."},
      {"MaxAttachSize: 6\n", "MaxAttachSize for this ScanDir already defined."},
      {"LoopStr: \"c\"\n", "Loop string for this ScanDir already defined."},
      {"FileInbound: \"/\"\n", "File inbound directory for this scandir aready defined."},
  };
  for (const auto& r : repeated) {
    std::string line = r[0];
    line.pop_back();
    // Screen keeps earlier output within one test, so only what this Read added is compared.
    const std::string before = Screen();
    EXPECT_NE(Read(r[0]), 0);
    EXPECT_EQ(Screen().substr(before.size()), Report(1, line, line.size(), r[1]));
  }
}

// A full valid configuration loads silently. Tokens may be split by blanks ("2 : 5020 / 100",
// "UTC: - 5"), values are normalised, and statements that may repeat keep their last value.
TEST_F(ConfigTest, ValidConfigurationLoadsItsSettings) {
  const std::string ts = dir_ / "velkor.ts";
  const std::string out = dir_ / "out";
  std::filesystem::create_directories(out);
  const std::string config =
      "Address: 2 : 5020 / 100\n"
      "Aka: 2:5020/100.1 2:*/*\n"
      "Aka: 1:1/1 *\n"
      "Aka: 3:3/3 !2:5020/*.&\n"
      "SysopName: \"Ann Smith\"\n"
      "Origin: \"" +
      std::string(70, 'o') +
      "\"\n"
      "Tearline: \"tear\"\n"
      "UTC: - 5\n"
      "LogLevel: 4294967299\n"
      "TimeStampFile: \"" +
      ts +
      "\"\n"
      "Semaphore: 30 \"velkor.sem\"\n"
      "TrafficLog: \"traffic.log\"\n"
      "TrafficLogTemplate: \"traffic.tpl\"\n"
      "Outbound: \"" +
      out +
      "\"\n"
      "Password: \"pw2\" 2:5020/*\n"
      "Password: \"abcdefgh\" 2:5020/100\n"
      "Password: \"def\" *\n"
      "KillRoutedMessage: Flag\n"
      "KillRoutedMessage: Never\n"
      "BadMessages: Delete\n"
      "CheckPoints: Soft\n"
      "IndexFile: \"a.ndl\"\n"
      "IndexFile: \"b.ndl\"\n"
      "MaxNodelistAge: 14\n"
      "StateDir: \"" +
      dir_.path() +
      "\"\n"
      "MaxOutboundAge: 48\n"
      "NodelistPath: \"" +
      dir_.path() + "\"\n";
  // Taken before reading: a newly created timestamp file gives LastTime a value no earlier than
  // this.
  const std::time_t before = std::time(nullptr);
  ASSERT_EQ(Read(config), 0) << Screen();

  EXPECT_EQ(MainAddress, FtnAddr(2, 5020, 100, 0));
  std::vector<std::string> akas;
  for (const tAka& aka : AkaList) akas.push_back(aka.OwnAddr.Text() + " " + aka.DestMask.Text());
  EXPECT_EQ(akas,
            (std::vector<std::string>{"2:5020/100.1 2:*/*", "1:1/1 *:*/*.*", "3:3/3 !2:5020/*.&"}));
  EXPECT_EQ(ChooseAka(FtnAddr(1, 2, 3, 0)), FtnAddr(1, 1, 1, 0));
  EXPECT_EQ(Cfg.SysopName, "Ann Smith");
  EXPECT_EQ(Cfg.Origin, std::string(70, 'o'));
  EXPECT_EQ(Cfg.Tearline, "tear");
  EXPECT_EQ(Cfg.UTC, -5);
  EXPECT_EQ(Cfg.LogLevel, 3);  // 4294967299 wraps to 3
  EXPECT_EQ(Log.Threshold(), 3);
  EXPECT_EQ(Cfg.TimeStampFile, ts);
  EXPECT_TRUE(Exists(ts));  // created
  EXPECT_GE(LastTime, static_cast<std::uint32_t>(before));
  EXPECT_EQ(Cfg.SemaphoreFile, "velkor.sem");
  EXPECT_EQ(Cfg.SemaphoreWait, 30u);
  EXPECT_EQ(Cfg.TrafficLog, "traffic.log");
  EXPECT_EQ(Cfg.TrafficLogTemplate, "traffic.tpl");
  EXPECT_EQ(OutboundDirectory(), out + "/");
  // KillRoutedMessage and IndexFile are each accepted twice; the later statement (Never, "b.ndl")
  // is the one in force.
  EXPECT_EQ(Cfg.KillRoutedMessage, 0);
  EXPECT_EQ(Cfg.BadMessageMode, 3);
  EXPECT_EQ(NodelistCfg.CheckPointsMode, 2);
  EXPECT_EQ(NodeLists::IndexName(), "b.ndl");
  // MaxNodelistAge is given in days and kept in seconds: 14 × 86400 = 1209600.
  EXPECT_EQ(NodelistCfg.MaxNodelistAge, 14 * 86400);
  EXPECT_EQ(Cfg.MaxOutboundAge, 48u);
  // NodelistPath gains a trailing separator, while StateDir is kept as given.
  EXPECT_EQ(NodelistCfg.NodelistPath, dir_.path() + "/");
  EXPECT_EQ(Cfg.StateDir, dir_.path());
  // "IndexFile:" named the index: the state directory does not move it.
  NodeLists::SetDefaultIndexDirectory(*Cfg.StateDir);
  EXPECT_EQ(NodeLists::IndexName(), "b.ndl");

  // Passwords: upper case, first match in configuration order.
  EXPECT_EQ(PasswordFor(FtnAddr(2, 5020, 100, 0)), "PW2");
  EXPECT_EQ(PasswordFor(FtnAddr(2, 5020, 7, 0)), "PW2");
  EXPECT_EQ(PasswordFor(FtnAddr(1, 1, 1, 0)), "DEF");
  ASSERT_EQ(PasswordList.Size(), 3u);
  auto it = PasswordList.begin();
  ++it;
  // Passwords sit in a nine-byte field: up to eight characters and a terminating NUL, with the
  // unused bytes zeroed, as the first entry shows.
  EXPECT_EQ(std::string(it->Password, 9), std::string("ABCDEFGH\0", 9));
  EXPECT_EQ(std::string(PasswordList.First()->Password, 9), std::string("PW2\0\0\0\0\0\0", 9));
  EXPECT_EQ(Screen(), "");
}

// Plus, minus, a minus split off by a blank, and -0 all parse. 4294967296 is 2^32 and wraps to 0
// in the lexer, which then passes the -12..+12 check.
TEST_F(ConfigTest, UtcSignForms) {
  struct Case {
    const char* line;
    int utc;
  };
  const Case cases[] = {{"UTC: 12\n", 12},  {"UTC: +12\n", 12}, {"UTC: -12\n", -12},
                        {"UTC: - 5\n", -5}, {"UTC: 0\n", 0},    {"UTC: 4294967296\n", 0},
                        {"UTC: -0\n", 0}};
  for (const Case& c : cases) {
    // Clears the previous case's UTC so the statement is not refused as a repeat.
    ResetSettings();
    EXPECT_EQ(Read(c.line), 0) << c.line;
    EXPECT_EQ(Cfg.UTC, c.utc) << c.line;
  }
}

TEST_F(ConfigTest, AddressForms) {
  struct Case {
    const char* arg;
    FtnAddr addr;
  };
  const std::int32_t any = MarkValue(MarkAny);
  const std::int32_t to = MarkValue(MarkTo);
  const Case cases[] = {
      {"2:345/67", FtnAddr(2, 345, 67, 0)},
      {"2 : 345 / 67 . 8", FtnAddr(2, 345, 67, 8)},
      {"*", FtnAddr(any, any, any, any)},
      {"*:*/*.*", FtnAddr(any, any, any, any)},
      {"2:*/*", FtnAddr(2, any, any, 0)},
      {"#", FtnAddr(MarkValue(MarkListed), MarkValue(MarkListed), MarkValue(MarkListed),
                    MarkValue(MarkListed))},
      {"@",
       FtnAddr(MarkValue(MarkOwn), MarkValue(MarkOwn), MarkValue(MarkOwn), MarkValue(MarkOwn))},
      {"$",
       FtnAddr(MarkValue(MarkFrom), MarkValue(MarkFrom), MarkValue(MarkFrom), MarkValue(MarkFrom))},
      {"%", FtnAddr(to, to, to, to)},
      {"%.0", FtnAddr(to, to, to, 0)},
      {"2:5020/1.&", FtnAddr(2, 5020, 1, MarkValue(MarkBehind))},
      {"!2:5020/*", FtnAddr(WithMark(2, MarkNot), 5020, any, 0)},
      {"!*", FtnAddr(WithMark(any, MarkNot), any, any, any)},
  };
  for (const Case& c : cases) {
    // Empties the password list, so each case's address is First and the size is 1.
    ResetOutboundSettings();
    EXPECT_EQ(Read(std::string("Password: \"p\" ") + c.arg + "\n"), 0) << c.arg << Screen();
    ASSERT_EQ(PasswordList.Size(), 1u) << c.arg;
    EXPECT_EQ(PasswordList.First()->Addr, c.addr) << c.arg;
  }
}

TEST_F(ConfigTest, AddressFormsThatAreSyntaxErrors) {
  // Must be syntax errors: a missing node, "%" with a point other than 0, a doubled "!", "&"
  // outside the point, "#" as a point, and "*.*".
  const char* bad[] = {"2:345", "2:345/", "%.1", "!!2:1/1", "&", "2:&/1", "2:345/67.#", "*.*"};
  for (const char* arg : bad) {
    TearDown();
    SetUp();
    EXPECT_NE(Read(std::string("Password: \"p\" ") + arg + "\n"), 0) << arg;
    EXPECT_NE(Screen().find(kSyntaxError), std::string::npos) << arg;
  }
}

// An existing timestamp file keeps its time. Both access and modification times are set to
// 1000000000, and LastTime must read that back unchanged.
TEST_F(ConfigTest, TimeStampFileKeepsTheTimeOfAnExistingFile) {
  const std::string ts = dir_ / "velkor.ts";
  WriteFile(ts, "");
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, ts.c_str(), times, 0), 0);
  EXPECT_EQ(Read("TimeStampFile: \"" + ts + "\"\n"), 0);
  EXPECT_EQ(LastTime, 1000000000u);
}

// LogFile opens the log during reading and appends to it. The old content stays at offset 0 (rfind
// from position 0 tests a prefix), followed by the start line, which also goes to the screen.
TEST_F(ConfigTest, LogFileOpensAtOnceAndAppends) {
  const std::string log = dir_ / "v.log";
  WriteFile(log, "old line\n");
  EXPECT_EQ(Read("LogFile: \"" + log + "\"\n"), 0);
  EXPECT_EQ(Cfg.LogFile, log);
  Log.Close();
  const std::string text = ReadFile(log);
  EXPECT_EQ(text.rfind("old line\n", 0), 0u);
  EXPECT_NE(text.find("--- Velkor 3.01/W32 started.\n"), std::string::npos);
  EXPECT_EQ(Screen(), "--- Velkor 3.01/W32 started.\n");
}

TEST_F(ConfigTest, SecondLogFileIsRefused) {
  const std::string a = dir_ / "a.log";
  const std::string line = "LogFile: \"" + (dir_ / "b.log") + "\"";
  EXPECT_NE(Read("LogFile: \"" + a + "\"\n" + line + "\n"), 0);
  EXPECT_EQ(Screen(), "--- Velkor 3.01/W32 started.\n" +
                          Report(2, line, line.size(), "Log file already defined."));
  EXPECT_EQ(Cfg.LogFile, a);
  EXPECT_FALSE(Exists(dir_ / "b.log"));
}

// LogLevel changes the log threshold at once: with threshold 0, a message started at level 102
// does not reach the screen.
TEST_F(ConfigTest, LogLevelTakesEffectAtOnce) {
  EXPECT_EQ(Read("LogLevel: 0\n"), 0);
  EXPECT_EQ(Log.Threshold(), 0);
  Log.Start(102) << "hidden\n";
  EXPECT_EQ(Screen(), "");
}

}  // namespace

namespace {

// TempMail binds a message base whose name gains a trailing separator, and a second TempMail is
// refused.
TEST_F(ConfigTest, TempMailBindsAMsgBaseForWriting) {
  const std::string mail = dir_ / "mail";
  std::filesystem::create_directories(mail);
  EXPECT_EQ(Read("TempMail: \"" + mail + "\"\n"), 0) << Screen();
  ASSERT_TRUE(TempMailBase);
  EXPECT_EQ(TempMailBase->BaseName(), mail + "/");
  const std::string again = "TempMail: \"" + mail + "\"";
  EXPECT_NE(Read(again + "\n"), 0);
  EXPECT_EQ(Screen(), Report(1, again, again.size(), "Directory for TempMail already defined."));
}

// A missing TempMail directory gives the usual report followed by a hint line naming the directory
// and CreateMissingBase. No base is bound.
TEST_F(ConfigTest, TempMailThatCannotBeBound) {
  const std::string line = "TempMail: \"" + (dir_ / "none") + "\"";
  EXPECT_NE(Read(line + "\n"), 0);
  EXPECT_EQ(Screen(), Report(1, line, line.size(), "Unable to open TempMail base.") +
                          "directory '" + (dir_ / "none") +
                          "' does not exist: create it or add CreateMissingBase\n");
  EXPECT_FALSE(TempMailBase);
}

// With CreateMissingBase given first, TempMail creates the missing nested directory, its parent
// included, and binds the base.
TEST_F(ConfigTest, TempMailIsCreatedWhenMissingBasesAreCreated) {
  const std::string mail = dir_ / "new/mail";
  EXPECT_EQ(Read("CreateMissingBase\nTempMail: \"" + mail + "\"\n"), 0) << Screen();
  EXPECT_TRUE(std::filesystem::is_directory(mail));
  EXPECT_TRUE(TempMailBase);
}

// Skip, Exit and Delete give modes 0, 1 and 3 (Move gives 2), and the keywords are read in any
// case. Without the statement the mode is Exit; BadMessagesGiven records that the statement was
// written.
TEST_F(ConfigTest, BadMessagesModes) {
  struct Case {
    const char* line;
    int mode;
  };
  const Case cases[] = {{"BadMessages: Skip\n", 0},
                        {"BadMessages: Exit\n", 1},
                        {"BadMessages: Delete\n", 3},
                        {"badmessages: delete\n", 3}};
  for (const Case& c : cases) {
    ResetSettings();
    EXPECT_EQ(Read(c.line), 0) << c.line;
    EXPECT_EQ(Cfg.BadMessageMode, c.mode) << c.line;
    EXPECT_TRUE(Cfg.BadMessagesGiven);
  }
  ResetSettings();
  EXPECT_EQ(Cfg.BadMessageMode, 1);  // Exit without the statement
}

// Move binds the bad-mail base to the directory, adding a trailing separator, and sets mode 2.
TEST_F(ConfigTest, BadMessagesMoveBindsTheBadMailBase) {
  const std::string bad = dir_ / "bad";
  std::filesystem::create_directories(bad);
  EXPECT_EQ(Read("BadMessages: Move \"" + bad + "\"\n"), 0) << Screen();
  EXPECT_EQ(Cfg.BadMessageMode, 2);
  ASSERT_TRUE(BadBase);
  EXPECT_EQ(BadBase->BaseName(), bad + "/");
}

// Move to a missing directory gives the report plus the same CreateMissingBase hint as TempMail,
// and no base is bound.
TEST_F(ConfigTest, BadMessagesMoveToAMissingBase) {
  const std::string line = "BadMessages: Move \"" + (dir_ / "none") + "\"";
  EXPECT_NE(Read(line + "\n"), 0);
  EXPECT_EQ(Screen(), Report(1, line, line.size(), "Invalid message base name.") + "directory '" +
                          (dir_ / "none") +
                          "' does not exist: create it or add CreateMissingBase\n");
  EXPECT_FALSE(BadBase);
}

}  // namespace

namespace {

// Nodelist names are resolved against the NodelistPath in force when they are read. A mask selects
// a single file, and a list given without a zone gets Zone 0.
TEST_F(ConfigTest, NodelistStatementsUseThePathInForceWhereTheyStand) {
  const std::string lists = SharedDir() + "/data/real/nodelists";
  EXPECT_EQ(Read("NodelistPath: \"" + lists + "\"\nNodelist: \"NODELIST.*\"\n" +
                 "Nodelist: \"NET5020.NDL\" 2\n"),
            0)
      << Screen();
  ASSERT_EQ(NodeLists::Count(), 2);
  // The newest by the dates of their first lines: October 2024 (299), not
  // December 1996 (362).
  EXPECT_EQ(std::string(NodeLists::Records()[0].NName), lists + "/NODELIST.299");
  EXPECT_EQ(NodeLists::Records()[0].Zone, 0);
  EXPECT_EQ(std::string(NodeLists::Records()[1].NName), lists + "/NET5020.NDL");
  EXPECT_EQ(NodeLists::Records()[1].Zone, 2);
}

TEST_F(ConfigTest, NodelistBeforeItsPathIsNotFound) {
  const std::string lists = SharedDir() + "/data/real/nodelists";
  EXPECT_NE(Read("Nodelist: \"NET5020.NDL\"\nNodelistPath: \"" + lists + "\"\n"), 0);
  EXPECT_NE(Screen().find("Error in 'test.cfg' Line: 1\n"), std::string::npos) << Screen();
  EXPECT_EQ(NodeLists::Count(), 0);
}

}  // namespace
