// Every message of a scan handled once and every run finite: what the
// actions write into the scanned base waits for the next run, a split
// message is gone for the rest of its actions, a failed Split leaves only
// the original, nothing written back brings a moved message back, a message
// removed by another program is skipped, and unreadable dates are never old.
#include <algorithm>
#include <set>

#include "rules_e2e_fixture.h"
#include "support/file_size_limit.h"

namespace {

std::vector<std::string> Lines(int count, const std::string& text = "line ") {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(text + std::to_string(i));
  return lines;
}

// The value of the MSGID control line, or "".
std::string MsgId(const StoredMsg& m) {
  for (const std::string& line : m.ControlLines())
    if (line.rfind("MSGID: ", 0) == 0) return line.substr(7);
  return "";
}

// A run that never ends is cut off here instead of after a minute.
RunResult RunBriefly(const std::string& dir) {
  RunOptions options(dir);
  options.timeout_seconds = 20;
  return RunVelkor({}, options);
}

struct WalkCase {
  std::string name;
  std::string actions;
  int messages;     // 150-line messages in "net" before the run
  Files net_after;  // the names in "net" after the run
};

void PrintTo(const WalkCase& c, std::ostream* os) {
  *os << c.name;
}

class ScanWalkTest : public RulesE2eTest, public testing::WithParamInterface<WalkCase> {};

// Messages written into the scanned base by its own actions are not walked
// in the same run: AddNote and Split grew the base without end. A Copy into
// the scanned base goes through another base object; its copies must not be
// walked either, whatever the kind of base.
TEST_P(ScanWalkTest, MessagesWrittenDuringTheScanWaitForTheNextRun) {
  const WalkCase& c = GetParam();
  Dirs({"net"});
  WriteFile(dir_ / "note.tpl", "Note 1.\nNote 2.\n");
  MsgSpec spec;
  spec.body = Lines(150);
  for (int i = 1; i <= c.messages; ++i) WriteMsg(dir_ / "net", i, spec);
  Config("ScanDir: \"net\"\nMask: * * * * * *\n" + c.actions);
  RunResult r = RunBriefly(dir_.path());
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Names("net"), c.net_after);
}

