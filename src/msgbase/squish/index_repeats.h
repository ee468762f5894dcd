// The traces of a shift of the index that stopped part way. Removing
// records moves the ones after them down in one write; a kill can end that
// write between two pages of the file, so the moved records stand twice:
// their new copies, then the old ones from where the write stopped on. A
// record that the stop cut in two (a page boundary falls between its
// fields, never inside one: 4096 is 4 past a multiple of 12) holds the
// frame offset of one message and the UMSGID of another. In each such
// state some UMSGID stands twice, or a record of zeros (an absent number
// the write left) is counted, and the last record that names a frame is
// always whole and as it was before the shift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "msgbase/squish/squish_format.h"

namespace squish {

// Whether the UMSGIDs of count records ascend strictly, each above *last
// (0 before the first record); *last becomes the last one.
bool UmsgidsAscend(const IndexRecord* records, std::size_t count, std::uint32_t* last);

// When the records are a stopped shift's (a UMSGID stands twice, or one is
// 0): marks absent (offset 0) every record whose frame a later record names
// too, and answers true; taking the absent records out then leaves each
// message once, with its record as it was. False, and nothing marked,
// otherwise (an index whose UMSGIDs ascend, or one that another program
// ordered otherwise with each UMSGID once).
bool MarkShiftRepeats(std::vector<IndexRecord>* records);

}  // namespace squish
