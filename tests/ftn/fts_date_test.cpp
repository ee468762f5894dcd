#include "ftn/fts_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

namespace {

// Runs each test in a given time zone and restores the previous one.
class ZoneTest : public testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    UseZone("UTC");
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void UseZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

std::time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm fields{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  return timegm(&fields);
}

// A date text and the time it is read as.
struct ParseCase {
  const char* text;
  std::time_t time;
};

TEST_F(ZoneTest, DateText) {
  const struct {
    std::time_t time;
    const char* text;
  } cases[] = {
      {Utc(2000, 1, 1, 0, 0, 0), "01 Jan 00  00:00:00"},
      {Utc(1999, 3, 5, 18, 4, 33), "05 Mar 99  18:04:33"},
      {Utc(2069, 12, 31, 23, 59, 59), "31 Dec 69  23:59:59"},
      {Utc(1970, 1, 1, 0, 0, 0), "01 Jan 70  00:00:00"},
      {Utc(2026, 9, 7, 9, 8, 7), "07 Sep 26  09:08:07"},
  };
  for (const auto& c : cases) EXPECT_EQ(FtsDateText(c.time), c.text);
}

TEST_F(ZoneTest, DateTextIsLocalTime) {
  UseZone("Europe/Berlin");
  EXPECT_EQ(FtsDateText(Utc(2010, 7, 1, 10, 0, 0)), "01 Jul 10  12:00:00");  // summer time
  EXPECT_EQ(FtsDateText(Utc(2010, 1, 1, 11, 0, 0)), "01 Jan 10  12:00:00");
}

TEST_F(ZoneTest, DateTextIsAlwaysNineteenCharacters) {
  const std::time_t times[] = {0,
                               -1,
                               Utc(1899, 5, 6, 1, 2, 3),
                               Utc(2100, 1, 1, 0, 0, 0),
                               -70000000000LL,
                               std::numeric_limits<std::time_t>::max(),
                               std::numeric_limits<std::time_t>::min()};
  for (std::time_t t : times) EXPECT_EQ(FtsDateText(t).size(), kFtsDateLength) << t;
}

TEST_F(ZoneTest, ParseDate) {
  const ParseCase cases[] = {
      {"01 Jan 00  00:00:00", Utc(2000, 1, 1, 0, 0, 0)},
      {"05 Mar 99  18:04:33", Utc(1999, 3, 5, 18, 4, 33)},
      // Years below 70 belong to this century.
      {"31 Dec 69  23:59:59", Utc(2069, 12, 31, 23, 59, 59)},
      {"01 Jan 70  00:00:00", Utc(1970, 1, 1, 0, 0, 0)},
      // Month words ignore case; unknown ones give January.
      {"05 mar 99  18:04:33", Utc(1999, 3, 5, 18, 4, 33)},
      {"05 DEC 99  18:04:33", Utc(1999, 12, 5, 18, 4, 33)},
      {"05 Xyz 99  18:04:33", Utc(1999, 1, 5, 18, 4, 33)},
      // Blanks match any run of white space; numbers need no leading zero.
      {"5 Mar 99 18:04:33", Utc(1999, 3, 5, 18, 4, 33)},
      {"  5   Mar   99    8:4:3", Utc(1999, 3, 5, 8, 4, 3)},
      // Out-of-range fields are normalised by the calendar.
      {"32 Jan 99  00:00:00", Utc(1999, 2, 1, 0, 0, 0)},
      {"29 Feb 99  24:00:60", Utc(1999, 3, 2, 0, 1, 0)},
      // FTS-0001 also allows the SEAdog form "Www DD Mon YY HH:MM".
      {"Wed 16 Dec 26 13:28", Utc(2026, 12, 16, 13, 28, 0)},
      {"Mon  1 Mar 99  8:05", Utc(1999, 3, 1, 8, 5, 0)},
      {"Fri 31 dec 69 23:59", Utc(2069, 12, 31, 23, 59, 0)},
      {"Sun 05 Jan 97", Utc(1997, 1, 5, 0, 0, 0)},
      // One step off "DD Mon YY  HH:MM:SS", read as the general form reads
      // them: the usual form is taken in a shortcut that must agree with it.
      {"05 Mar 99  18:04:33 and more", Utc(1999, 3, 5, 18, 4, 33)},
      {"05\tMar 99  18:04:33", Utc(1999, 3, 5, 18, 4, 33)},
      {"05 Mar 99 \t18:04:33", Utc(1999, 3, 5, 18, 4, 33)},
      {"05 Ma  99  18:04:33", Utc(1999, 1, 5, 18, 4, 33)},
      {"05 Mar 99  18:04:3", Utc(1999, 3, 5, 18, 4, 3)},
      {"05 Mar 99  18.04:33", Utc(1999, 3, 5, 18, 0, 0)},
      {"+5 Mar 99  18:04:33", Utc(1999, 3, 5, 18, 4, 33)},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFtsDate(c.text), c.time) << c.text;
}

TEST_F(ZoneTest, ParseDateIsLocalTime) {
  UseZone("Europe/Berlin");
  EXPECT_EQ(ParseFtsDate("01 Jul 10  12:00:00"), Utc(2010, 7, 1, 10, 0, 0));
  EXPECT_EQ(ParseFtsDate("01 Jan 10  12:00:00"), Utc(2010, 1, 1, 11, 0, 0));
}

TEST_F(ZoneTest, PartialDateGivesDefaultsAndUnreadableDateIsUnknown) {
  // A time of day the text does not supply is 00:00:00; without day, month
  // and year the date is unknown (0).
  const ParseCase cases[] = {
      {"05 Mar 99", Utc(1999, 3, 5, 0, 0, 0)},
      {"05 Mar 99  18", Utc(1999, 3, 5, 18, 0, 0)},
      {"05 Mar 99  18-04-33", Utc(1999, 3, 5, 18, 0, 0)},
      {"", 0},
      {"   ", 0},
      {"garbage", 0},
      {"05 Mar", 0},
      {"05", 0},
      {"Wed", 0},
      {"Wed 16 Dec", 0},
      {"05 Marc 99 18:04:33", 0},
      {"5x Mar 99  18:04:33", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFtsDate(c.text), c.time) << c.text;
}

TEST_F(ZoneTest, ParseDateOfHeaderField) {
  // A 20-byte field without its NUL must not be read past its end, and the
  // bytes after a NUL are not part of the text.
  const char unterminated[kFtsDateFieldSize + 4] = "05 Mar 99  18:04:339999";
  EXPECT_EQ(ParseFtsDate(std::string_view(unterminated, kFtsDateFieldSize)),
            Utc(1999, 3, 5, 18, 4, 33));
  const char with_nul[kFtsDateFieldSize] = "05 Mar 99\0 18:04:33";
  EXPECT_EQ(ParseFtsDate(std::string_view(with_nul, kFtsDateFieldSize)), Utc(1999, 3, 5, 0, 0, 0));
}

TEST_F(ZoneTest, DateTextOfTimesBeforeNineteenHundred) {
  // A year of three or four digits keeps its last two.
  EXPECT_EQ(FtsDateText(Utc(1899, 5, 6, 1, 2, 3)), "06 May 99  01:02:03");
  EXPECT_EQ(FtsDateText(Utc(2100, 1, 1, 0, 0, 0)), "01 Jan 00  00:00:00");
}

TEST_F(ZoneTest, TextAndParseRoundTrip) {
  UseZone("Europe/Berlin");
  for (std::time_t t : {Utc(1999, 3, 5, 18, 4, 33), Utc(2026, 12, 16, 8, 20, 33),
                        Utc(2010, 7, 1, 10, 0, 0), Utc(1970, 1, 2, 0, 0, 0)}) {
    EXPECT_EQ(ParseFtsDate(FtsDateText(t)), t) << FtsDateText(t);
  }
}

}  // namespace
