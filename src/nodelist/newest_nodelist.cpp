/*
 * Reads the issue date from a nodelist's ";A" header line and picks the newest of several numbered
 * nodelists. It compares those dates when every list has one, and otherwise compares day numbers
 * shifted across the turn of the year.
 */
#include "nodelist/newest_nodelist.h"

#include <cctype>
#include <cstdlib>

#include "run/ascii_case.h"

namespace {

constexpr long long kDaysInYear = 366;
constexpr long long kLastQuarter = 275;  // a day number this far into the year is late
constexpr long long kHalfYear = 183;

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

void SkipSpaces(std::string_view text, std::size_t* at) {
  while (*at < text.size() && text[*at] == ' ') ++*at;
}

// Reads at most six digits so the value cannot overflow; false when no digit is at *at.
bool ReadNumber(std::string_view text, std::size_t* at, long* value) {
  const std::size_t start = *at;
  *value = 0;
  while (*at < text.size() && std::isdigit(static_cast<unsigned char>(text[*at])) &&
         *at - start < 6) {
    *value = *value * 10 + (text[*at] - '0');
    ++*at;
  }
  return *at > start;
}

// A day number in the order of the turn of the year.
long long SortDay(long long number, long long greatest) {
  // Example: with greatest 362 and number 3 the difference is 359, more than 183, so 3 sorts as
  // 369 and beats 362. With greatest 100 nothing is shifted.
  const bool new_year = greatest >= kLastQuarter && greatest <= kDaysInYear &&
                        greatest - number > kHalfYear;
  return new_year ? number + kDaysInYear : number;
}

}  // namespace

std::optional<long> NodelistIssueDate(std::string_view line) {
  // ";A Friday, January 3, 2025 -- Day number 003 : 12345"
  if (line.size() < 3 || line[0] != ';' || line[1] != 'A') return std::nullopt;
  std::size_t at = line.find(',', 2);
  if (at == std::string_view::npos) return std::nullopt;
  ++at;
  SkipSpaces(line, &at);
  long month = 0;
  for (long m = 0; m < 12; ++m) {
    const std::string_view name = kMonths[m];
    // The size test makes sure a character follows the name, so the space after it can be checked.
    if (line.size() - at > name.size() && EqualNoCase(line.substr(at, name.size()), name) &&
        line[at + name.size()] == ' ') {
      month = m + 1;
      at += name.size();
      break;
    }
  }
  if (month == 0) return std::nullopt;
  SkipSpaces(line, &at);
  long day = 0, year = 0;
  if (!ReadNumber(line, &at, &day) || day < 1 || day > 31) return std::nullopt;
  if (at >= line.size() || line[at] != ',') return std::nullopt;
  ++at;
  SkipSpaces(line, &at);
  if (!ReadNumber(line, &at, &year) || year < 1980 || year > 9999) return std::nullopt;
  // "January 3, 2025" gives 2025 * 10000 + 1 * 100 + 3 = 20250103, so the dates order as plain
  // numbers.
  return year * 10000 + month * 100 + day;
}

std::optional<std::size_t> NewestNodelist(const std::vector<NumberedNodelist>& lists) {
  if (lists.empty()) return std::nullopt;
  bool all_dated = true;
  long long greatest = 0;
  for (const NumberedNodelist& list : lists) {
    // A single list without a date sends every list to the day-number order, so dates and day
    // numbers are never compared with each other.
    all_dated = all_dated && list.issued.has_value();
    if (list.dayNumber > greatest) greatest = list.dayNumber;
  }
  auto key = [&](const NumberedNodelist& list) {
    return all_dated ? static_cast<long long>(*list.issued) : SortDay(list.dayNumber, greatest);
  };
  std::size_t best = 0;
  for (std::size_t i = 1; i < lists.size(); ++i) {
    const long long k = key(lists[i]), b = key(lists[best]);
    // Equal keys go to the greater day number; a full tie keeps the earlier list.
    if (k > b || (k == b && lists[i].dayNumber > lists[best].dayNumber)) best = i;
  }
  return best;
}
