// Comparing two archives entry by entry, by content rather than by layout.
#pragma once

#include "format/archivedirectory.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace qel {

// What differs between two entries of the same name (bit flags).
enum EntryChange : unsigned {
    ChangedContent = 1u << 0,     // different unpacked bytes
    ChangedPath = 1u << 1,        // different pointer path
    ChangedKind = 1u << 2,        // a pointer entry on one side, data on the other
    UnreadableInFirst = 1u << 3,  // the first entry's data could not be read
    UnreadableInSecond = 1u << 4, // the second entry's data could not be read
    // the name (path) of the first (second) entry is over 255 bytes and was
    // cut when read, so only its first 255 bytes were matched and compared
    NameCutInFirst = 1u << 5,
    PathCutInFirst = 1u << 6,
    NameCutInSecond = 1u << 7,
    PathCutInSecond = 1u << 8,
};

struct EntryDifference {
    enum class Kind { OnlyInFirst, OnlyInSecond, Changed };
    Kind kind;
    ui32 first = 0;  // entry index in the first archive (not for OnlyInSecond)
    ui32 second = 0; // entry index in the second archive (not for OnlyInFirst)
    unsigned changes = 0;
};

struct ComparisonReport {
    // Entries only in the first archive (in its order), then entries only in
    // the second (in its order), then changed pairs (in the first's order).
    std::vector<EntryDifference> differences;
    ui32 unchanged = 0;
};

// Told the bytes of stored data compared so far and their total; returning
// false stops the comparison.
using CompareProgress = std::function<bool(std::uint64_t doneBytes, std::uint64_t totalBytes)>;

// Pairs the entries of two loaded archives by name (the k-th entry of a name
// in one with the k-th of that name in the other, in directory order) and
// compares each pair's pointer path and content: the bytes extraction would
// write, read from the open archive files. (The data type follows from the
// name, so the entries of a pair always share it.) A pair whose name or
// path was cut when read, on either side, is never counted unchanged: the
// bytes past the cut were not compared, and its flags say what was cut.
// False when a file's size cannot be read or progress stopped the
// comparison.
bool compareArchives(const EntryDirectory& first, std::FILE* firstFile, const EntryDirectory& second,
                     std::FILE* secondFile, ComparisonReport& report, const CompareProgress& progress = {});

} // namespace qel
