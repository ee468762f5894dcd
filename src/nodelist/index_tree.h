// The loaded form of the index tree: every list is one contiguous array of
// IndexEntry ending with the value -1. Long lists get a sorted search table
// so that a lookup does not scan hundreds of nets or nodes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "nodelist/node_lists.h"

class IndexTree {
 public:
  const IndexEntry* Root() const { return root_; }

  // First entry of a list with the number (low 16 bits), or null. The list
  // is the children of parent, or the root list when parent is null.
  const IndexEntry* Find(const IndexEntry* parent, unsigned number) const;

  // Builds the tree from the words of the list blocks (depth first).
  // False when the words end before the tree does.
  bool FromWords(const std::vector<std::int32_t>& words);

 private:
  const IndexEntry* Search(const IndexEntry* list, std::int32_t table, unsigned number) const;
  std::int32_t BuildTable(const IndexEntry* list);

  std::vector<IndexEntry> entries_;
  // Search tables: a count, then (number << 32 | position) keys in order.
  std::vector<std::uint64_t> tables_;
  const IndexEntry* root_ = nullptr;
  std::int32_t root_table_ = -1;
};

// Reads the list blocks from the file's current position into tree.
bool ReadIndexTree(std::FILE* file, IndexTree* tree);

// True when the list (an entry's children) holds no live entry.
inline bool EmptyList(const IndexEntry* list) {
  return list == nullptr || list->value == kEntryEnd;
}
