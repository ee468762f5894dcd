/*
 * These tests check two functions that help pick the newest nodelist. NodelistIssueDate reads the
 * date from a list's first comment line and returns it as a YYYYMMDD number. NewestNodelist
 * returns the index of the newest entry among numbered lists. When every list has an issue date,
 * the dates decide; otherwise the day-number extensions decide, and a January number counts as
 * newer than one near the end of the year.
 */
#include "nodelist/newest_nodelist.h"

#include <gtest/gtest.h>

namespace {

// Two header forms are read: ";A weekday, Month d, yyyy" and ";A FidoNet Nodelist for ...". The
// month name is matched without regard to case. A ";S" line, a data line, an unknown month, day
// 32, a missing comma, a two-digit year and an empty line all give nullopt.
TEST(NodelistIssueDate, ReadsTheDateOfTheUsualFirstLine) {
  const struct {
    const char* line;
    std::optional<long> date;
  } cases[] = {
      {";A Friday, January 3, 2025 -- Day number 003 : 12345", 20250103},
      {";A Sunday, December 28, 2025 -- Day number 362 : 54321", 20251228},
      {";A friday, JANUARY 10, 2025 -- Day number 010 : 1", 20250110},
      {";A FidoNet Nodelist for Friday, January 3, 2025", 20250103},
      {";S Friday, January 3, 2025", std::nullopt},
      {"Zone,2,Europe,Moscow,Sysop,-Unpublished-,300,CM", std::nullopt},
      {";A Friday, Janus 3, 2025", std::nullopt},
      {";A Friday, January 32, 2025", std::nullopt},
      {";A Friday, January 3 2025", std::nullopt},
      {";A Friday, January 3, 25", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(NodelistIssueDate(c.line), c.date) << c.line;
}

// In "summer and january", day 10 does not count as newer than day 200, so index 0 wins. In the
// last case one list has no date, so day numbers decide and 003 after 362 wins.
TEST(NewestNodelist, DayNumbersAcrossTheTurnOfTheYearAndIssueDates) {
  using L = std::vector<NumberedNodelist>;
  const struct {
    const char* what;
    L lists;
    std::size_t newest;
  } cases[] = {
      {"one list", L{{"NODELIST.100", 100, std::nullopt}}, 0},
      {"within a year", L{{"NODELIST.355", 355, std::nullopt}, {"NODELIST.362", 362, std::nullopt}},
       1},
      {"january", L{{"NODELIST.362", 362, std::nullopt}, {"NODELIST.003", 3, std::nullopt}}, 1},
      {"january, three lists",
       L{{"NODELIST.003", 3, std::nullopt},
         {"NODELIST.355", 355, std::nullopt},
         {"NODELIST.010", 10, std::nullopt},
         {"NODELIST.362", 362, std::nullopt}},
       2},
      {"summer and january: the greatest is no year's end",
       L{{"NODELIST.200", 200, std::nullopt}, {"NODELIST.010", 10, std::nullopt}}, 0},
      {"dates decide", L{{"NODELIST.003", 3, 20250103}, {"NODELIST.362", 362, 20251228}}, 1},
      {"dates across the year", L{{"NODELIST.362", 362, 20251228}, {"NODELIST.003", 3, 20260102}},
       1},
      {"a list without date: day numbers",
       L{{"NODELIST.362", 362, 20251228}, {"NODELIST.003", 3, std::nullopt}}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(NewestNodelist(c.lists), c.newest) << c.what;
  // An empty list gives nullopt rather than an index.
  EXPECT_EQ(NewestNodelist({}), std::nullopt);
}

}  // namespace
