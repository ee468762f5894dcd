// Schedules of blocks and actions across runs with the timestamp file, flag
// files and renumbering, on the real binary. The local time zone of each run
// is chosen so that the local time is 12:xx, which makes the windows and
// moments below due or not due whatever the time of the test.
#include <utime.h>

#include <cstdio>
#include <cstdlib>

#include "rules_e2e_fixture.h"

namespace {

MsgSpec Subject3() {
  return {.subject = "three"};
}

class ScheduleE2eTest : public RulesE2eTest {
 protected:
  void SetUp() override {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    const int shift = 12 - utc.tm_hour;  // local = UTC + shift hours
    tz_ = std::string("LOC") + (shift >= 0 ? "-" : "+") + std::to_string(std::abs(shift));
    const std::time_t local = now + shift * 3600;
    std::tm local_tm{};
    gmtime_r(&local, &local_tm);
    weekday_ = local_tm.tm_wday;
  }

  RunResult RunAtNoon(std::vector<std::string> args = {}) { return Run(args, {{"TZ", tz_}}); }

  // The timestamp file as left by a run that started seconds_ago.
  void LastRun(std::time_t seconds_ago) {
    WriteFile(dir_ / "velkor.ts", "");
    const std::time_t t = std::time(nullptr) - seconds_ago;
    struct utimbuf times {
      t, t
    };
    ASSERT_EQ(utime((dir_ / "velkor.ts").c_str(), &times), 0);
  }

  int Scanned(const std::string& base) { return CountLogged("Scanning message base " + base); }
  int SkippedByTime(const std::string& base) {
    return CountLogged("Skip base '" + base + "' by Time.");
  }

