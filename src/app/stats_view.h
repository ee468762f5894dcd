// "-S DAYS" and "-S DAYS --html FILE": the traffic of the statistics file
// per link and day, as a table on the screen or as a static page with a
// chart per link (inline SVG, no script, nothing fetched from elsewhere).
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "outbound/traffic_stats.h"

struct DayTraffic {
  long long outMessages = 0, outBytes = 0, inMessages = 0, inBytes = 0;
};

// Per link (address text), per local day ("2026-12-16"), the traffic of the
// days from first_day to the day of now.
struct TrafficTable {
  std::vector<std::string> days;  // every day of the period, oldest first
  std::map<std::string, std::map<std::string, DayTraffic>> links;
};

TrafficTable BuildTrafficTable(const std::vector<TrafficRecord>& records, std::time_t now,
                               int days);
std::string TrafficTableText(const TrafficTable& table);
std::string TrafficPage(const TrafficTable& table, std::time_t now);

// The exit status: 0, or 255 after an error (a bad number of days, a page
// that cannot be written).
int ShowStatistics(const std::string& days, const std::optional<std::string>& html_file);
