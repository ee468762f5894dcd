#include "nodelist/index_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "run/check_point.h"

static_assert(std::endian::native == std::endian::little,
              "the index file holds little-endian words");

namespace {

// Lists shorter than this are scanned; longer ones get a search table.
constexpr std::int32_t kScanLimit = 12;

}  // namespace

bool IndexTree::FromWords(const std::vector<std::int32_t>& words) {
  // Every list takes one count word plus one word per entry and becomes an
  // array of as many entries (the end mark included), so the words bound the
  // number of entries and the array never moves while it is filled.
  entries_.assign(words.size() + 1, IndexEntry{kEntryEnd, -1, nullptr});
  tables_.clear();
  root_ = nullptr;
  root_table_ = -1;
  std::size_t pos = 0;
  std::size_t used = 0;

  auto read_list = [&](IndexEntry** list, std::uint32_t* count) {
    if (pos >= words.size()) return false;
    *count = static_cast<std::uint32_t>(words[pos++]);
    if (*count > words.size() - pos) return false;
    *list = &entries_[used];
    for (std::uint32_t i = 0; i < *count; ++i) entries_[used + i].value = words[pos + i];
    pos += *count;
    used += *count + 1;
    return true;
  };

  struct Open {
    IndexEntry* list;
    std::uint32_t next;
    std::uint32_t count;
  };
  IndexEntry* root = nullptr;
  std::uint32_t count = 0;
  if (!read_list(&root, &count)) return false;
  std::vector<Open> stack;
  stack.push_back({root, 0, count});
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.count) {
      stack.pop_back();
      continue;
    }
    IndexEntry& entry = top.list[top.next++];
    IndexEntry* children = nullptr;
    std::uint32_t child_count = 0;
    if (!read_list(&children, &child_count)) return false;
    entry.children = children;
    if (child_count > 0) stack.push_back({children, 0, child_count});
  }
  root_ = root;
  for (std::size_t i = 0; i < used; ++i)
    if (entries_[i].value != kEntryEnd) entries_[i].sorted = BuildTable(entries_[i].children);
  root_table_ = BuildTable(root_);
  return true;
}

std::int32_t IndexTree::BuildTable(const IndexEntry* list) {
  if (list == nullptr) return -1;
  std::int32_t n = 0;
  while (list[n].value != kEntryEnd) ++n;
  if (n < kScanLimit) return -1;
  std::int32_t at = static_cast<std::int32_t>(tables_.size());
  tables_.push_back(static_cast<std::uint64_t>(n));
  for (std::int32_t i = 0; i < n; ++i)
    tables_.push_back(static_cast<std::uint64_t>(EntryNumber(list[i].value)) << 32 |
                      static_cast<std::uint32_t>(i));
  std::sort(tables_.begin() + at + 1, tables_.end());
  return at;
}

const IndexEntry* IndexTree::Search(const IndexEntry* list, std::int32_t table,
                                    unsigned number) const {
  if (list == nullptr) return nullptr;
  if (table < 0) {
    for (const IndexEntry* e = list; e->value != kEntryEnd; ++e)
      if (EntryNumber(e->value) == number) return e;
    return nullptr;
  }
  const std::uint64_t* first = tables_.data() + table + 1;
  const std::uint64_t* last = first + tables_[table];
  std::uint64_t key = static_cast<std::uint64_t>(number) << 32;
  const std::uint64_t* it = std::lower_bound(first, last, key);
  if (it == last || (*it >> 32) != number) return nullptr;
  return list + static_cast<std::uint32_t>(*it);
}

const IndexEntry* IndexTree::Find(const IndexEntry* parent, unsigned number) const {
  if (parent == nullptr) return Search(root_, root_table_, number);
  return Search(parent->children, parent->sorted, number);
}

bool ReadIndexTree(std::FILE* file, IndexTree* tree) {
  SetCheckPoint(kCpNodelistReadTree);
  std::vector<char> bytes;
  char chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  if (std::ferror(file)) return false;
  std::vector<std::int32_t> words(bytes.size() / sizeof(std::int32_t));
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * sizeof(std::int32_t));
  return tree->FromWords(words);
}