  std::string tz_;
  int weekday_ = 0;
};

TEST_F(ScheduleE2eTest, DailyMomentsAcrossRunsWithTheTimestampFile) {
  Dirs({"due", "later"});
  WriteMsg(dir_ / "due", 1, MsgSpec{});
  WriteMsg(dir_ / "later", 1, MsgSpec{});
  Config(
      "TimeStampFile: \"velkor.ts\"\n"
      "ScanDir: \"due\" Daily 12:00\nMask: * * * * * *\nAction: Display \"x\"\n"
      "ScanDir: \"later\" Daily 18:00\nMask: * * * * * *\nAction: Display \"x\"\n");
  LastRun(3600);  // the previous run started at 11:xx
  ASSERT_EQ(RunAtNoon().status, 0);
  EXPECT_EQ(Scanned("due/"), 1);
  EXPECT_EQ(SkippedByTime("later/"), 1);
  // The run set the timestamp to its start: 12:00 has passed since.
  ASSERT_EQ(RunAtNoon().status, 0);
  EXPECT_EQ(Scanned("due/"), 1);
  EXPECT_EQ(SkippedByTime("due/"), 1);
  // "-t" forgets the previous run: every moment of today that has come.
  ASSERT_EQ(RunAtNoon({"-t"}).status, 0);
  EXPECT_EQ(Scanned("due/"), 2);
  EXPECT_EQ(SkippedByTime("later/"), 3);
}

// The first run, without a timestamp file yet: the real run makes the file
// now, so a moment earlier today is not due; the dry run, which makes
// nothing, predicts the same.
TEST_F(ScheduleE2eTest, DryRunPredictsTheFirstRunWithoutTimestampFile) {
  Dirs({"due"});
  WriteMsg(dir_ / "due", 1, MsgSpec{});
  Config(
      "TimeStampFile: \"velkor.ts\"\n"
      "ScanDir: \"due\" Daily 03:00\nMask: * * * * * *\nAction: Delete\n");
  RunResult dry = RunAtNoon({"-d"});
  ASSERT_EQ(dry.status, 0) << dry.out;
  EXPECT_NE(dry.out.find("Skip base 'due/' by Time.\n"), std::string::npos) << dry.out;
  EXPECT_EQ(dry.out.find("Scanning message base due/"), std::string::npos) << dry.out;
  EXPECT_FALSE(Exists(dir_ / "velkor.ts"));

  ASSERT_EQ(RunAtNoon().status, 0);
  EXPECT_EQ(SkippedByTime("due/"), 1);
  EXPECT_EQ(Scanned("due/"), 0);
  EXPECT_EQ(Names("due"), Files{"1.msg"});
}

TEST_F(ScheduleE2eTest, WindowsWeeklyRangesAndPeriods) {
  const char* bases[] = {"night", "morning", "today", "other", "period"};
  for (const char* b : bases) {
    Dirs({b});
    WriteMsg(dir_ / b, 1, MsgSpec{});
  }
  const std::string today = std::to_string(weekday_);
  const std::string other =
      std::to_string((weekday_ + 1) % 7) + "-" + std::to_string((weekday_ + 2) % 7);
  Config(
      "TimeStampFile: \"velkor.ts\"\n"
      // Across midnight: 22:00-23:59:59 and 00:00-13:00:59 of today.
      "ScanDir: \"night\" Daily 22:00-13:00\nMask: * * * * * *\nAction: Display \"x\"\n"
      "ScanDir: \"morning\" Daily 22:00-11:00\nMask: * * * * * *\nAction: Display \"x\"\n"
      "ScanDir: \"today\" Weekly " +
      today + "-" + today +
      "\nMask: * * * * * *\nAction: Display \"x\"\n"
      "ScanDir: \"other\" Weekly " +
      other +
      "\nMask: * * * * * *\nAction: Display \"x\"\n"
      // Moments 00:00, 06:00, 12:00 and 18:00.
      "ScanDir: \"period\" Daily P.06:00\nMask: * * * * * *\nAction: Display \"x\"\n");
  LastRun(3600);
  ASSERT_EQ(RunAtNoon().status, 0);
  EXPECT_EQ(Scanned("night/"), 1);
  EXPECT_EQ(SkippedByTime("morning/"), 1);
  EXPECT_EQ(Scanned("today/"), 1);
  EXPECT_EQ(SkippedByTime("other/"), 1);
  EXPECT_EQ(Scanned("period/"), 1);
  // A second run: windows hold again, the 12:00 moment has been seen.
  ASSERT_EQ(RunAtNoon().status, 0);
  EXPECT_EQ(Scanned("night/"), 2);
  EXPECT_EQ(Scanned("today/"), 2);
  EXPECT_EQ(SkippedByTime("period/"), 1);
}

TEST_F(ScheduleE2eTest, AnActionThatIsNotDueIsSkippedWhileTheOthersRun) {
  Dirs({"net"});
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  const std::string today = std::to_string(weekday_);
  // No timestamp file is needed for the schedules of actions.
  Config(
      "ScanDir: \"net\"\nMask: * * * * * *\n"
      "Action: Flag \"a.flg\" [Daily 22:00-11:00]\n"
      "Action: Flag \"b.flg\"\n"
      "Action: Flag \"c.flg\" [Weekly " +
      today + "-" + today +
      "]\n"
      "Action: Flag \"d.flg\" [Daily 18:00]\n"
      "Action: Flag \"e.flg\" [Daily 00:00]\n");
  ASSERT_EQ(RunAtNoon().status, 0);
  EXPECT_FALSE(Exists(dir_ / "a.flg"));
  EXPECT_TRUE(Exists(dir_ / "b.flg"));
  EXPECT_TRUE(Exists(dir_ / "c.flg"));
  EXPECT_FALSE(Exists(dir_ / "d.flg"));
  // Without a timestamp file every moment of today that has come is due.
  EXPECT_TRUE(Exists(dir_ / "e.flg"));
}

// A zone whose clock shows `minutes` after local midnight now, on a day on
// which summer time (one hour ahead) begins, or ends, at 02:00.
std::string ChangeDayZone(bool summer_begins, int minutes) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const int east = minutes - (utc.tm_hour * 60 + utc.tm_min);  // local offset now
  std::tm local{};
  const std::time_t local_now = now + east * 60;
  gmtime_r(&local_now, &local);
  const int standard_east = summer_begins ? east - 60 : east;
  const int west = -standard_east;  // the zone string counts westwards
  char offset[16];
  std::snprintf(offset, sizeof offset, "%c%d:%02d", west < 0 ? '-' : '+', std::abs(west) / 60,
                std::abs(west) % 60);
  // Zero-based days of the year, leap days counted.
  const std::string today = std::to_string(local.tm_yday);
  const std::string other = std::to_string((local.tm_yday + 180) % 365);
  return std::string("STD") + offset + "SUM," + (summer_begins ? today : other) + "/2," +
         (summer_begins ? other : today) + "/2";
}

