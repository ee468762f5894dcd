// The lines of one flow file ("?lo": the files the mailer must send), held
// in memory between a Load and a Save. There is one list for the whole
// program, so only one flow file is open at a time.
//
// A line is a file path, optionally preceded by one prefix: "#" (the mailer
// truncates the file after sending it), "^" (the mailer deletes it), "~"
// (already sent; dropped when the list is saved).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ftn/ftn_addr.h"
#include "outbound/flavour.h"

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

class FlowList {
 public:
  // Loads the flow file that belongs to path, replacing the previous list.
  // A missing file gives an empty list (true). When the file cannot be read
  // the list is dropped and the result is false.
  static bool Load(std::string_view path);
  static bool Load(const FtnAddr& destination, Flavour flavour);

  // Appends a line unless an equal line (whole line, prefix included, byte
  // for byte: "b.zip" and "B.ZIP" are two files) is already listed. An empty line adds nothing.
  // Starts an empty list when none is loaded.
  static void Add(std::string_view line);

  // Marks every line that names the file (a first "#" or "^" ignored, the
  // rest equal byte for byte) as sent: its first character becomes "~".
  static void Remove(std::string_view file_name);

  // Writes the list to the flow file that belongs to path and drops it.
  // An empty list leaves the file untouched. Lines beginning with "~" are
  // not written; when no line is left the flow file is deleted. The new
  // contents go to a temporary file in the same directory that is then
  // renamed over the flow file, so the old list survives a failed write.
  // False when the file could not be written (the list is dropped too).
  static bool Save(std::string_view path);
  static bool Save(const FtnAddr& destination, Flavour flavour);

  // True between a Load (or Add) and the next Save or Drop.
  static bool IsLoaded();
  // The lines in order (empty when none is loaded).
  static const std::vector<std::string>& Lines();
  // Forgets the list without writing it.
  static void Drop();
};