INSTANTIATE_TEST_SUITE_P(
    Walk, ScanWalkTest,
    testing::Values(WalkCase{"AddNoteThenSplit",
                             "Action: AddNote \"note.tpl\"\nAction: Split 100\n", 1,
                             Files{"2.msg", "3.msg"}},
                    WalkCase{"CopyIntoTheScannedBase", "Action: Copy \"net\"\n", 2,
                             Files{"1.msg", "2.msg", "3.msg", "4.msg"}}),
    [](const testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

TEST_F(RulesE2eTest, ALaterBlockOnTheSameBaseWalksWhatAnEarlierOneWrote) {
  Dirs({"net", "copies"});
  MsgSpec spec;
  spec.body = Lines(5);
  WriteMsg(dir_ / "net", 1, spec);
  Config(
      "ScanDir: \"net\"\nMask: * * * * * *\nAction: Split 3\n"
      "ScanDir: \"net\"\nMask: * * * * * *\nAction: Display \"seen @Subject\"\n");
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(Names("net"), (Files{"2.msg", "3.msg"}));
  // A later block walks the base afresh and sees the parts.
  EXPECT_EQ(CountLogged("seen hello"), 2);
}

// Once Split has replaced a message by its parts, no later action of its
// DoList, nor a later DoList, sees the original: the addressee would get the
// text twice.
TEST_F(RulesE2eTest, NoActionAfterSplitSeesTheOriginal) {
  const struct {
    const char* name;
    std::string rules;
  } cases[] = {
      {"same DoList", "Mask: * * * * * *\nAction: Split 2\nAction: Copy \"copies\"\n"},
      {"later DoList",
       "*Mask: * * * * * *\nAction: Split 2\nMask: * * * * * *\nAction: Copy \"copies\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_ / "net");
    std::filesystem::remove_all(dir_ / "copies");
    Dirs({"net", "copies"});
    MsgSpec spec;
    spec.body = Lines(5);
    WriteMsg(dir_ / "net", 1, spec);
    WriteMsg(dir_ / "net", 2, MsgSpec{});  // not split: copied as before
    Config("ScanDir: \"net\"\n" + c.rules);
    ASSERT_EQ(Run().status, 0);
    EXPECT_EQ(Names("net"), (Files{"2.msg", "3.msg", "4.msg", "5.msg"}));
    ASSERT_EQ(Names("copies"), Files{"1.msg"});
    EXPECT_EQ(Msg("copies", "1.msg").BodyLines(), Files{"Hello, Sysop."});
  }
}

TEST_F(RulesE2eTest, SplitPartsAfterTheFirstHaveMsgIdsOfTheirOwn) {
  Dirs({"net"});
  MsgSpec spec;
  spec.body = Lines(7);
  WriteMsg(dir_ / "net", 1, spec);
  const std::string original = MsgId(Msg("net", "1.msg"));
  ASSERT_FALSE(original.empty());
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Split 3\n");
  ASSERT_EQ(Run().status, 0);
  ASSERT_EQ(Names("net"), (Files{"2.msg", "3.msg", "4.msg"}));
  EXPECT_EQ(MsgId(Msg("net", "2.msg")), original);
  std::set<std::string> ids;
  for (const char* name : {"3.msg", "4.msg"}) {
    const std::string id = MsgId(Msg("net", name));
    EXPECT_NE(id, original) << name;
    EXPECT_EQ(id.rfind("2:5020/10 ", 0), 0u) << id;  // the sender's address
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 2u);
}

// A disk that fills up while the parts are written: the parts written so
// far are taken back, only the original stays, and the next run splits it
// exactly once.
TEST_F(RulesE2eTest, SplitThatFailsHalfWayLeavesOnlyTheOriginal) {
  Dirs({"net"});
  MsgSpec spec;
  spec.body = Lines(3, "short ");  // part 1: a few hundred bytes
  for (const std::string& line : Lines(3, std::string(400, 'x'))) spec.body.push_back(line);
  WriteMsg(dir_ / "net", 1, spec);
  const std::string before = ReadFile(dir_ / "net/1.msg");
  Config("ScanDir: \"net\"\nMask: * * * * * *\nAction: Split 3\n");
  {
    // Part 2 (over a kilobyte) cannot be written; the log stays below.
    FileSizeLimit limit(1000);
    Run();
  }
  EXPECT_TRUE(Logged("   Error writing splitted message."));
  EXPECT_EQ(Names("net"), Files{"1.msg"});
  EXPECT_EQ(ReadFile(dir_ / "net/1.msg"), before);

  ASSERT_EQ(Run().status, 0);
  ASSERT_EQ(Names("net"), (Files{"2.msg", "3.msg"}));
  EXPECT_TRUE(HasLine(Msg("net", "2.msg").ControlLines(), "SPLITTED: By Velkor. Part 1 of 2"));
  EXPECT_TRUE(HasLine(Msg("net", "3.msg").ControlLines(), "SPLITTED: By Velkor. Part 2 of 2"));
}

// An action that would write back a message that Move or Delete already
// took out of its base logs that and writes nothing.
TEST_F(RulesE2eTest, NothingIsWrittenBackAfterMoveOrDelete) {
  const struct {
    const char* actions;
    Files moved;
  } cases[] = {
      {"Action: Move \"moved\"\nAction: Rewrite * * * * * +k\n", Files{"1.msg"}},
      {"Action: Delete\nAction: AddNote \"note.tpl\"\n", Files{}},
      {"Action: Delete\nAction: Recode \"same.chr\"\n", Files{}},
      {"Action: Move \"moved\"\nAction: Split 2\n", Files{"1.msg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.actions);
    for (const char* old : {"net", "moved", "velkor.log"}) std::filesystem::remove_all(dir_ / old);
    Dirs({"net", "moved"});
    WriteFile(dir_ / "note.tpl", "Note.\n");
    WriteFile(dir_ / "same.chr", "0x41 0x41\n");
    MsgSpec spec;
    spec.body = Lines(5);
    WriteMsg(dir_ / "net", 1, spec);
    Config(std::string("ScanDir: \"net\"\nMask: * * * * * *\n") + c.actions);
    ASSERT_EQ(Run().status, 0);
    EXPECT_EQ(Names("net"), Files{});
    EXPECT_EQ(Names("moved"), c.moved);
    EXPECT_TRUE(Logged("Message net/1.msg is no longer in its base. Not written."));
  }
}

// A message file another program removes during the scan is skipped; the
// default "Exit" mode for bad messages does not end the run for it.
TEST_F(RulesE2eTest, AMessageThatVanishedDuringTheScanIsSkipped) {
  Dirs({"net", "copies"});
  for (int i = 1; i <= 3; ++i) {
    MsgSpec spec;
    spec.subject = "message " + std::to_string(i);
    WriteMsg(dir_ / "net", i, spec);
  }
  Config(
      "ScanDir: \"net\"\n*Mask: * * * * \"message 1\" *\nAction: Call \"rm net/2.msg\"\n"
      "Mask: * * * * * *\nAction: Copy \"copies\"\n");
  RunResult r = Run();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Logged("Message net/2.msg vanished. Skipped."));
  EXPECT_FALSE(Logged("Message net/2.msg is bad. Exit."));
  EXPECT_EQ(Names("net"), (Files{"1.msg", "3.msg"}));
  ASSERT_EQ(Names("copies"), (Files{"1.msg", "2.msg"}));
  EXPECT_EQ(Msg("copies", "2.msg").subject, "message 3");
}

// FTS-0001 text of t in the SEAdog form ("Wed 16 Dec 26 13:28"), UTC.
std::string SeadogDate(std::time_t t) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %2d %s %02d %02d:%02d", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year % 100, tm.tm_hour, tm.tm_min);
  return buf;
}

// A purge rule deletes old mail only: the SEAdog form is read, and a date
// that cannot be read is never old.
TEST_F(RulesE2eTest, PurgeByAgeReadsSeadogDatesAndKeepsUnreadableOnes) {
  constexpr std::time_t kDay = 86400;
  const std::time_t now = std::time(nullptr);
  const struct {
    const char* subject;
    std::string date;
    bool deleted;
  } cases[] = {
      {"fresh", FtsDate(now - kDay), false},
      {"old", FtsDate(now - 40 * kDay), true},
      {"empty date", "", false},
      {"garbage date", "yesterday", false},
      {"fresh seadog", SeadogDate(now - kDay), false},
      {"old seadog", SeadogDate(now - 40 * kDay), true},
  };
  Dirs({"net"});
  int number = 0;
  for (const auto& c : cases) {
    MsgSpec spec;
    spec.subject = c.subject;
    spec.date_text = c.date;
    WriteMsg(dir_ / "net", ++number, spec);
  }
  Config("MaxAge: 30\nScanDir: \"net\"\nMask: * * * * * +g\nAction: Delete\n");
  ASSERT_EQ(Run().status, 0);
  std::set<std::string> left;
  for (const std::string& name : Names("net")) left.insert(Msg("net", name).subject);
  for (const auto& c : cases) EXPECT_EQ(left.count(c.subject), c.deleted ? 0u : 1u) << c.subject;
}

// "%.0" in a header template is the whole to address, like "%": the point
// of a message to a point stays.
TEST_F(RulesE2eTest, RewriteWithPercentDotZeroKeepsThePoint) {
  for (const char* to : {"%", "%.0"}) {
    SCOPED_TRACE(to);
    std::filesystem::remove_all(dir_ / "net");
    Dirs({"net"});
    MsgSpec spec;
    spec.kludges = {"TOPT 5"};
    WriteMsg(dir_ / "net", 1, spec);
    Config(std::string("ScanDir: \"net\"\nMask: * * * * * *\nAction: Rewrite * * * ") + to +
           " * +k\n");
    ASSERT_EQ(Run().status, 0);
    StoredMsg m = Msg("net", "1.msg");
    EXPECT_EQ(m.dest_net, 5020);
    EXPECT_EQ(m.dest_node, 1);
    EXPECT_TRUE(HasLine(m.ControlLines(), "TOPT 5"));
    EXPECT_EQ(m.attr & kAttrKillSent, kAttrKillSent);
  }
}

}  // namespace

namespace {

// A base whose directory cannot be listed is an error of the run, not an
// empty base: it is skipped with the reason, the bases around it are
// scanned, and the run ends with status 1.
TEST_F(RulesE2eTest, ABaseThatCannotBeListedIsAnErrorAndTheOthersAreScanned) {
  const struct {
    const char* config_name;
    const char* dir;
    std::string shown;  // the base's name in the log
  } cases[] = {
      {"net", "net", "net/"},
      {"#inbound", "inbound", "#inbound!*:*/*.*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config_name);
    std::filesystem::remove_all(dir_ / "out");
    std::filesystem::remove(dir_ / "velkor.log");
    Dirs({"in1", "in2", "out", c.dir});
    MsgSpec first, last;
    first.subject = "first";
    last.subject = "last";
    WriteMsg(dir_ / "in1", 1, first);
    WriteMsg(dir_ / "in2", 1, last);
    ASSERT_EQ(chmod((dir_ / "out").c_str(), 0777), 0);
    ASSERT_EQ(chmod((dir_ / c.dir).c_str(), 0), 0);
    const std::string copy = "Mask: * * * * * *\nAction: Copy \"out\"\n";
    Config("ScanDir: \"in1\"\n" + copy + "ScanDir: \"" + c.config_name + "\"\n" + copy +
           "ScanDir: \"in2\"\n" + copy);
    RunResult r;
    if (!RunUnprivileged(&r)) GTEST_SKIP() << "running as root needs setpriv";
    ASSERT_EQ(chmod((dir_ / c.dir).c_str(), 0755), 0);
    EXPECT_EQ(r.status, 1) << r.out;
    const std::string skipped = "Skip base '" + c.shown + "', it cannot be read: directory '" +
                                c.dir + "' cannot be listed: Permission denied";
    EXPECT_TRUE(Logged(skipped)) << skipped << "\n" << r.out;
    EXPECT_FALSE(Logged("Base is empty."));
    EXPECT_NE(r.out.find("1 errors."), std::string::npos) << r.out;
    ASSERT_EQ(Names("out"), (Files{"1.msg", "2.msg"}));
    EXPECT_EQ(Msg("out", "1.msg").subject, "first");
    EXPECT_EQ(Msg("out", "2.msg").subject, "last");
  }
}

}  // namespace
