/*
 * Keeps the statistics file: RecordTraffic builds a TrafficRecord for each routed message, turns
 * it into a tab-separated line with TrafficLine and appends it, and ReadTrafficRecords reads the
 * rotated and current files back through ParseTrafficLine. The stream stays open in a
 * function-local static between records; it is dropped when the outbound run layer ends, when the
 * path changes, before a rotation and after a failed write, so the next record opens the file
 * again by name.
 */
#include "outbound/traffic_stats.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "ftn/own_address.h"
#include "message/cmsg.h"
#include "message/control_lines.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "platform/text_file.h"
#include "platform/whole_file.h"
#include "run/ascii_case.h"
#include "run/log_stream.h"
#include "run/run_mode.h"
#include "run/run_state.h"
#include "run/settings.h"

namespace {

// An address text as the file keeps it, appended to line: no tab or line
// end can get in.
void AppendField(std::string& line, const std::string& text) {
  // An empty text is written as "-" so that no field is empty; only the characters just appended
  // are cleaned, leaving the tabs already in line as separators.
  if (text.empty()) {
    line += '-';
    return;
  }
  const std::size_t at = line.size();
  line += text;
  for (std::size_t i = at; i < line.size(); ++i)
    if (line[i] == '\t' || line[i] == '\n' || line[i] == '\r') line[i] = ' ';
}

void ReadInto(const std::string& path, std::vector<TrafficRecord>* records) {
  std::vector<char> raw;
  if (platform::ReadRegularFile(path, raw) != platform::ReadFileResult::Read) return;
  std::string_view rest(raw.data(), raw.size());
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string line(rest.substr(0, end));
    // A last line without a line end is still read; a line ended by "\r\n" keeps the "\r" in its
    // bytes field and the parser rejects it.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    TrafficRecord record;
    if (ParseTrafficLine(line, &record)) records->push_back(std::move(record));
  }
}

// The statistics file stays open for the run once a record went in: a
// record then costs one examination and one write, not an open, a seek and
// a close besides.
struct OpenStatistics {
  std::string path;
  platform::FilePtr file;
};

OpenStatistics& Statistics() {
  static OpenStatistics open;
  return open;
}

void CloseStatistics() {
  Statistics() = OpenStatistics{};
}

[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Outbound, CloseStatistics);

// The size of the file now: through the open stream when there is one (the
// file it writes), else by name; false when it cannot be told.
bool CurrentSize(const OpenStatistics& open, const std::string& path, long long* size) {
  if (!open.file) return platform::FileSize(path, size);
  platform::OpenFileState state;
  if (!platform::ExamineOpenFile(open.file.get(), &state)) return false;
  *size = state.size;
  return true;
}

}  // namespace

std::string StatisticsFile() {
  return Cfg.StateDir ? platform::JoinPath(*Cfg.StateDir, kStatisticsFileName)
                      : std::string(kStatisticsFileName);
}

std::string IncomingLink(const cMSG& message) {
  std::optional<FtnAddr> last;
  // Via lines of the kludges are scanned first, then those of vias, and each qualifying one
  // overwrites last, so the latest foreign hop wins: hops 2:5020/1 then an own address give
  // 2:5020/1.
  for (const Kludges* list : {&message.kludges, &message.vias}) {
    for (const Kludge& line : *list) {
      if (line.Deleted() || !line.value || !EqualNoCase(*line.name, kViaName)) continue;
      const FtnAddr hop = FtnAddr::FromText(*line.value);
      if (hop.IsValid() && !hop.IsMask() && !IsOwnAddress(hop)) last = hop;
    }
  }
  if (last) return last->Text();
  if (message.fromAddr.IsValid() && !IsOwnAddress(message.fromAddr))
    return message.fromAddr.Text();
  return "-";
}

std::string TrafficLine(const TrafficRecord& r) {
  // For time 100, from "2:1/1", to and via "2:1/2", an empty in, flavour "normal" and 42 bytes the
  // line is "100\t2:1/1\t2:1/2\t2:1/2\t-\tnormal\t42\n": seven fields, six tabs.
  std::string line = std::to_string(static_cast<long long>(r.time));
  line.reserve(96);
  for (const std::string* field : {&r.from, &r.to, &r.via, &r.in, &r.flavour}) {
    line += '\t';
    AppendField(line, *field);
  }
  line += '\t';
  line += std::to_string(r.bytes);
  line += '\n';
  return line;
}

bool ParseTrafficLine(const std::string& line, TrafficRecord* record) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (;;) {
    const auto tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  // Exactly seven fields, as TrafficLine writes them; strtoll must use every character of the
  // first and the last, and negative values are refused.
  if (fields.size() != 7) return false;
  char* end = nullptr;
  const long long time = std::strtoll(fields[0].c_str(), &end, 10);
  if (fields[0].empty() || *end != '\0' || time < 0) return false;
  const long long bytes = std::strtoll(fields[6].c_str(), &end, 10);
  if (fields[6].empty() || *end != '\0' || bytes < 0) return false;
  record->time = static_cast<std::time_t>(time);
  record->from = fields[1];
  record->to = fields[2];
  record->via = fields[3];
  record->in = fields[4];
  record->flavour = fields[5];
  record->bytes = bytes;
  return true;
}

void RecordTraffic(const cMSG& message, const FtnAddr& via, Flavour flavour) {
  if (ReadOnlyRun()) return;
  const std::string path = StatisticsFile();
  OpenStatistics& open = Statistics();
  // The path follows "StateDir:"; when it differs from the open one, the old stream is closed
  // first.
  if (open.file && open.path != path) CloseStatistics();
  long long size = 0;
  // At kStatisticsLimit the stream is closed before the rename, so new records begin a new file
  // instead of going into NAME.1; if the rename fails, the same file is opened again and keeps
  // growing.
  if (CurrentSize(open, path, &size) && size >= kStatisticsLimit) {
    CloseStatistics();
    if (!platform::RenameFile(path, path + ".1"))
      Log.Start(100) << "Unable to rotate statistics file '" << path << "'\n";
  }
  if (!open.file) {
    open.file = platform::OpenFile(path, "a");
    if (!open.file) {
      Log.Start(100) << "Unable to open file '" << path << "'\n";
      return;
    }
    open.path = path;
  }
  TrafficRecord record;
  record.time = std::time(nullptr);
  record.from = message.fromAddr.Text();
  record.to = message.toAddr.Text();
  record.via = via.Text();
  record.in = IncomingLink(message);
  record.flavour = FlavourName(flavour);
  record.bytes = static_cast<long long>(message.ByteCount());
  const std::string line = TrafficLine(record);
  // Flushed at once: the line is in the file when the next message is
  // routed, as a reader in another process expects.
  if (std::fwrite(line.data(), 1, line.size(), open.file.get()) != line.size() ||
      std::fflush(open.file.get()) != 0) {
    Log.Start(100) << "Unable to write file '" << path << "'\n";
    // The failed stream is dropped so that the next record opens the file afresh.
    CloseStatistics();
  }
}

std::vector<TrafficRecord> ReadTrafficRecords() {
  std::vector<TrafficRecord> records;
  const std::string path = StatisticsFile();
  // The rotated file is read first, so the records come oldest first; a missing file adds nothing.
  ReadInto(path + ".1", &records);
  ReadInto(path, &records);
  return records;
}
