#include "outbound/flow_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "outbound/outbound_name.h"
#include "platform/charset.h"
#include "platform/path.h"
#include "platform/text_file.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/run_state.h"

namespace {

// The one loaded flow list; empty optional when none is loaded.
std::optional<std::vector<std::string>> g_lines;

// Writes the lines that are not marked sent to a new file; true only when
// every byte reached the file and it was closed without error.
bool WriteLines(const std::string& temp_path, const std::vector<std::string>& lines) {
  std::FILE* f = CreateWithDirs(temp_path, "w");
  if (f == nullptr) return false;
  bool ok = true;
  for (const std::string& line : lines) {
    if (!line.empty() && line[0] == '~') continue;
    if (std::fputs(line.c_str(), f) < 0 || std::fputc('\n', f) == EOF) {
      ok = false;
      break;
    }
  }
  if (ok && std::fflush(f) != 0) ok = false;
  if (ok && fsync(fileno(f)) != 0) ok = false;
  if (std::fclose(f) != 0) ok = false;
  return ok;
}

}  // namespace

std::string FlowPathOf(std::string_view path) {
  std::string flow(path);
  if (flow.size() >= 2) flow.replace(flow.size() - 2, 2, "lo");
  return flow;
}

std::string FlowPathFor(const FtnAddr& destination, Flavour flavour) {
  return std::string(OutboundBaseName(destination)) + FlowExtension(flavour);
}

std::string FlowLine(std::string_view prefix, std::string_view fs_path) {
  return std::string(prefix) + platform::AbsolutePath(fs_path);
}

bool FlowList::Load(std::string_view path) {
  const std::string flow = FlowPathOf(path);
  g_lines.emplace();
  platform::FilePtr f = platform::OpenFile(flow, "r");
  if (!f) {
    if (errno == ENOENT) return true;
    g_lines.reset();
    return false;
  }
  std::string line;
  while (platform::ReadTextLine(f.get(), line)) Add(line);
  if (std::ferror(f.get())) {
    g_lines.reset();
    return false;
  }
  return true;
}

bool FlowList::Load(const FtnAddr& destination, Flavour flavour) {
  return Load(FlowPathFor(destination, flavour));
}

void FlowList::Add(std::string_view line) {
  if (line.empty()) return;
  if (!g_lines) g_lines.emplace();
  for (const std::string& have : *g_lines) {
    if (have == line) return;
  }
  g_lines->emplace_back(line);
}

void FlowList::Remove(std::string_view file_name) {
  // Log lines show names as messages carry them.
  Log.Start(105) << "Delete " << platform::FsToOem(file_name) << " from ?lo\n";
  if (g_lines) {
    for (std::string& line : *g_lines) {
      std::string_view rest = line;
      if (!rest.empty() && (rest[0] == '#' || rest[0] == '^')) rest.remove_prefix(1);
      if (!line.empty() && rest == file_name) line[0] = '~';
    }
  }
  Log.Start(105) << "Done\n";
}

bool FlowList::Save(std::string_view path) {
  const std::string flow = FlowPathOf(path);
  if (!g_lines || g_lines->empty()) {
    g_lines.reset();
    return true;
  }
  std::vector<std::string> lines = std::move(*g_lines);
  g_lines.reset();

  bool any = false;
  for (const std::string& line : lines) {
    if (line[0] != '~') any = true;
  }
  if (!any) {
    if (std::remove(flow.c_str()) != 0 && errno != ENOENT) return false;
    return true;
  }

  const std::string temp = flow + ".tmp";
  if (!WriteLines(temp, lines) || std::rename(temp.c_str(), flow.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

bool FlowList::Save(const FtnAddr& destination, Flavour flavour) {
  return Save(FlowPathFor(destination, flavour));
}

bool FlowList::IsLoaded() {
  return g_lines.has_value();
}

const std::vector<std::string>& FlowList::Lines() {
  static const std::vector<std::string> kNone;
  return g_lines ? *g_lines : kNone;
}

void FlowList::Drop() {
  g_lines.reset();
}

namespace {
[[maybe_unused]] const bool kRunState = RegisterRunState(RunLayer::Outbound, FlowList::Drop);
}  // namespace
