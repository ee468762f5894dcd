// Schedules of ScanDir blocks and actions: lists of time windows and
// moments of the day or week of the run. A block or action is due when one
// of its windows holds the current time, or one of its moments has come
// since the previous run (LastTime, the timestamp file).
#pragma once

#include <cstdint>
#include <string>

#include "run/ind_bi_list.h"

// One schedule entry: a window [STime, ETime] (both inclusive) or, with
// ETime 0, a single moment STime. Times are seconds since 1970 (UTC).
struct tTimes {
  std::uint32_t STime = 0;
  std::uint32_t ETime = 0;
};

using TimesList = IndBiList<tTimes>;

// Weekday argument of DayStart for the day of the run itself.
inline constexpr int kToday = -1;

// Local midnight of the current date (kToday), or of weekday d (0 Sunday to
// 6 Saturday) of the current week, which runs from Sunday to Saturday.
std::uint32_t DayStart(int weekday = kToday);

// Empty list: true. Otherwise true when a window holds the current time or
// a moment lies between LastTime and now (both inclusive).
bool IsScheduled(const TimesList& times);

// Adds a window, split in two when it ends before it starts:
// [start, end of today] and [start of today, end]. end 0 adds a moment.
void AddTimes(TimesList& times, std::uint32_t start, std::uint32_t end);

// The schedule items of "Daily" and "Weekly". Times of day are hours and
// minutes; the caller has checked them (the *Error functions below).
// "Daily" alone is the moment 00:00; "Weekly" alone is the day 0.
void AddDailyMoment(TimesList& times, int hour, int minute);
void AddDailyWindow(TimesList& times, int start_hour, int start_minute, int end_hour,
                    int end_minute);
// Moments at 00:00 and every period after it while still today.
void AddPeriodic(TimesList& times, int hour, int minute);
void AddWeeklyDay(TimesList& times, int day);
void AddWeeklyRange(TimesList& times, int first_day, int last_day);

// The checks of the schedule items: the configuration error text, or an
// empty string when the value is fine.
std::string HourError(long hour);
std::string MinuteError(long minute);
std::string PeriodError(int hour, int minute);
std::string WeekdayError(long day);
// "You can't set scanning time without Timestamp File." when a ScanDir line
// carries a schedule and no "TimeStampFile:" has been read.
std::string ScanDirScheduleError(bool timestamp_file_given);

// Dump text of one entry: "#" date ["-" date] "#".
std::string WindowText(const tTimes& entry);
// The entries of a list, each followed by a blank, or "Always" when empty.
std::string TimesText(const TimesList& times);
