/*
 * Turns the statistics file's records into per-link, per-day traffic and shows it as a fixed-width
 * table or as a self-contained HTML page. ShowStatistics checks the number of days, reads the
 * records and passes them with the current time to BuildTrafficTable. That table feeds
 * TrafficTableText for the screen, or TrafficPage, which draws one Chart per link. The table's day
 * list covers the whole period, while each link's map holds only the days it had traffic, so the
 * chart draws zero bars for the gaps.
 */
#include "app/stats_view.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/file_system.h"
#include "platform/text_file.h"
#include "platform/whole_file.h"
#include "run/log_stream.h"
#include "run/text_escape.h"
#include "run/version.h"

namespace {

// Local date of t as YYYY-MM-DD. These strings sort in time order, so the std::map keys of a link
// list its days oldest first.
std::string DayOf(std::time_t t) {
  std::tm local{};
  localtime_r(&t, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

// The local midnight that begins the day of t, moved by delta days (a day
// of 23 or 25 hours is still one day).
std::time_t DayStart(std::time_t t, int delta) {
  std::tm local{};
  localtime_r(&t, &local);
  // mktime normalises a day of the month that is out of range, so a delta of -6 on the 3rd lands
  // in the previous month.
  local.tm_mday += delta;
  local.tm_hour = local.tm_min = local.tm_sec = 0;
  // Lets mktime work out daylight saving for the new date instead of reusing that of t, so the
  // result is midnight even when the shift crosses a clock change.
  local.tm_isdst = -1;
  return std::mktime(&local);
}

// Pads on the left when right is set. Text that is already as long as width or longer is returned
// whole, so a long link name shifts the rest of its row instead of being cut.
std::string Pad(const std::string& text, std::size_t width, bool right) {
  if (text.size() >= width) return text;
  const std::string fill(width - text.size(), ' ');
  return right ? fill + text : text + fill;
}

std::string Row(const std::string& link, const std::string& day, const DayTraffic& t) {
  return Pad(link, 20, false) + Pad(day, 12, false) + Pad(std::to_string(t.outMessages), 9, true) +
         Pad(std::to_string(t.outBytes), 12, true) + Pad(std::to_string(t.inMessages), 9, true) +
         Pad(std::to_string(t.inBytes), 12, true) + "\n";
}

void Add(DayTraffic& sum, const DayTraffic& t) {
  sum.outMessages += t.outMessages;
  sum.outBytes += t.outBytes;
  sum.inMessages += t.inMessages;
  sum.inBytes += t.inBytes;
}

DayTraffic LinkTotal(const std::map<std::string, DayTraffic>& days) {
  DayTraffic sum;
  for (const auto& [day, t] : days) Add(sum, t);
  return sum;
}

std::string Cell(long long n) {
  return "<td>" + std::to_string(n) + "</td>";
}

// One bar chart: per day the messages out (and in) of the link.
std::string Chart(const TrafficTable& table, const std::map<std::string, DayTraffic>& days) {
  const int n = static_cast<int>(table.days.size());
  // Pixels per day, aiming at about 720 for the whole chart. For example, 7 days give 720/7 = 102,
  // clamped to 48; 30 days give 24; 365 days give 1, raised to 6.
  const int group = std::clamp(720 / std::max(n, 1), 6, 48);
  const int left = 40, top = 20, plot = 120;
  const int width = left + n * group + 10;
  const int height = top + plot + 30;
  // Starts at 1, so the height division never divides by zero. Every bar is scaled to the largest
  // count of this link, in or out.
  long long most = 1;
  for (const auto& [day, t] : days) most = std::max({most, t.outMessages, t.inMessages});
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"chart\" width=\"" +
                    std::to_string(width) + "\" height=\"" + std::to_string(height) +
                    "\" role=\"img\">";
  svg += "<line x1=\"" + std::to_string(left) + "\" y1=\"" + std::to_string(top + plot) +
         "\" x2=\"" + std::to_string(width - 5) + "\" y2=\"" + std::to_string(top + plot) +
         "\" class=\"axis\"/>";
  svg += "<text x=\"2\" y=\"" + std::to_string(top + 4) + "\" class=\"scale\">" +
         std::to_string(most) + "</text>";
  for (int i = 0; i < n; ++i) {
    const std::string& day = table.days[static_cast<std::size_t>(i)];
    const auto it = days.find(day);
    const DayTraffic t = it == days.end() ? DayTraffic{} : it->second;
    const int x = left + i * group;
    // Two bars of this width sit side by side in each day's slot. With group 24, each bar is 11
    // pixels wide: out at x+1 and in at x+12.
    const int bar = std::max(group / 2 - 1, 2);
    auto rect = [&](int at, long long value, const char* kind) {
      // Height in proportion to the largest count: with most 50 and plot 120, a value of 25 gives
      // 60.
      const int h = static_cast<int>(value * plot / most);
      std::string r = "<rect class=\"" + std::string(kind) + "\" x=\"" + std::to_string(at) +
                      "\" y=\"" + std::to_string(top + plot - h) + "\" width=\"" +
                      std::to_string(bar) + "\" height=\"" + std::to_string(h) + "\"><title>" +
                      day + ": " + std::to_string(value) + " " + kind + "</title></rect>";
      // Counts are printed above the bars only for nonzero values in slots at least 20 pixels
      // wide; otherwise the count shows only in the title.
      if (value > 0 && group >= 20)
        r += "<text class=\"n " + std::string(kind) + "-n\" data-day=\"" + day + "\" x=\"" +
             std::to_string(at) + "\" y=\"" + std::to_string(top + plot - h - 3) + "\">" +
             std::to_string(value) + "</text>";
      return r;
    };
    svg += "<g class=\"day\" data-day=\"" + day + "\">";
    svg += rect(x + 1, t.outMessages, "out");
    svg += rect(x + 1 + bar, t.inMessages, "in");
    // Date labels are MM-DD, since substr(5) cuts off the year. Every day is labelled when slots
    // are 40 or more pixels wide, else every (40 / group)-th day: group 24 labels each day, group
    // 6 every sixth day.
    if (group >= 40 || i % std::max(1, 40 / group) == 0)
      svg += "<text class=\"date\" x=\"" + std::to_string(x) + "\" y=\"" +
             std::to_string(top + plot + 14) + "\">" + day.substr(5) + "</text>";
    svg += "</g>";
  }
  svg += "</svg>";
  return svg;
}

}  // namespace

// First lists the days, oldest first, from days-1 days before the day of now up to that day. Then
// it adds each record from the midnight that starts the period up to now. A record counts as out
// traffic to its via link and as in traffic from its in link, with "-" meaning none, so one record
// can count, with its bytes, for two links.
TrafficTable BuildTrafficTable(const std::vector<TrafficRecord>& records, std::time_t now,
                               int days) {
  TrafficTable table;
  const std::time_t first = DayStart(now, -(days - 1));
  for (int i = 0; i < days; ++i) table.days.push_back(DayOf(DayStart(now, i - (days - 1))));
  for (const TrafficRecord& r : records) {
    if (r.time < first || r.time > now) continue;
    const std::string day = DayOf(r.time);
    if (r.via != "-") {
      DayTraffic& t = table.links[r.via][day];
      ++t.outMessages;
      t.outBytes += r.bytes;
    }
    if (r.in != "-") {
      DayTraffic& t = table.links[r.in][day];
      ++t.inMessages;
      t.inBytes += r.bytes;
    }
  }
  return table;
}

// Needs a table with at least one day for front and back; ShowStatistics only builds tables of 1
// or more days.
std::string TrafficTableText(const TrafficTable& table) {
  std::string out = "Traffic from " + table.days.front() + " to " + table.days.back() + "\n\n";
  out += Pad("Link", 20, false) + Pad("Day", 12, false) + Pad("Out msgs", 9, true) +
         Pad("Out bytes", 12, true) + Pad("In msgs", 9, true) + Pad("In bytes", 12, true) + "\n";
  DayTraffic all;
  for (const auto& [link, days] : table.links) {
    // Only days with traffic get a row, followed by a total row per link. The last row sums all
    // links and appears even when there is no traffic.
    for (const auto& [day, t] : days) out += Row(ScreenText(link), day, t);
    const DayTraffic sum = LinkTotal(days);
    out += Row("", "total", sum);
    Add(all, sum);
  }
  if (table.links.empty()) out += "No traffic.\n";
  out += Row("All links", "", all);
  return out;
}

std::string TrafficPage(const TrafficTable& table, std::time_t now) {
  const std::string period = table.days.front() + " to " + table.days.back();
  // The security policy lets the page fetch nothing and run no script; it allows only its own
  // inline style. Link names and the version pass through HtmlText, while the day strings come
  // from strftime.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n"
      "<title>Netmail traffic " +
      period +
      "</title>\n<style>\n"
      "body{font-family:sans-serif;margin:1em 2em}table{border-collapse:collapse}\n"
      "th,td{border:1px solid #999;padding:2px 8px}td{text-align:right}td.link,td.day{text-align:left}\n"
      ".out{fill:#2b6cb0}.in{fill:#38a169}.axis{stroke:#333}text{font-size:10px;fill:#333}\n"
      "</style>\n</head>\n<body>\n<h1>Netmail traffic</h1>\n<p>From " +
      period + ", made " + HtmlText(DayOf(now)) + " by Velkor " + HtmlText(kVelkorVersion) +
      ". Blue: messages out to the link; green: messages in from it.</p>\n";
  page +=
      "<table id=\"traffic\">\n<thead><tr><th>Link</th><th>Day</th><th>Out msgs</th>"
      "<th>Out bytes</th><th>In msgs</th><th>In bytes</th></tr></thead>\n<tbody>\n";
  for (const auto& [link, days] : table.links) {
    for (const auto& [day, t] : days)
      page += "<tr><td class=\"link\">" + HtmlText(link) + "</td><td class=\"day\">" + day +
              "</td>" + Cell(t.outMessages) + Cell(t.outBytes) + Cell(t.inMessages) +
              Cell(t.inBytes) + "</tr>\n";
  }
  page += "</tbody>\n</table>\n";
  // After the table comes one section per link with its totals and chart, in the same address
  // order as the rows.
  for (const auto& [link, days] : table.links) {
    const DayTraffic sum = LinkTotal(days);
    page += "<section class=\"link\">\n<h2>" + HtmlText(link) + "</h2>\n<p>" +
            std::to_string(sum.outMessages) + " messages (" + std::to_string(sum.outBytes) +
            " bytes) out, " + std::to_string(sum.inMessages) + " messages (" +
            std::to_string(sum.inBytes) + " bytes) in.</p>\n" + Chart(table, days) +
            "\n</section>\n";
  }
  if (table.links.empty()) page += "<p>No traffic.</p>\n";
  page += "</body>\n</html>\n";
  return page;
}

int ShowStatistics(const std::string& days_text, const std::optional<std::string>& html_file) {
  char* end = nullptr;
  const long days = std::strtol(days_text.c_str(), &end, 10);
  // days_text must be a whole decimal number from 1 to 3660. An empty text, trailing characters or
  // a value out of range is logged and gives 255.
  if (days_text.empty() || *end != '\0' || days < 1 || days > 3660) {
    Log.Start(100) << "Invalid number of days '" << days_text << "' (1 to 3660)." << '\n';
    return 255;
  }
  // now is taken once, so the table's period and the page's date agree.
  const std::time_t now = std::time(nullptr);
  const TrafficTable table = BuildTrafficTable(ReadTrafficRecords(), now, static_cast<int>(days));
  if (!html_file) {
    const std::string text = TrafficTableText(table);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  // Written whole under a temporary name, so that a web server never serves
  // half a page.
  const std::string page = TrafficPage(table, now);
  if (!platform::ReplaceWholeFile(*html_file, *html_file + ".tmp", {page},
                                  platform::Flush::Later)) {
    Log.Start(100) << "Unable to write file '" << *html_file << "'" << '\n';
    return 255;
  }
  std::printf("Traffic page '%s' written.\n", html_file->c_str());
  return 0;
}
