/*
 * Checks how schedule entries are built into a TimesList and how IsScheduled decides from them
 * whether a run is due. The ScheduleTest fixture moves the rules' current time with SetRulesNow,
 * and each check reads that time and the shared LastTime, the start of the previous run, which
 * tests set before checking. Entries are computed from the current time at the moment they are
 * added, so a test that changes the day must set it before adding them. The tests also cover the
 * item error texts and the TimesText dump. The last test switches the time zone to check local
 * clock times.
 */
#include <gtest/gtest.h>

#include "rules/times.h"
#include "rules_fixture.h"

namespace {

// Plain second counts; adding kDay to a midnight lands on the next midnight only because the tests
// run in UTC, which the daylight saving test below restores when it ends.
constexpr std::time_t kHour = 3600;
constexpr std::time_t kDay = 86400;
// Wednesday 2024-05-15 00:00:00 UTC, the day of RulesTest::kNow.
constexpr std::time_t kWednesday = 1715731200;

// Inherits a current time on kWednesday from RulesTest, so entries added without SetRulesNow fall
// on that day.
class ScheduleTest : public RulesTest {
 protected:
  // Due at the time of day (hours after midnight of the given day).
  bool DueAt(const TimesList& times, std::time_t day, double hours) {
    // Fractional hours become whole seconds, truncated toward zero: 23.9 gives 86040 seconds,
    // which is 23:54.
    SetRulesNow(day + static_cast<std::time_t>(hours * kHour));
    return IsScheduled(times);
  }
};

// Weekdays count from Sunday as 0, so Wednesday is 3, day 0 is three days earlier and day 6
// (Saturday) three days later.
TEST_F(ScheduleTest, DayStartOfTodayAndOfTheWeek) {
  EXPECT_EQ(DayStart(), kWednesday);
  EXPECT_EQ(DayStart(3), kWednesday);
  EXPECT_EQ(DayStart(0), kWednesday - 3 * kDay);
  EXPECT_EQ(DayStart(6), kWednesday + 3 * kDay);
}

// With no entries, every run is due.
TEST_F(ScheduleTest, EmptyScheduleIsAlwaysDue) {
  TimesList times;
  EXPECT_TRUE(IsScheduled(times));
}

// A moment is stored with ETime 0 and counts as due when it lies between the last run's start and
// now, both ends included.
TEST_F(ScheduleTest, DailyMomentAcrossTwoRuns) {
  TimesList times;
  AddDailyMoment(times, 2, 0);
  ASSERT_EQ(times.Size(), 1u);
  EXPECT_EQ(times.First()->STime, kWednesday + 2 * kHour);
  EXPECT_EQ(times.First()->ETime, 0u);

  // Last run started at 01:00, now 03:00: due.
  LastTime = kWednesday + 1 * kHour;
  EXPECT_TRUE(DueAt(times, kWednesday, 3));
  // The next run at 04:00 (the previous one started at 03:00): not due.
  LastTime = kWednesday + 3 * kHour;
  EXPECT_FALSE(DueAt(times, kWednesday, 4));
  // Not yet come.
  LastTime = 0;
  EXPECT_FALSE(DueAt(times, kWednesday, 1.5));
  // Exactly at the moment, and when the previous run started exactly then.
  EXPECT_TRUE(DueAt(times, kWednesday, 2));
  // The run that started exactly at 02:00 does not use up the moment: 02:00 is still not before
  // LastTime.
  LastTime = kWednesday + 2 * kHour;
  EXPECT_TRUE(DueAt(times, kWednesday, 5));
}

// With LastTime 0, the 00:00 moment satisfies 0 ≤ moment ≤ now at every hour of the day; a
// LastTime of 08:00 puts it before the interval.
TEST_F(ScheduleTest, ClearedLastTimeMakesEveryPassedMomentDue) {
  // "-t": LastTime 0, a moment at 00:00 is due on every run of the day.
  TimesList times;
  AddDailyMoment(times, 0, 0);
  LastTime = 0;
  EXPECT_TRUE(DueAt(times, kWednesday, 9));
  EXPECT_TRUE(DueAt(times, kWednesday, 23.9));
  LastTime = kWednesday + 8 * kHour;
  EXPECT_FALSE(DueAt(times, kWednesday, 9));
}

// A window whose end is earlier than its start becomes two entries on the same day: 22:00 to
// 23:59:59 (midnight + 86399) and midnight to 02:00:59. The end minute is included up to its last
// second. A run is due while now is inside either entry.
TEST_F(ScheduleTest, WindowAcrossMidnightIsSplit) {
  TimesList times;
  AddDailyWindow(times, 22, 0, 2, 0);
  ASSERT_EQ(times.Size(), 2u);
  auto it = times.begin();
  EXPECT_EQ(it->STime, kWednesday + 22 * kHour);
  EXPECT_EQ(it->ETime, kWednesday + kDay - 1);
  ++it;
  EXPECT_EQ(it->STime, kWednesday);
  EXPECT_EQ(it->ETime, kWednesday + 2 * kHour + 59);

  EXPECT_TRUE(DueAt(times, kWednesday, 23.5));
  EXPECT_TRUE(DueAt(times, kWednesday, 1.5));
  EXPECT_FALSE(DueAt(times, kWednesday, 12));
  // 02:00:59 is inside, 02:01:00 is not.
  EXPECT_TRUE(DueAt(times, kWednesday, 2 + 59.0 / 3600));
  EXPECT_FALSE(DueAt(times, kWednesday, 2 + 60.0 / 3600));
}

// Every six hours from midnight gives four moments (00, 06, 12, 18), each with ETime 0, which
// behave like daily moments. At 11:00 after a 07:00 run, 06:00 is already past and 12:00 has not
// come.
TEST_F(ScheduleTest, PeriodicMoments) {
  TimesList times;
  AddPeriodic(times, 6, 0);
  std::vector<std::uint32_t> moments;
  for (const tTimes& t : times) {
    moments.push_back(t.STime);
    EXPECT_EQ(t.ETime, 0u);
  }
  EXPECT_EQ(moments,
            (std::vector<std::uint32_t>{static_cast<std::uint32_t>(kWednesday),
                                        static_cast<std::uint32_t>(kWednesday + 6 * kHour),
                                        static_cast<std::uint32_t>(kWednesday + 12 * kHour),
                                        static_cast<std::uint32_t>(kWednesday + 18 * kHour)}));
  // 07:00 after a run at 05:00: the 06:00 moment came in between.
  LastTime = kWednesday + 5 * kHour;
  EXPECT_TRUE(DueAt(times, kWednesday, 7));
  LastTime = kWednesday + 7 * kHour;
  EXPECT_FALSE(DueAt(times, kWednesday, 11));
}

// A weekly range covers whole days from first to last, wrapping past Saturday: 6-1 is Saturday,
// Sunday and Monday. Day values are offsets from the Wednesday of the test week.
TEST_F(ScheduleTest, WeeklyRanges) {
  const std::time_t saturday = kWednesday + 3 * kDay;
  const std::time_t sunday = kWednesday - 3 * kDay;
  const std::time_t monday = kWednesday - 2 * kDay;
  const std::time_t tuesday = kWednesday - kDay;
  const std::time_t friday = kWednesday + 2 * kDay;
  struct Case {
    int first, last;
    std::time_t day;
    bool due;
  } cases[] = {
      {1, 5, kWednesday, true}, {1, 5, saturday, false}, {1, 5, monday, true},
      {1, 5, friday, true},     {6, 1, saturday, true},  {6, 1, sunday, true},
      {6, 1, monday, true},     {6, 1, tuesday, false},  {6, 1, kWednesday, false},
      {6, 1, friday, false},
  };
  for (const auto& c : cases) {
    // The entries are made on the day of the run, as the configuration is.
    SetRulesNow(c.day + 10 * kHour);
    TimesList times;
    // Each covered day must be due at its first hour, mid-morning and 23:59:24 (23.99 hours);
    // every other day at none of them.
    AddWeeklyRange(times, c.first, c.last);
    for (double hour : {0.0, 10.0, 23.99}) {
      EXPECT_EQ(DueAt(times, c.day, hour), c.due)
          << c.first << "-" << c.last << " day " << c.day << " hour " << hour;
    }
  }
}

// Day 1 becomes a single moment at Monday midnight, two days before kWednesday. A LastTime on
// Sunday lies before it, and one on Wednesday lies after it.
TEST_F(ScheduleTest, WeeklyDayIsAMoment) {
  TimesList times;
  AddWeeklyDay(times, 1);  // Monday 00:00 of this week
  LastTime = kWednesday - 3 * kDay;
  EXPECT_TRUE(DueAt(times, kWednesday, 12));
  LastTime = kWednesday;
  EXPECT_FALSE(DueAt(times, kWednesday, 12));
}

// Each check returns an empty string for a valid value and a message otherwise. The bounds are
// hour 0–23, minute 0–59, a period of at least 00:01 and a weekday of 0–6. A scan directory
// schedule requires a timestamp file.
TEST_F(ScheduleTest, ItemChecks) {
  EXPECT_EQ(HourError(23), "");
  EXPECT_EQ(HourError(24), "Hour should be between 00 and 23");
  EXPECT_EQ(MinuteError(59), "");
  EXPECT_EQ(MinuteError(60), "Minutes should be between 00 and 59");
  EXPECT_EQ(PeriodError(0, 0), "Time of pereodical event should be between 00:01 and 23:59");
  EXPECT_EQ(PeriodError(0, 1), "");
  EXPECT_EQ(WeekdayError(7), "Day of week should be between 0 and 6");
  EXPECT_EQ(WeekdayError(0), "");
  EXPECT_EQ(ScanDirScheduleError(false), "You can't set scanning time without Timestamp File.");
  EXPECT_EQ(ScanDirScheduleError(true), "");
}

// Each entry is printed between '#' signs and followed by a space. A window shows start and end, a
// moment only its start. The window end 11:00 prints as 11:00:59.
TEST_F(ScheduleTest, DumpText) {
  TimesList times;
  EXPECT_EQ(TimesText(times), "Always");
  AddDailyWindow(times, 10, 0, 11, 0);
  AddDailyMoment(times, 12, 30);
  EXPECT_EQ(TimesText(times), "#15 May 24  10:00:00-15 May 24  11:00:59# #15 May 24  12:30:00# ");
}

}  // namespace

