/*
 * Checks whether index UMSGIDs ascend and, in a stopped shift, clears each record whose frame a
 * later record names too.
 */
#include "msgbase/squish/index_repeats.h"

#include <algorithm>
#include <unordered_set>

namespace squish {

bool UmsgidsAscend(const IndexRecord* records, std::size_t count, std::uint32_t* last) {
  for (std::size_t k = 0; k < count; ++k) {
    if (records[k].umsgid <= *last) return false;
    *last = records[k].umsgid;
  }
  return true;
}

bool MarkShiftRepeats(std::vector<IndexRecord>* records) {
  std::uint32_t last = 0;
  if (UmsgidsAscend(records->data(), records->size(), &last)) return false;
  std::vector<std::uint32_t> ids;
  ids.reserve(records->size());
  for (const IndexRecord& r : *records) ids.push_back(r.umsgid);
  std::sort(ids.begin(), ids.end());
  // Sorted, a zero shows first and a repeat as equal neighbours; neither means another program's
  // order.
  if (ids.front() != 0 && std::adjacent_find(ids.begin(), ids.end()) == ids.end()) return false;
  std::unordered_set<std::uint32_t> named_later;
  // Walking from the end keeps each frame's last record: offsets 100,200,100 become 0,200,100.
  for (auto r = records->rbegin(); r != records->rend(); ++r)
    if (r->ofs != 0 && !named_later.insert(r->ofs).second) r->ofs = 0;
  return true;
}

}  // namespace squish
