// The date text of FTN message headers: "DD Mon YY  HH:MM:SS" in local time,
// 19 characters (a 20-byte field with the NUL).
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

// Length of the date text without its NUL; header fields are one byte more.
inline constexpr std::size_t kFtsDateLength = 19;
inline constexpr std::size_t kFtsDateFieldSize = 20;

// English month abbreviations, index 0 = January.
extern const char* const MonthNames[12];

// The date text of t in local time, always exactly 19 characters.
std::string FtsDateText(std::time_t t);

// The calendar time of a date text read as local time. The text ends at the
// first NUL or at the end of the view, so a fixed 20-byte header field can be
// passed whole. Two-digit years below 70 are 20xx, others 19xx; an unknown
// month word is January. Fields the text does not supply keep the defaults
// day 1, January, year 00 (2000), 00:00:00; so an empty or unreadable text
// gives 1 January 2000 00:00:00 local time.
std::time_t ParseFtsDate(std::string_view text);
