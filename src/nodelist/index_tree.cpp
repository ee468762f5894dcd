/*
 * Builds the loaded index tree from the depth-first words of the index file's list blocks and
 * answers lookups of a number in one list. FromWords copies each list into one shared entry array
 * with an end mark and links every entry to its children. It then sizes one open-addressed hash
 * table for all lists of kScanLimit or more entries, which Search uses in place of a scan.
 * ReadIndexTree maps the file or reads it into words and hands them to FromWords, which keeps no
 * pointer into them.
 */
#include "nodelist/index_tree.h"

#include <sys/mman.h>

#include <bit>
#include <cstring>

#include "platform/file_system.h"
#include "run/check_point.h"

// The words are used in place from the mapped file, so their byte order must be the host's.
static_assert(std::endian::native == std::endian::little,
              "the index file holds little-endian words");

namespace {

// Lists shorter than this are scanned; longer ones are hashed.
constexpr std::size_t kScanLimit = 12;

// Every empty list (the points of most nodes) is this one end mark.
const IndexEntry kEmptyList = {kEntryEnd, -1, nullptr};

}  // namespace

bool IndexTree::FromWords(const std::vector<std::int32_t>& words) {
  return FromWords(words.data(), words.size());
}

bool IndexTree::FromWords(const std::int32_t* words, std::size_t size) {
  // Every list takes one count word plus one word per entry and becomes an
  // array of as many entries (the end mark included), so the words bound the
  // number of entries and the array never moves while it is filled. Only
  // the part filled is ever touched.
  entries_.reset(new IndexEntry[size + 1]);
  hash_.clear();
  root_ = nullptr;
  root_hashed_ = -1;
  std::size_t pos = 0;
  std::size_t used = 0;

  // Reads the list at pos: a count word, then that many values. A negative count turns into a huge
  // unsigned one and fails the bound check, as does any list that runs past the words. An empty
  // list takes no array space and points at the shared end mark.
  auto read_list = [&](const IndexEntry** list, std::uint32_t* count) {
    if (pos >= size) return false;
    *count = static_cast<std::uint32_t>(words[pos++]);
    if (*count > size - pos) return false;
    if (*count == 0) {
      *list = &kEmptyList;
      return true;
    }
    *list = &entries_[used];
    for (std::uint32_t i = 0; i < *count; ++i) entries_[used + i] = {words[pos + i], -1, nullptr};
    entries_[used + *count] = {kEntryEnd, -1, nullptr};
    pos += *count;
    used += *count + 1;
    return true;
  };

  struct Open {
    const IndexEntry* list;
    std::uint32_t next;
    std::uint32_t count;
  };
  const IndexEntry* root = nullptr;
  std::uint32_t count = 0;
  if (!read_list(&root, &count)) return false;
  std::vector<Open> stack;
  stack.push_back({root, 0, count});
  // Pre-order walk: the words give a list's entries, then for each entry in turn its children list
  // followed at once by that list's own descendants. The next list in the words thus always
  // belongs to the next unlinked entry of the deepest open list.
  while (!stack.empty()) {
    Open& top = stack.back();
    if (top.next == top.count) {
      stack.pop_back();
      continue;
    }
    // top.list is const, so the entry is reached again through its offset in entries_ in order to
    // be written.
    IndexEntry& entry = entries_[top.list - entries_.get() + top.next++];
    const IndexEntry* children = nullptr;
    std::uint32_t child_count = 0;
    if (!read_list(&children, &child_count)) return false;
    entry.children = children;
    if (child_count > 0) stack.push_back({children, 0, child_count});
  }
  root_ = root;

  std::size_t keys = LongListLength(root_);
  for (std::size_t i = 0; i < used; ++i)
    if (entries_[i].value != kEntryEnd) keys += LongListLength(entries_[i].children);
  // At most three quarters full.
  hash_bits_ = 4;
  while ((std::size_t{1} << hash_bits_) * 3 < 4 * keys) ++hash_bits_;
  // For 100 keys the loop stops at 8 bits: 16, 32, 64 and 128 slots give 48, 96, 192 and 384, all
  // below 400, while 256 slots give 768. A free slot therefore always remains, which ends every
  // probe.
  hash_.assign(std::size_t{1} << hash_bits_, Slot{0, 0, 0});
  for (std::size_t i = 0; i < used; ++i) {
    if (entries_[i].value == kEntryEnd) continue;
    entries_[i].hashed = LongListLength(entries_[i].children) > 0 ? 1 : -1;
    if (entries_[i].hashed > 0) HashList(entries_[i].children);
  }
  root_hashed_ = LongListLength(root_) > 0 ? 1 : -1;
  if (root_hashed_ > 0) HashList(root_);
  return true;
}

