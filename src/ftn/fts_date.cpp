#include "ftn/fts_date.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "run/ascii_case.h"

const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string FtsDateText(std::time_t t) {
  std::tm fields{};
  // A time the platform cannot break down prints as "00 Jan 00  00:00:00".
  if (localtime_r(&t, &fields) == nullptr) fields = std::tm{};
  int year = (fields.tm_year + 1900) % 100;
  if (year < 0) year += 100;
  int month = (fields.tm_mon >= 0 && fields.tm_mon < 12) ? fields.tm_mon : 0;
  char text[kFtsDateFieldSize];
  std::snprintf(text, sizeof text, "%02u %3.3s %02u  %02u:%02u:%02u",
                static_cast<unsigned>(fields.tm_mday), MonthNames[month],
                static_cast<unsigned>(year), static_cast<unsigned>(fields.tm_hour),
                static_cast<unsigned>(fields.tm_min), static_cast<unsigned>(fields.tm_sec));
  return std::string(text, strnlen(text, kFtsDateLength));
}

std::time_t ParseFtsDate(std::string_view text) {
  // The text stops at the first NUL, as in a header field.
  std::string copy(text.substr(0, text.find('\0')));

  unsigned day = 1, year = 0, hour = 0, minute = 0, second = 0;
  char month_word[4] = "";
  std::size_t first = copy.find_first_not_of(" \t");
  int read = 0;
  if (first != std::string::npos && std::isalpha(static_cast<unsigned char>(copy[first]))) {
    // The SEAdog form "Wed 16 Dec 26 13:28": a weekday first, no seconds.
    char weekday[4] = "";
    read = std::sscanf(copy.c_str(), "%3s %2u %3s %2u %2u:%2u", weekday, &day, month_word, &year,
                       &hour, &minute) -
           1;
  } else {
    read = std::sscanf(copy.c_str(), "%2u %3s %2u  %2u:%2u:%2u", &day, month_word, &year, &hour,
                       &minute, &second);
  }
  // Without day, month and year the date is unknown; a guess could make a
  // fresh message look old.
  if (read < 3) return 0;

  int month = 0;
  for (int i = 0; i < 12; ++i) {
    if (EqualNoCase(month_word, MonthNames[i])) {
      month = i;
      break;
    }
  }

  std::tm fields{};
  fields.tm_mday = static_cast<int>(day);
  fields.tm_mon = month;
  fields.tm_year = year < 70 ? static_cast<int>(year) + 100 : static_cast<int>(year);
  fields.tm_hour = static_cast<int>(hour);
  fields.tm_min = static_cast<int>(minute);
  fields.tm_sec = static_cast<int>(second);
  fields.tm_isdst = -1;  // the system decides about daylight saving time
  return std::mktime(&fields);
}
