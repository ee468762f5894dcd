// The lines of one flow file ("?lo": the files the mailer must send), held
// in memory between a Load and a Save. A list belongs to whoever changes the
// flow file: the scan's Outbound object for routed mail (its destinations
// write through it), the outbound unpack for the files it takes back.
//
// A line is a file path, optionally preceded by one prefix: "#" (the mailer
// truncates the file after sending it), "^" (the mailer deletes it), "~"
// (already sent; dropped when the list is saved).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/ftn_addr.h"
#include "outbound/flavour.h"
#include "outbound/flow_line.h"
#include "platform/file_system_seam.h"

// The flow file path that belongs to a packet or flow file path: its last
// two characters replaced with "lo" (".cut" and ".clo" name the same file).
std::string FlowPathOf(std::string_view path);

// The flow file of a destination and flavour (0 to 3): OutboundBaseName plus
// ".dlo", ".clo", ".hlo" or ".flo".
std::string FlowPathFor(const FtnAddr& destination, Flavour flavour);

// A flow-file line for a file: the prefix ("", "#" or "^") and the path as
// the mailer must find it, a file-system name seen from the root (the mailer
// resolves a relative line from its own working directory).
std::string FlowLine(std::string_view prefix, std::string_view fs_path);

// The wildcard of flow-file names, for the temporaries a stopped save left.
inline constexpr char kFlowFilePattern[] = "*.?lo";

class FlowList {
 public:
  // Saves write through files (the system's files unless a test wraps them).
  explicit FlowList(platform::FileSystem& files = platform::RealFileSystem());
  FlowList(const FlowList&) = delete;
  FlowList& operator=(const FlowList&) = delete;

  // Loads the flow file that belongs to path, replacing the previous list.
  // A missing file gives an empty list (true). When the file cannot be read
  // the list is dropped and the result is false.
  bool Load(std::string_view path);
  bool Load(const FtnAddr& destination, Flavour flavour);

  // Appends a line unless an equal line (whole line, prefix included, byte
  // for byte: "b.zip" and "B.ZIP" are two files) is already listed. An empty line adds nothing.
  // Starts an empty list when none is loaded.
  void Add(std::string_view line);

  // Marks every line that names the file (a first "#" or "^" ignored, the
  // rest equal byte for byte) as sent: its first character becomes "~".
  void Remove(std::string_view file_name);

  // Writes the list to the flow file that belongs to path and drops it.
  // An empty list leaves the file untouched. Lines beginning with "~" are
  // not written; when no line is left the flow file is deleted. The new
  // contents go to a temporary of this process beside the flow file
  // (TemporaryNameFor), reach the disk and are then renamed over the flow
  // file, so at every moment the flow file is the old list or the new one
  // whole; a temporary a stopped run left is removed by the next run's
  // outbound recovery. False when the file could not be written (the list
  // is dropped too).
  bool Save(std::string_view path);
  bool Save(const FtnAddr& destination, Flavour flavour);

  // True between a Load (or Add) and the next Save or Drop.
  bool IsLoaded() const { return lines_.has_value(); }
  // The lines in order (empty when none is loaded).
  const std::vector<std::string>& Lines() const;
  // Forgets the list without writing it.
  void Drop() { lines_.reset(); }

 private:
  bool WriteWhole(const std::string& flow, const std::vector<std::string>& lines);

  platform::FileSystem& files_;
  std::optional<std::vector<std::string>> lines_;  // none loaded when empty
};