// On the days Berlin goes to summer time and back (2026-03-29, 23 hours
// long, and 2026-10-25, 25 hours) schedule times are clock times of the
// local day, not midnight plus so many hours.
TEST_F(ScheduleTest, TimesAreLocalClockTimesOnDaylightSavingDays) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // Expected epoch values for one local day each: noon is 11 hours after midnight on the short day
  // (39600 s) and 13 hours on the long one (46800 s). The last second of 23:59 is 82799 or 89999
  // seconds after midnight.
  const struct {
    const char* day;
    std::uint32_t now;  // 15:00 local
    std::uint32_t midnight, noon, six_pm, last_second;
  } cases[] = {
      {"summer time begins", 1774789200, 1774738800, 1774778400, 1774800000, 1774821599},
      {"summer time ends", 1792936800, 1792879200, 1792926000, 1792947600, 1792969199},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.day);
    // Entries are built from this time, so midnight and the later clock times come from the local
    // day that contains it.
    SetRulesNow(c.now);
    EXPECT_EQ(DayStart(), c.midnight);
    TimesList moment, window, periodic;
    AddDailyMoment(moment, 12, 0);
    ASSERT_EQ(moment.Size(), 1u);
    EXPECT_EQ(moment.First()->STime, c.noon);
    AddDailyWindow(window, 12, 0, 23, 59);
    ASSERT_EQ(window.Size(), 1u);
    EXPECT_EQ(window.First()->STime, c.noon);
    EXPECT_EQ(window.First()->ETime, c.last_second);
    // Periodic moments are also local clock times, so the 12:00 and 18:00 moments match noon and
    // six_pm rather than midnight plus 12 or 18 hours.
    AddPeriodic(periodic, 6, 0);
    std::vector<std::uint32_t> moments;
    for (const tTimes& t : periodic) moments.push_back(t.STime);
    ASSERT_EQ(moments.size(), 4u);
    EXPECT_EQ(moments[0], c.midnight);
    EXPECT_EQ(moments[2], c.noon);
    EXPECT_EQ(moments[3], c.six_pm);
  }
  ::setenv("TZ", "UTC", 1);
  ::tzset();
}
