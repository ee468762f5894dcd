/*
 * Turns schedule items into absolute windows and moments in a TimesList, and decides whether a
 * list is due. Every entry is computed in local time from the run's clock (RulesNow) through
 * mktime, so daylight-saving days come out right. The Add* builders all go through AddTimes, which
 * splits a window that ends before it starts. IsScheduled compares the current time with the
 * windows, and with the moments that fell between LastTime and now. WindowText and TimesText
 * render the entries for the debug dump.
 */
#include "rules/times.h"

#include <ctime>
#include <memory>

#include "ftn/fts_date.h"
#include "rules/rules_check_points.h"
#include "rules/rules_clock.h"
#include "run/check_point.h"
#include "run/log_stream.h"
#include "run/timestamp.h"

namespace {

constexpr std::uint32_t kDay = 86400;

// Seconds after midnight for a clock time; for example, 01:30 gives (60 + 30) * 60 = 5400.
std::uint32_t TimeOfDay(int hour, int minute) {
  return static_cast<std::uint32_t>((hour * 60 + minute) * 60);
}

// The local clock time `seconds` (below one day) after 00:00 of the date
// `days` after today. On a daylight-saving change day the day is 23 or 25
// hours long, so 12:00 on the clock is not midnight plus 12 hours.
std::uint32_t LocalMoment(int days, std::uint32_t seconds) {
  std::time_t now = RulesNow();
  std::tm local{};
  localtime_r(&now, &local);
  // mktime normalizes a tm_mday that falls outside the month, so a negative days value from
  // DaysTo, or a step past month end, lands on the right calendar date.
  local.tm_mday += days;
  local.tm_hour = static_cast<int>(seconds / 3600);
  local.tm_min = static_cast<int>(seconds / 60 % 60);
  local.tm_sec = static_cast<int>(seconds % 60);
  // With -1, mktime itself decides whether daylight saving holds on the target date, not on today.
  local.tm_isdst = -1;
  return static_cast<std::uint32_t>(std::mktime(&local));
}

// Days from today to weekday d of the current week (Sunday to Saturday).
int DaysTo(int weekday) {
  if (weekday == kToday) return 0;
  std::time_t now = RulesNow();
  std::tm local{};
  localtime_r(&now, &local);
  // Negative for a weekday earlier in the week: on a Wednesday (3), weekday 1 gives -2, which is
  // Monday two days back.
  return weekday - local.tm_wday;
}

}  // namespace

std::uint32_t DayStart(int weekday) {
  return LocalMoment(DaysTo(weekday), 0);
}

bool IsScheduled(const TimesList& times) {
  SetCheckPoint(kCpIsScheduled);
  if (times.Empty()) return true;
  auto now = static_cast<std::uint32_t>(RulesNow());
  for (const tTimes& t : times) {
    Log.Start(105) << "CTime == " << static_cast<std::int32_t>(now)
                   << " STime == " << static_cast<std::int32_t>(t.STime)
                   << " ETime == " << static_cast<std::int32_t>(t.ETime)
                   << " LastTime == " << static_cast<std::int32_t>(LastTime) << '\n';
    // A window is due when it holds now, with both ends inclusive. A moment is due when it lies in
    // [LastTime, now]: with LastTime 1000, STime 1500 and now 2000, the list is due.
    if (t.ETime != 0) {
      if (t.STime <= now && now <= t.ETime) return true;
    } else if (LastTime <= t.STime && t.STime <= now) {
      return true;
    }
  }
  return false;
}

namespace {

void AppendWindow(TimesList& times, std::uint32_t start, std::uint32_t end) {
  auto entry = std::make_unique<tTimes>();
  entry->STime = start;
  entry->ETime = end;
  times.Append(std::move(entry));
}

}  // namespace

void AddTimes(TimesList& times, std::uint32_t start, std::uint32_t end) {
  // Only a window whose end comes before its start is split; a moment (end 0) never is. For
  // example, a daily window from 22:00 to 02:00 gives [today 22:00, 23:59:59] and [today 00:00,
  // 02:00:59].
  if (end != 0 && end < start) {
    // The two parts are added as they are: for a weekly range one of them
    // may itself end before it starts, and then it simply never holds.
    AppendWindow(times, start, LocalMoment(0, kDay - 1));
    AppendWindow(times, DayStart(), end);
    return;
  }
  AppendWindow(times, start, end);
}

void AddDailyMoment(TimesList& times, int hour, int minute) {
  AddTimes(times, LocalMoment(0, TimeOfDay(hour, minute)), 0);
}

void AddDailyWindow(TimesList& times, int start_hour, int start_minute, int end_hour,
                    int end_minute) {
  // Adding 59 seconds makes the end minute inclusive, so 17:30 ends at 17:30:59.
  AddTimes(times, LocalMoment(0, TimeOfDay(start_hour, start_minute)),
           LocalMoment(0, TimeOfDay(end_hour, end_minute) + 59));
}

void AddPeriodic(TimesList& times, int hour, int minute) {
  std::uint32_t period = TimeOfDay(hour, minute);
  if (period == 0) return;  // refused by PeriodError; never loop forever
  // A period of 08:00 (28800 s) adds the moments 00:00, 08:00 and 16:00; the next t is 86400,
  // which stops the loop.
  for (std::uint32_t t = 0; t < kDay; t += period) AddTimes(times, LocalMoment(0, t), 0);
}

void AddWeeklyDay(TimesList& times, int day) {
  AddTimes(times, DayStart(day), 0);
}

void AddWeeklyRange(TimesList& times, int first_day, int last_day) {
  // The range ends at the last second of last_day. A Friday-to-Monday range (5 to 1) run on a
  // Wednesday is split into [Friday 00:00, Wednesday 23:59:59] and [Wednesday 00:00, Monday
  // 23:59:59]. Both parts end before they start, so neither holds on that Wednesday.
  AddTimes(times, DayStart(first_day), LocalMoment(DaysTo(last_day), kDay - 1));
}

std::string HourError(long hour) {
  return (hour < 0 || hour > 23) ? "Hour should be between 00 and 23" : "";
}

std::string MinuteError(long minute) {
  return (minute < 0 || minute > 59) ? "Minutes should be between 00 and 59" : "";
}

std::string PeriodError(int hour, int minute) {
  return (hour == 0 && minute == 0) ? "Time of pereodical event should be between 00:01 and 23:59"
                                    : "";
}

std::string WeekdayError(long day) {
  return (day < 0 || day > 6) ? "Day of week should be between 0 and 6" : "";
}

std::string ScanDirScheduleError(bool timestamp_file_given) {
  return timestamp_file_given ? "" : "You can't set scanning time without Timestamp File.";
}

std::string WindowText(const tTimes& entry) {
  std::string text = "#";
  // The stored unsigned seconds are widened to time_t for formatting.
  text += FtsDateText(static_cast<std::time_t>(entry.STime));
  if (entry.ETime != 0) {
    text += '-';
    text += FtsDateText(static_cast<std::time_t>(entry.ETime));
  }
  text += '#';
  return text;
}

std::string TimesText(const TimesList& times) {
  if (times.Empty()) return "Always";
  std::string text;
  for (const tTimes& t : times) text += WindowText(t) + " ";
  return text;
}
