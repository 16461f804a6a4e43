// The "Debug size" of each entry: how many bytes lie between the end of an
// entry's data and the start of the next entry's data in offset order.
#pragma once

#include "format/archivedirectory.h"

#include <cstdint>
#include <vector>

namespace qel {

// Fills debugSizes with count values, one per entry, for the entries whose
// data lie at offsets[i] and take sizes[i] bytes. Offsets are ordered as
// signed 32-bit numbers, so an offset above 2147483647 counts as negative and
// comes first; the difference next offset - own offset - own size wraps in 32
// bits and is read as signed. Among entries with equal offsets only the one
// that an in-place exchange sort (for every p, for every q > p, swap when
// key[p] > key[q]) would leave last is followed by the next offset; the
// others are followed by their equal twin and get minus their own size. The
// entry that sorts last overall gets 0.
//
// The exchange sort itself is quadratic; this computes the same result in
// O(n log n): walking one group of equal offsets in directory order, the
// members seen so far behave as a queue that rotates by one for every entry
// with a smaller offset that follows, and each new member joins at its end.
// The last member of the final queue is the one the sort leaves last. The
// smaller entries between members are counted with a Fenwick tree.
//
// Returns false, with debugSizes empty, when the memory cannot be had.
bool computeDebugSizes(const ui32* offsets, const ui32* sizes, ui32 count,
                       std::vector<std::int32_t>& debugSizes);

} // namespace qel
