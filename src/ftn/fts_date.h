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
// passed whole. Besides "DD Mon YY  HH:MM:SS" the SEAdog form "Www DD Mon YY
// HH:MM" is read. Two-digit years below 70 are 20xx, others 19xx; an unknown
// month word is January. A text that gives day, month and year but not the
// time of day gives 00 for what is missing; one that does not even give
// those (empty, unreadable) gives 0: the date is unknown.
std::time_t ParseFtsDate(std::string_view text);