// "Daily 12:00" means 12:00 on the clock, also on the day that is 23 hours
// long (summer time begins) or 25 hours (it ends); counted from midnight it
// came at 13:00 and at 11:00.
TEST_F(ScheduleE2eTest, DailyMomentOnDaylightSavingChangeDays) {
  const struct {
    const char* day;
    bool summer_begins;
    int now;  // minutes after local midnight
    bool due;
  } cases[] = {
      {"summer time begins, 12:30", true, 12 * 60 + 30, true},
      {"summer time ends, 11:30", false, 11 * 60 + 30, false},
  };
  Dirs({"net"});
  WriteMsg(dir_ / "net", 1, MsgSpec{});
  Config(
      "TimeStampFile: \"velkor.ts\"\n"
      "ScanDir: \"net\" Daily 12:00\nMask: * * * * * *\nAction: Display \"x\"\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    std::remove((dir_ / "velkor.log").c_str());
    LastRun(3600);  // the previous run: an hour ago, before 12:00
    ASSERT_EQ(Run({}, {{"TZ", ChangeDayZone(c.summer_begins, c.now)}}).status, 0);
    EXPECT_EQ(Scanned("net/"), c.due ? 1 : 0);
    EXPECT_EQ(SkippedByTime("net/"), c.due ? 0 : 1);
  }
}

TEST_F(RulesE2eTest, FlagFilesDecideWhetherABlockIsScanned) {
  Dirs({"unless", "once", "empty", "while"});
  for (const char* b : {"unless", "once", "while"}) WriteMsg(dir_ / b, 1, MsgSpec{});
  Config(
      "ScanDir: \"unless\" Flag \"!stop.flg\"\nMask: * * * * * *\nAction: Display \"x\"\n"
      "ScanDir: \"once\" Flag \"#go.flg\"\nMask: * * * * * *\nAction: Display \"x\"\n"
      "ScanDir: \"empty\" Flag \"#go2.flg\"\nMask: * * * * * *\nAction: Display \"x\"\n"
      "ScanDir: \"while\" Flag \"on.flg\"\nMask: * * * * * *\nAction: Display \"x\"\n");
  WriteFile(dir_ / "stop.flg", "");
  WriteFile(dir_ / "go2.flg", "");
  ASSERT_EQ(Run().status, 0);
  EXPECT_TRUE(Logged("Skip base 'unless/' by Flag."));
  EXPECT_TRUE(Logged("Skip base 'once/' by Flag."));
  EXPECT_TRUE(Logged("Skip base 'while/' by Flag."));
  // An empty base: scanned, but the one-shot flag stays.
  EXPECT_TRUE(Logged("Scanning message base empty/"));
  EXPECT_TRUE(Exists(dir_ / "go2.flg"));

  std::remove((dir_ / "stop.flg").c_str());
  WriteFile(dir_ / "go.flg", "");
  WriteFile(dir_ / "on.flg", "");
  ASSERT_EQ(Run().status, 0);
  EXPECT_TRUE(Logged("Scanning message base unless/"));
  EXPECT_TRUE(Logged("Scanning message base once/"));
  EXPECT_TRUE(Logged("Scanning message base while/"));
  EXPECT_FALSE(Exists(dir_ / "go.flg"));  // one-shot: deleted after the scan
  EXPECT_TRUE(Exists(dir_ / "on.flg"));
}

TEST_F(RulesE2eTest, RenumberClosesTheGapsInOrder) {
  Dirs({"net"});
  WriteMsg(dir_ / "net", 3, Subject3());
  WriteMsg(dir_ / "net", 7, {.subject = "seven"});
  WriteMsg(dir_ / "net", 10, {.subject = "ten"}, ".MSG");
  Config("ScanDir: \"net\" Renumber\nMask: * * * * \"seven\" *\nAction: Delete\n");
  ASSERT_EQ(Run().status, 0);
  ASSERT_EQ(Names("net"), (Files{"1.msg", "2.msg"}));
  EXPECT_EQ(Msg("net", "1.msg").subject, "three");
  EXPECT_EQ(Msg("net", "2.msg").subject, "ten");
  EXPECT_TRUE(Logged("Renumber message base net/"));
}

}  // namespace
