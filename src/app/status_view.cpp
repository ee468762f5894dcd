/*
 * Reports what waits in the outbound per link, as text or as JSON, and decides whether the
 * outbound counts as stuck. ShowOutboundStatus collects an OutboundStatus once, takes the time
 * once and converts the configured age from hours into seconds. Both report writers then read the
 * same status with the same now and max_age, so their ages, stuck marks and totals agree.
 * LinkStuck is the single test behind the per-link mark, the totals from Sum and OutboundStuck,
 * and the exit status carries OutboundStuck's verdict.
 */
#include "app/status_view.h"

#include <cstdio>
#include <set>

#include "outbound/flavour.h"
#include "outbound/outbound_settings.h"
#include "outbound/outbound_status.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/settings.h"
#include "run/text_escape.h"

namespace {

// The flavour of an outbound file by the first letter of its extension.
const char* LetterFlavourName(char letter) {
  // Only c, d and h are told apart; any other letter counts as normal.
  switch (letter) {
    case 'c':
      return FlavourName(FlavourCrash);
    case 'd':
      return FlavourName(FlavourDirect);
    case 'h':
      return FlavourName(FlavourHold);
    default:
      return FlavourName(FlavourNormal);
  }
}

std::string Name(const std::string& path) {
  std::string name;
  NamePart(path, &name);
  return name;
}

// Seconds from then to now. The result is 0 when then is 0 or lies in the future, so a clock that
// went back never gives a negative age.
long Age(std::time_t now, std::time_t then) {
  return then == 0 || now < then ? 0 : static_cast<long>(now - then);
}

// A link is stuck when anything has waited longer than max_age, when its flag is stale, or when a
// flag other than Gone has been held longer than max_age. A link with nothing waiting and a Gone
// flag is never stuck.
bool LinkStuck(const LinkStatus& link, std::time_t now, long max_age) {
  const std::time_t oldest = link.OldestWaiting();
  if (oldest != 0 && Age(now, oldest) > max_age) return true;
  if (link.flag == FlagOwner::Stale) return true;
  return link.flag != FlagOwner::Gone && Age(now, link.flagChanged) > max_age;
}

// The flavours of the link's packets and flow files, in a fixed order.
std::vector<std::string> Flavours(const LinkStatus& link) {
  // The set drops repeats. The fixed list then orders the names crash, direct, normal, hold, and
  // any name outside that list is left out.
  std::set<std::string> seen;
  for (const WaitingPacket& packet : link.packets) seen.insert(LetterFlavourName(packet.flavour));
  for (const WaitingFlow& flow : link.flows) seen.insert(LetterFlavourName(flow.flavour));
  std::vector<std::string> out;
  for (const char* name : {"crash", "direct", "normal", "hold"})
    if (seen.count(name)) out.emplace_back(name);
  return out;
}

// The singular is used only for exactly 1, so 0 takes the plural.
std::string Plural(long long n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Totals over all links, shared by the text's last line and the JSON totals.
struct Totals {
  int links = 0, packets = 0, messages = 0, files = 0, missing = 0, nulls = 0, temporaries = 0;
  int foreign = 0, live = 0, stale = 0, stuck = 0;
  long long bytes = 0;
};

Totals Sum(const OutboundStatus& status, std::time_t now, long max_age) {
  Totals t;
  for (const LinkStatus& link : status.links) {
    ++t.links;
    t.packets += static_cast<int>(link.packets.size());
    t.messages += link.Messages();
    t.bytes += link.PacketBytes();
    t.files += link.WaitingFiles();
    t.missing += link.MissingFiles();
    t.nulls += link.NullPackets();
    t.temporaries += static_cast<int>(link.temporaries.size());
    // Each comparison adds 1 when true and 0 when false.
    t.foreign += link.flag == FlagOwner::Foreign;
    t.live += link.flag == FlagOwner::Live;
    t.stale += link.flag == FlagOwner::Stale;
    t.stuck += LinkStuck(link, now, max_age);
  }
  return t;
}

}  // namespace

// Whole units only, rounded down: 90061 seconds give "1d 01h", 3700 give "1h 01m", 125 give "2m"
// and 59 give "59s".
std::string AgeText(long seconds) {
  char buf[32];
  if (seconds >= 86400)
    std::snprintf(buf, sizeof buf, "%ldd %02ldh", seconds / 86400, seconds % 86400 / 3600);
  else if (seconds >= 3600)
    std::snprintf(buf, sizeof buf, "%ldh %02ldm", seconds / 3600, seconds % 3600 / 60);
  else if (seconds >= 60)
    std::snprintf(buf, sizeof buf, "%ldm", seconds / 60);
  else
    std::snprintf(buf, sizeof buf, "%lds", seconds);
  return buf;
}

bool OutboundStuck(const OutboundStatus& status, std::time_t now, long max_age) {
  // Any unreadable outbound directory makes the outbound stuck before any link is checked, since
  // what it holds is unknown.
  if (!status.unreadable.empty()) return true;
  for (const LinkStatus& link : status.links)
    if (LinkStuck(link, now, max_age)) return true;
  return false;
}

// One block per link lists its packets, its flow files with each listed file, its flag and any
// left-over temporaries, then a summary line. The report ends with the totals of all links.
std::string OutboundStatusText(const OutboundStatus& status, std::time_t now, long max_age) {
  std::string out = "Outbound '" + ScreenText(OutboundDirectory()) + "', stuck after " +
                    AgeText(max_age) + "\n";
  for (const std::string& dir : status.unreadable)
    out += "Unable to read directory '" + ScreenText(dir) + "'\n";
  for (const LinkStatus& link : status.links) {
    out += "\n" + link.address.Text() + "  " + ScreenText(link.base) + "\n";
    for (const WaitingPacket& p : link.packets) {
      out += "  packet " + ScreenText(Name(p.path)) + "  " + LetterFlavourName(p.flavour) + ", ";
      // A packet of 0 bytes is shown as a null packet, and its message count is left out.
      if (p.bytes == 0)
        out += "null packet";
      else
        out += Plural(p.messages, "message", "messages") + ", " + Plural(p.bytes, "byte", "bytes");
      if (p.damaged) out += ", damaged";
      out += ", " + AgeText(Age(now, p.changed)) + " old\n";
    }
    for (const WaitingFlow& f : link.flows) {
      // A flow file with no lines is shown as a poll.
      out += "  flow   " + ScreenText(Name(f.path)) + "  " + LetterFlavourName(f.flavour) + ", " +
             (f.lines.empty() ? std::string("poll") : Plural(static_cast<long long>(f.lines.size()), "line", "lines")) +
             ", " + AgeText(Age(now, f.changed)) + " old\n";
      for (const FlowLine& line : f.lines) {
        out += "         " + (line.prefix ? std::string(1, line.prefix) : std::string()) +
               ScreenText(line.file) + "  ";
        // A line with the ~ prefix is shown as sent whether or not the file still exists.
        // Otherwise, a file that does not exist is shown as MISSING.
        if (line.prefix == '~')
          out += "sent";
        else if (line.exists)
          out += Plural(line.bytes, "byte", "bytes");
        else
          out += "MISSING";
        out += "\n";
      }
    }
    // A Gone flag prints no line, and a foreign flag prints no process number.
    if (link.flag != FlagOwner::Gone) {
      out += "  flag   " + ScreenText(Name(link.flagPath)) + "  " + FlagOwnerText(link.flag);
      if (link.flag != FlagOwner::Foreign) out += ", process " + std::to_string(link.flagPid);
      out += ", " + AgeText(Age(now, link.flagChanged)) + " old\n";
    }
    for (const std::string& temp : link.temporaries)
      out += "  temp   " + ScreenText(Name(temp)) + "  left behind\n";
    out += "  => " + Plural(link.Messages(), "message", "messages") + ", " +
           Plural(link.PacketBytes(), "byte", "bytes") + ", " +
           Plural(link.WaitingFiles(), "file", "files");
    if (link.MissingFiles() > 0) out += " (" + std::to_string(link.MissingFiles()) + " missing)";
    const std::time_t oldest = link.OldestWaiting();
    if (oldest != 0) out += "; oldest " + AgeText(Age(now, oldest));
    if (LinkStuck(link, now, max_age)) out += "; STUCK";
    out += "\n";
  }
  // Sum walks the links again with the same now and max_age, so its stuck count matches the STUCK
  // marks above.
  const Totals t = Sum(status, now, max_age);
  out += "\nTotal: " + Plural(t.links, "link", "links") + ", " +
         Plural(t.packets, "packet", "packets") + ", " + Plural(t.messages, "message", "messages") +
         ", " + Plural(t.bytes, "byte", "bytes") + ", " + Plural(t.files, "file", "files") + " (" +
         std::to_string(t.missing) + " missing), " + Plural(t.nulls, "null packet", "null packets") +
         ", " + Plural(t.temporaries, "temporary file", "temporary files") + "; flags: " +
         std::to_string(t.foreign) + " foreign, " + std::to_string(t.live) + " live, " +
         std::to_string(t.stale) + " stale; " + Plural(t.stuck, "link", "links") + " stuck\n";
  return out;
}

namespace {

std::string Number(long long n) {
  return std::to_string(n);
}

std::string Bool(bool b) {
  return b ? "true" : "false";
}

// Builds one JSON object per link with its keys in a fixed order. Paths, names and the base pass
// through JsonString, while flavour and holder names are placed between plain quotes.
std::string LinkJson(const LinkStatus& link, std::time_t now, long max_age) {
  std::string j = "{\"address\":" + JsonString(link.address.Text()) +
                  ",\"base\":" + JsonString(link.base) + ",\"packets\":[";
  bool first = true;
  for (const WaitingPacket& p : link.packets) {
    // A comma goes before every element but the first; the same pattern repeats for each array
    // below.
    if (!first) j += ",";
    first = false;
    j += "{\"file\":" + JsonString(p.path) + ",\"flavour\":\"" + LetterFlavourName(p.flavour) +
         "\",\"messages\":" + Number(p.messages) + ",\"bytes\":" + Number(p.bytes) +
         ",\"null\":" + Bool(p.bytes == 0) + ",\"damaged\":" + Bool(p.damaged) +
         ",\"age\":" + Number(Age(now, p.changed)) + "}";
  }
  j += "],\"flows\":[";
  first = true;
  for (const WaitingFlow& f : link.flows) {
    if (!first) j += ",";
    first = false;
    j += "{\"file\":" + JsonString(f.path) + ",\"flavour\":\"" + LetterFlavourName(f.flavour) +
         "\",\"age\":" + Number(Age(now, f.changed)) + ",\"lines\":[";
    bool first_line = true;
    for (const FlowLine& line : f.lines) {
      if (!first_line) j += ",";
      first_line = false;
      j += "{\"prefix\":" + JsonString(line.prefix ? std::string(1, line.prefix) : std::string()) +
           ",\"file\":" + JsonString(line.file) + ",\"exists\":" + Bool(line.exists) +
           ",\"bytes\":" + Number(line.bytes) + ",\"sent\":" + Bool(line.prefix == '~') + "}";
    }
    j += "]}";
  }
  j += "],\"flavours\":[";
  first = true;
  for (const std::string& name : Flavours(link)) {
    if (!first) j += ",";
    first = false;
    j += "\"" + name + "\"";
  }
  j += "],\"flag\":";
  // flag is null for a Gone flag. The pid key is present only when the holder is not foreign.
  if (link.flag == FlagOwner::Gone) {
    j += "null";
  } else {
    j += "{\"holder\":\"" + std::string(FlagOwnerText(link.flag)) +
         "\",\"file\":" + JsonString(link.flagPath) +
         ",\"age\":" + Number(Age(now, link.flagChanged));
    if (link.flag != FlagOwner::Foreign) j += ",\"pid\":" + Number(link.flagPid);
    j += "}";
  }
  j += ",\"temporaries\":[";
  first = true;
  for (const std::string& temp : link.temporaries) {
    if (!first) j += ",";
    first = false;
    j += JsonString(temp);
  }
  const std::time_t oldest = link.OldestWaiting();
  j += "],\"messages\":" + Number(link.Messages()) + ",\"bytes\":" + Number(link.PacketBytes()) +
       ",\"files\":" + Number(link.WaitingFiles()) +
       ",\"missing_files\":" + Number(link.MissingFiles()) +
       ",\"null_packets\":" + Number(link.NullPackets()) +
       ",\"oldest_age\":" + (oldest == 0 ? std::string("null") : Number(Age(now, oldest))) +
       ",\"stuck\":" + Bool(LinkStuck(link, now, max_age)) + "}";
  return j;
}

}  // namespace

// The top-level object holds the outbound directory, the time and max_age used, the unreadable
// directories, one line per link, the totals, and the overall verdict from OutboundStuck.
std::string OutboundStatusJson(const OutboundStatus& status, std::time_t now, long max_age) {
  std::string j = "{\"outbound\":" + JsonString(OutboundDirectory()) + ",\"time\":" +
                  Number(now) + ",\"max_age\":" + Number(max_age) + ",\"unreadable\":[";
  bool first = true;
  for (const std::string& dir : status.unreadable) {
    if (!first) j += ",";
    first = false;
    j += JsonString(dir);
  }
  j += "],\"links\":[";
  first = true;
  for (const LinkStatus& link : status.links) {
    // Each link starts on its own line of the output.
    j += first ? "\n" : ",\n";
    first = false;
    j += LinkJson(link, now, max_age);
  }
  const Totals t = Sum(status, now, max_age);
  j += "],\n\"totals\":{\"links\":" + Number(t.links) + ",\"packets\":" + Number(t.packets) +
       ",\"messages\":" + Number(t.messages) + ",\"bytes\":" + Number(t.bytes) +
       ",\"files\":" + Number(t.files) + ",\"missing_files\":" + Number(t.missing) +
       ",\"null_packets\":" + Number(t.nulls) + ",\"temporaries\":" + Number(t.temporaries) +
       ",\"foreign_flags\":" + Number(t.foreign) + ",\"live_flags\":" + Number(t.live) +
       ",\"stale_flags\":" + Number(t.stale) + ",\"stuck_links\":" + Number(t.stuck) +
       "},\"stuck\":" + Bool(OutboundStuck(status, now, max_age)) + "}\n";
  return j;
}

// Returns 255 when no outbound directory is set, 1 when OutboundStuck holds, and 0 otherwise. json
// chooses between the JSON and the text report.
int ShowOutboundStatus(bool json) {
  if (!HasOutbound()) {
    Log.Start(100) << "Outbound directory not specified." << '\n';
    return 255;
  }
  const std::time_t now = std::time(nullptr);
  // MaxOutboundAge is in hours: a setting of 48 gives 172800 seconds.
  const long max_age = static_cast<long>(Cfg.MaxOutboundAge) * 3600;
  const OutboundStatus status = CollectOutboundStatus();
  const std::string text =
      json ? OutboundStatusJson(status, now, max_age) : OutboundStatusText(status, now, max_age);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return OutboundStuck(status, now, max_age) ? 1 : 0;
}
