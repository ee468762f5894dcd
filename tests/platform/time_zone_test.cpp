/*
 * Checks SettleTimeZone: with TZ unset it points TZ at the system zone file and leaves local
 * offsets as they were, while any TZ already set, even an empty one, stays as it is. The fixture
 * saves TZ in SetUp and restores it in TearDown, then calls tzset, so later tests see the zone
 * they started with.
 */
#include "platform/time_zone.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Keeps the test process's TZ as it found it.
class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // Returns the local offset east of UTC in seconds at t, read from localtime_r's tm_gmtoff.
  static long OffsetAt(std::time_t t) {
    std::tm fields{};
    localtime_r(&t, &fields);
    return fields.tm_gmtoff;
  }

 private:
  std::optional<std::string> saved_;
};

TEST_F(TimeZoneTest, UnsetZoneIsNamedAsTheSystemZoneItWas) {
  struct stat st;
  // Skipped where the system has no zone file to point TZ at.
  if (stat("/etc/localtime", &st) != 0) GTEST_SKIP() << "no /etc/localtime here";
  unsetenv("TZ");
  tzset();
  // Two instants about half a year apart, so that a zone with summer time is compared in both of
  // its offsets.
  const std::time_t winter = 1767225600, summer = 1782864000;  // 2026-01-01, 2026-07-01
  const long before[] = {OffsetAt(winter), OffsetAt(summer)};
  platform::SettleTimeZone();
  ASSERT_NE(std::getenv("TZ"), nullptr);
  EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
  EXPECT_EQ(OffsetAt(winter), before[0]);
  EXPECT_EQ(OffsetAt(summer), before[1]);
}

TEST_F(TimeZoneTest, AZoneThatIsSetStaysAsItIs) {
  // The empty string counts as set as well.
  for (const char* zone : {"Europe/Berlin", "UTC", ""}) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    platform::SettleTimeZone();
    EXPECT_STREQ(std::getenv("TZ"), zone);
  }
  setenv("TZ", "Europe/Berlin", 1);
  platform::SettleTimeZone();
  EXPECT_EQ(OffsetAt(1782864000), 2 * 3600);  // the setting is in force: summer time
}

}  // namespace
