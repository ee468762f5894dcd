#include "outbound/flow_list.h"

#include <cerrno>
#include <cstdio>

#include "outbound/outbound_name.h"
#include "platform/path.h"
#include "platform/text_file.h"
#include "run/file_helpers.h"
#include "run/log_stream.h"
#include "run/stale_temporary.h"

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

FlowList::FlowList(platform::FileSystem& files) : files_(files) {}

bool FlowList::Load(std::string_view path) {
  const std::string flow = FlowPathOf(path);
  lines_.emplace();
  platform::FilePtr f = platform::OpenFile(flow, "r");
  if (!f) {
    if (errno == ENOENT) return true;
    lines_.reset();
    return false;
  }
  std::string line;
  while (platform::ReadTextLine(f.get(), line)) Add(line);
  if (std::ferror(f.get())) {
    lines_.reset();
    return false;
  }
  return true;
}

bool FlowList::Load(const FtnAddr& destination, Flavour flavour) {
  return Load(FlowPathFor(destination, flavour));
}

void FlowList::Add(std::string_view line) {
  if (line.empty()) return;
  if (!lines_) lines_.emplace();
  for (const std::string& have : *lines_) {
    if (have == line) return;
  }
  lines_->emplace_back(line);
}

void FlowList::Remove(std::string_view file_name) {
  // Log lines show names in the locale's charset, as the file system has them.
  Log.Start(105) << "Delete " << file_name << " from ?lo\n";
  if (lines_) {
    for (std::string& line : *lines_) {
      const FlowLineParts parts = SplitFlowLine(line);
      if (parts.prefix != '~' && !line.empty() && parts.file == file_name) line[0] = '~';
    }
  }
  Log.Start(105) << "Done\n";
}

// The lines not marked sent, written whole under this process's temporary
// name, brought to the disk and renamed over the flow file. A stop after any
// of these writes leaves the old flow file as it was (and at most a
// temporary the next run removes); after the rename it is the new one.
bool FlowList::WriteWhole(const std::string& flow, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    if (SplitFlowLine(line).prefix == '~') continue;
    text += line;
    text += '\n';
  }
  const std::string temp = TemporaryNameFor(flow);
  if (!MakeDirectoriesFor(flow)) return false;
  // One left by an earlier process with our id, long gone, is replaced.
  std::unique_ptr<platform::File> file = platform::CreateAnew(files_, temp);
  if (!file) return false;
  const bool written = file->WriteAt(0, text.data(), text.size()) && file->Sync();
  const int error = errno;
  file.reset();
  if (written && files_.Rename(temp, flow)) return true;
  const int reason = written ? errno : error;
  files_.Remove(temp);
  errno = reason;
  return false;
}

bool FlowList::Save(std::string_view path) {
  const std::string flow = FlowPathOf(path);
  if (!lines_ || lines_->empty()) {
    lines_.reset();
    return true;
  }
  const std::vector<std::string> lines = std::move(*lines_);
  lines_.reset();

  bool any = false;
  for (const std::string& line : lines) {
    if (SplitFlowLine(line).prefix != '~') any = true;
  }
  if (!any) return files_.Remove(flow) || errno == ENOENT;
  return WriteWhole(flow, lines);
}

bool FlowList::Save(const FtnAddr& destination, Flavour flavour) {
  return Save(FlowPathFor(destination, flavour));
}

const std::vector<std::string>& FlowList::Lines() const {
  static const std::vector<std::string> kNone;
  return lines_ ? *lines_ : kNone;
}
