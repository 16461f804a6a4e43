// Finding the widest cells of an entry list column without laying out the
// text of every row.
#pragma once

#include "ArchiveDirectory.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The advance of each Latin-1 character in the list's font, in pixels.
using CharAdvances = std::array<double, 256>;

// Up to count entries of directory whose texts in column (an EntryColumn)
// are the widest, estimated by summing the advances of their characters,
// widest first; of equal estimates the earlier entry comes first.
// debugSizes has one element per entry. One pass over the directory, so
// the caller can measure these few exactly instead of every row.
std::vector<qel::ui32> widestEntries(const qel::ArchiveDirectory& directory, const std::vector<std::int32_t>& debugSizes,
                                int column, const CharAdvances& advances, std::size_t count);
