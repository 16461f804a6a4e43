// The order of the entry list's rows when it is sorted by one column; every
// list of entries sorted by that column shows them in this order.
#pragma once

#include "format/archivedirectory.h"

#include <cstdint>
#include <vector>

namespace qel {

// Fills rowToEntry with every entry of directory, entryCount of them, in the
// order of column (an EntryColumn), ascending or descending; entries with
// equal keys keep entry order in both directions. Numbers and dates are
// ordered by their values, read straight from the directory; the debug size
// (debugSizes has one per entry) is a signed value, and the entries without
// one (an empty cell) come last in either order. The other columns are
// ordered by their cell texts in byte order, which for Latin-1 is the order
// of the texts. A column outside 0..9 leaves entry order.
void orderEntries(const EntryDirectory& directory, const std::vector<std::int32_t>& debugSizes, int column,
                  bool ascending, std::vector<ui32>& rowToEntry);

} // namespace qel
