// Which of several numbered nodelists ("NODELIST.362", "NODELIST.003") is
// the newest. The extension is the day of the year the list was issued,
// so the greatest number is not the newest list in January.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct NumberedNodelist {
  std::string name;
  long long dayNumber = 0;  // the extension
  // year * 10000 + month * 100 + day from the list's first line, when it
  // has the usual ";A Friday, January 3, 2025 -- Day number 003" header.
  std::optional<long> issued;
};

// The issue date of a nodelist's first line as year * 10000 + month * 100
// + day; none when the line carries no such date.
std::optional<long> NodelistIssueDate(std::string_view first_line);

// The newest of the lists (index into lists; none when empty): by the
// issue dates when every list has one, otherwise by the day numbers
// counted across the turn of the year: with the greatest number in the
// last quarter of the year, a number more than half a year below it is a
// day of the new year.
std::optional<std::size_t> NewestNodelist(const std::vector<NumberedNodelist>& lists);
