#include "ftn/fts_date.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "run/ascii_case.h"

const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

int TwoDigits(const char* p) {
  return (p[0] - '0') * 10 + (p[1] - '0');
}

void PutTwoDigits(char* p, int value) {
  p[0] = static_cast<char>('0' + value / 10);
  p[1] = static_cast<char>('0' + value % 10);
}

// The date text in its usual form, "DD Mon YY  HH:MM:SS", with every number
// of two digits and a month word of three characters (no white space):
// read here directly, as the general reading below would read it.
bool ParseUsualForm(std::string_view text, unsigned* day, char month_word[4], unsigned* year,
                    unsigned* hour, unsigned* minute, unsigned* second) {
  if (text.size() < kFtsDateLength) return false;
  const char* t = text.data();
  for (int at : {0, 1, 7, 8, 11, 12, 14, 15, 17, 18})
    if (!IsDigit(t[at])) return false;
  for (int at : {3, 4, 5})
    if (t[at] == '\0' || std::isspace(static_cast<unsigned char>(t[at]))) return false;
  if (t[2] != ' ' || t[6] != ' ' || t[9] != ' ' || t[10] != ' ' || t[13] != ':' || t[16] != ':')
    return false;
  *day = static_cast<unsigned>(TwoDigits(t));
  std::memcpy(month_word, t + 3, 3);
  month_word[3] = '\0';
  *year = static_cast<unsigned>(TwoDigits(t + 7));
  *hour = static_cast<unsigned>(TwoDigits(t + 11));
  *minute = static_cast<unsigned>(TwoDigits(t + 14));
  *second = static_cast<unsigned>(TwoDigits(t + 17));
  return true;
}

}  // namespace

std::string FtsDateText(std::time_t t) {
  std::tm fields{};
  // A time the platform cannot break down prints as "00 Jan 00  00:00:00".
  if (localtime_r(&t, &fields) == nullptr) fields = std::tm{};
  int year = (fields.tm_year + 1900) % 100;
  if (year < 0) year += 100;
  int month = (fields.tm_mon >= 0 && fields.tm_mon < 12) ? fields.tm_mon : 0;
  const int numbers[] = {fields.tm_mday, year, fields.tm_hour, fields.tm_min, fields.tm_sec};
  bool two_digits = true;
  for (int n : numbers) two_digits = two_digits && n >= 0 && n <= 99;
  if (two_digits) {
    // Formatted by hand: this runs for every message written.
    char text[kFtsDateLength];
    std::memcpy(text, "00 Mon 00  00:00:00", kFtsDateLength);
    PutTwoDigits(text, fields.tm_mday);
    std::memcpy(text + 3, MonthNames[month], 3);
    PutTwoDigits(text + 7, year);
    PutTwoDigits(text + 11, fields.tm_hour);
    PutTwoDigits(text + 14, fields.tm_min);
    PutTwoDigits(text + 17, fields.tm_sec);
    return std::string(text, kFtsDateLength);
  }
  char text[kFtsDateFieldSize];
  std::snprintf(text, sizeof text, "%02u %3.3s %02u  %02u:%02u:%02u",
                static_cast<unsigned>(fields.tm_mday), MonthNames[month],
                static_cast<unsigned>(year), static_cast<unsigned>(fields.tm_hour),
                static_cast<unsigned>(fields.tm_min), static_cast<unsigned>(fields.tm_sec));
  return std::string(text, strnlen(text, kFtsDateLength));
}

std::time_t ParseFtsDate(std::string_view text) {
  // The text stops at the first NUL, as in a header field.
  text = text.substr(0, text.find('\0'));

  unsigned day = 1, year = 0, hour = 0, minute = 0, second = 0;
  char month_word[4] = "";
  int read = 0;
  if (ParseUsualForm(text, &day, month_word, &year, &hour, &minute, &second)) {
    read = 6;
  } else {
    const std::string copy(text);
    const std::size_t first = copy.find_first_not_of(" \t");
    if (first != std::string::npos && std::isalpha(static_cast<unsigned char>(copy[first]))) {
      // The SEAdog form "Wed 16 Dec 26 13:28": a weekday first, no seconds.
      char weekday[4] = "";
      read = std::sscanf(copy.c_str(), "%3s %2u %3s %2u %2u:%2u", weekday, &day, month_word,
                         &year, &hour, &minute) -
             1;
    } else {
      read = std::sscanf(copy.c_str(), "%2u %3s %2u  %2u:%2u:%2u", &day, month_word, &year, &hour,
                         &minute, &second);
    }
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
