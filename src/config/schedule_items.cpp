// Schedules of ScanDir blocks and of single actions.
//
//   schedule    := "Daily" { daily-item } | "Weekly" { weekly-item }
//   daily-item  := time                       a moment of today
//                | time "-" time              a window (split at midnight)
//                | ("p" | "P") "." time       a moment every period from 00:00
//   time        := NUMBER ":" NUMBER          hours 00-23, minutes 00-59
//   weekly-item := NUMBER                     the start of that day (0 Sunday)
//                | NUMBER "-" NUMBER          a range of days
//
// "Daily" alone is the moment 00:00 of today, "Weekly" alone the start of
// Sunday. Each value is checked as soon as it is read, so an error report
// points just past it.

#include "config/rule_statements.h"

namespace {

// NUMBER, checked by check() at once.
int ReadChecked(ConfigParser& p, std::string (*check)(long), long* value) {
  std::uint32_t number;
  if (!p.ExpectNumber(&number)) return -1;
  *value = static_cast<long>(number);
  std::string error = check(*value);
  return error.empty() ? 0 : Fail(error);
}

// time := NUMBER ":" NUMBER
int ReadTime(ConfigParser& p, int* hour, int* minute) {
  long h;
  long m;
  if (ReadChecked(p, HourError, &h) != 0) return -1;
  if (!p.ExpectChar(':')) return -1;
  if (ReadChecked(p, MinuteError, &m) != 0) return -1;
  *hour = static_cast<int>(h);
  *minute = static_cast<int>(m);
  return 0;
}

int ParseDailyItems(ConfigParser& p, TimesList& times) {
  bool any = false;
  for (;;) {
    const Token& next = p.Peek();
    if (next.IsChar('p') || next.IsChar('P')) {
      p.Next();
      if (!p.ExpectChar('.')) return -1;
      int hour;
      int minute;
      if (ReadTime(p, &hour, &minute) != 0) return -1;
      std::string error = PeriodError(hour, minute);
      if (!error.empty()) return Fail(error);
      AddPeriodic(times, hour, minute);
    } else if (next.code == kTokNumber) {
      int hour;
      int minute;
      if (ReadTime(p, &hour, &minute) != 0) return -1;
      if (p.PeekIsChar('-')) {
        p.Next();
        int end_hour;
        int end_minute;
        if (ReadTime(p, &end_hour, &end_minute) != 0) return -1;
        AddDailyWindow(times, hour, minute, end_hour, end_minute);
      } else {
        AddDailyMoment(times, hour, minute);
      }
    } else {
      break;
    }
    any = true;
  }
  if (!any) AddDailyMoment(times, 0, 0);
  return 0;
}

int ParseWeeklyItems(ConfigParser& p, TimesList& times) {
  bool any = false;
  while (p.Peek().code == kTokNumber) {
    long first;
    if (ReadChecked(p, WeekdayError, &first) != 0) return -1;
    if (p.PeekIsChar('-')) {
      p.Next();
      long last;
      if (ReadChecked(p, WeekdayError, &last) != 0) return -1;
      AddWeeklyRange(times, static_cast<int>(first), static_cast<int>(last));
    } else {
      AddWeeklyDay(times, static_cast<int>(first));
    }
    any = true;
  }
  if (!any) AddWeeklyDay(times, 0);
  return 0;
}

}  // namespace

bool PeekSchedule(ConfigParser& p) {
  return p.PeekIs(Kw::Daily) || p.PeekIs(Kw::Weekly);
}

int ParseSchedule(ConfigParser& p, TimesList& times) {
  Kw kind;
  if (!p.ExpectKeyword({Kw::Daily, Kw::Weekly}, &kind)) return -1;
  return kind == Kw::Daily ? ParseDailyItems(p, times) : ParseWeeklyItems(p, times);
}
