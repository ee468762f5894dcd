// The loaded form of the index tree: every list is one contiguous array of
// IndexEntry ending with the value -1. The entries of long lists are also
// kept in a hash table, so that a lookup does not scan hundreds of nets or
// nodes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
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
  bool FromWords(const std::int32_t* words, std::size_t size);
  bool FromWords(const std::vector<std::int32_t>& words);

 private:
  // A hashed entry: the list (its first slot + 1, 0 = free), the number and
  // the position in the list of the list's first entry with that number.
  struct Slot {
    std::uint32_t list;
    std::uint16_t number;
    std::uint16_t position;
  };

  const IndexEntry* Search(const IndexEntry* list, std::int32_t hashed, unsigned number) const;
  std::size_t SlotOf(std::uint32_t list, unsigned number) const;
  static std::size_t LongListLength(const IndexEntry* list);
  void HashList(const IndexEntry* list);

  // Every list of the tree, one after the other.
  std::unique_ptr<IndexEntry[]> entries_;
  // Open addressing with linear probing; a power of two in size.
  std::vector<Slot> hash_;
  int hash_bits_ = 0;
  const IndexEntry* root_ = nullptr;
  std::int32_t root_hashed_ = -1;
};

// Reads the list blocks from the file's current position into tree.
bool ReadIndexTree(std::FILE* file, IndexTree* tree);

// True when the list (an entry's children) holds no live entry.
inline bool EmptyList(const IndexEntry* list) {
  return list == nullptr || list->value == kEntryEnd;
}
