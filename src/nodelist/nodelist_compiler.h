// The nodelist compiler: reads nodelists and Boss pointlists into one tree
// of zones, nets, nodes and points, and writes that tree as the list blocks
// of the index file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "nodelist/node_lists.h"

class NodelistCompiler {
 public:
  NodelistCompiler();

  // Reads one nodelist file into the tree. False after a logged failure
  // (file not readable, format error).
  bool CompileNodelist(const NodelistInfo& info);

  // Reads the next line that is neither empty nor a comment into buf (at
  // most size-1 characters, cut at LF, CR and character 26). Every physical
  // read counts towards LineNumber(). The line's length, or -1 at the end
  // of the file (buf then empty).
  int ReadNodelistLine(std::FILE* file, char* buf, int size);

  // Handles one record. False after logging a format error.
  bool ParseNodelistRecord(const char* line);

  // Writes the list block of the root list, depth first. False after a
  // logged write failure.
  bool WriteIndexTree(std::FILE* file) const;

  // The words WriteIndexTree writes (tests and dumps).
  std::vector<std::int32_t> TreeWords() const;

  int LineNumber() const { return line_; }

 private:
  // Elements of the compile tree live in one pool and link by index.
  static constexpr std::int32_t kNone = -1;
  struct Elem {
    std::int32_t value = 0;
    std::int32_t next = kNone;
    std::int32_t children = kNone;
    std::int32_t last_child = kNone;
  };

  std::int32_t NewElem(std::int32_t value);
  // Appends an element to the child list of parent (kNone: the root list).
  std::int32_t AppendChild(std::int32_t parent, std::int32_t value);
  // First live element of the list with the number, or kNone.
  std::int32_t FindChild(std::int32_t parent, unsigned number) const;
  std::int32_t FirstChild(std::int32_t parent) const;

  void MakeZoneCurrent(std::int32_t zone);
  void MakeNetCurrent(std::int32_t net, std::int32_t kind);
  void AddNodeEntry(std::int32_t number, std::int32_t kind);
  bool ChooseBoss(const char* address_text);
  void AddPoint(std::int32_t number);

  bool FormatError(const char* text) const;
  void AppendBlock(std::int32_t parent, std::vector<std::int32_t>* words) const;
  bool WriteBlock(std::FILE* file, std::int32_t parent) const;

  std::vector<Elem> pool_;
  std::int32_t root_first_ = kNone;
  std::int32_t root_last_ = kNone;

  std::int32_t zone_ = 0;  // current zone number, 0 = none
  std::int32_t net_ = 0;   // current net number, 0 = none
  std::int32_t zone_elem_ = kNone;
  std::int32_t net_elem_ = kNone;
  bool pointlist_ = false;
  std::int32_t boss_ = kNone;
  std::int32_t anchor_ = kNone;
  int line_ = 0;
};