std::size_t IndexTree::LongListLength(const IndexEntry* list) {
  std::size_t n = 0;
  while (list[n].value != kEntryEnd) ++n;
  // A slot holds positions up to 65535; a longer list is scanned.
  return n < kScanLimit || n > 65536 ? 0 : n;
}

std::size_t IndexTree::SlotOf(std::uint32_t list, unsigned number) const {
  std::uint64_t h = (list * 0x9E3779B97F4A7C15ull) ^ (number * 0xC2B2AE3D27D4EB4Full);
  return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> (64 - hash_bits_));
}

void IndexTree::HashList(const IndexEntry* list) {
  // A list is keyed by the offset of its first entry plus one, which differs for each list and is
  // never 0, the mark of a free slot.
  std::uint32_t key = static_cast<std::uint32_t>(list - entries_.get()) + 1;
  std::size_t mask = hash_.size() - 1;
  for (const IndexEntry* e = list; e->value != kEntryEnd; ++e) {
    unsigned number = EntryNumber(e->value);
    std::size_t i = SlotOf(key, number);
    while (hash_[i].list != 0 && !(hash_[i].list == key && hash_[i].number == number))
      i = (i + 1) & mask;
    // The first entry of a number is the one lookups find.
    if (hash_[i].list == 0)
      hash_[i] = {key, static_cast<std::uint16_t>(number), static_cast<std::uint16_t>(e - list)};
  }
}

// When hashed is below 0 the list is scanned up to the end mark. Otherwise probing starts at the
// number's slot, and reaching a free slot means the number is absent.
const IndexEntry* IndexTree::Search(const IndexEntry* list, std::int32_t hashed,
                                    unsigned number) const {
  if (list == nullptr) return nullptr;
  if (hashed < 0) {
    for (const IndexEntry* e = list; e->value != kEntryEnd; ++e)
      if (EntryNumber(e->value) == number) return e;
    return nullptr;
  }
  std::uint32_t key = static_cast<std::uint32_t>(list - entries_.get()) + 1;
  std::size_t mask = hash_.size() - 1;
  for (std::size_t i = SlotOf(key, number); hash_[i].list != 0; i = (i + 1) & mask)
    if (hash_[i].list == key && hash_[i].number == number) return list + hash_[i].position;
  return nullptr;
}

const IndexEntry* IndexTree::Find(const IndexEntry* parent, unsigned number) const {
  if (parent == nullptr) return Search(root_, root_hashed_, number);
  return Search(parent->children, parent->hashed, number);
}

bool ReadIndexTree(std::FILE* file, IndexTree* tree) {
  SetCheckPoint(kCpNodelistReadTree);
  long at = std::ftell(file);
  if (at < 0) return false;
  platform::FileIdentity id;
  platform::OpenFileState state;
  if (platform::IdentifyOpenFile(file, &id) && id.IsRegular() &&
      platform::ExamineOpenFile(file, &state) && state.size > at) {
    // The tree straight from the page cache.
    void* map = mmap(nullptr, static_cast<std::size_t>(state.size), PROT_READ, MAP_PRIVATE,
                     fileno(file), 0);
    if (map != MAP_FAILED) {
      std::size_t size = static_cast<std::size_t>(state.size - at) / sizeof(std::int32_t);
      std::vector<std::int32_t> aligned;
      const char* start = static_cast<const char*>(map) + at;
      const std::int32_t* words = reinterpret_cast<const std::int32_t*>(start);
      // mmap returns a page-aligned address, so start is misaligned only when the position is not
      // a multiple of four; in that case the words are copied.
      if (reinterpret_cast<std::uintptr_t>(start) % alignof(std::int32_t) != 0) {
        aligned.resize(size);
        std::memcpy(aligned.data(), start, size * sizeof(std::int32_t));
        words = aligned.data();
      }
      bool ok = tree->FromWords(words, size);
      // FromWords copied the values into its own array, so the mapping can be released at once.
      munmap(map, static_cast<std::size_t>(state.size));
      return ok;
    }
  }
  // A non-regular file, a position at or past the end, or a failed map is read in chunks of 16384
  // words; fread counts only whole words.
  std::vector<std::int32_t> words;
  std::int32_t chunk[16384];
  std::size_t got;
  while ((got = std::fread(chunk, sizeof(std::int32_t), 16384, file)) > 0)
    words.insert(words.end(), chunk, chunk + got);
  if (std::ferror(file)) return false;
  return tree->FromWords(words);
}
