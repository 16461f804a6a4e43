// The archives the window benchmarks open: many entries of a mix of the
// twenty types, made from a fixed seed.
#pragma once

#include "ArchiveBuilder.h"
#include "EntryTypes.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace benchdata {

// Where makeEntries puts an entry's data after the one before.
enum class Layout {
    Gaps,        // right behind it, one in three after a gap of up to 15 bytes
    Overlapping, // one in eight halfway into it, one in four after a gap of up to 63 bytes
};

// count entries with data laid out one after another in directory order,
// every tenth a pointer entry at offset 0; shuffled, the same entries in a
// random directory order. seed makes a different archive of the same kind.
inline std::vector<FixtureEntry> makeEntries(std::size_t count, bool shuffled, Layout layout = Layout::Gaps,
                                             unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::vector<FixtureEntry> entries(count);
    std::uint32_t offset = static_cast<std::uint32_t>(12 + count * 80);
    for (std::size_t i = 0; i < count; ++i) {
        FixtureEntry& e = entries[i];
        const char* type = TypeNames[random() % 20];
        e.name = std::string(type == TypeNames[0] ? "misc" : type) + ".entry_" + std::to_string(i);
        e.date = 1000000000u + static_cast<std::uint32_t>(random() % 100000000u);
        if (i % 10 == 9) {
            e.path = std::string(type) + ".target_" + std::to_string(i / 10);
            continue;
        }
        e.path = std::string("data/") + type;
        e.size = 1 + static_cast<std::uint32_t>(random() % 4000);
        e.unpackedSize = e.size * 3;
        e.compression = random() % 2 ? 3 : 1;
        e.offset = offset;
        if (layout == Layout::Gaps) {
            offset += e.size + static_cast<std::uint32_t>(random() % 3 == 0 ? random() % 16 : 0);
        } else {
            const std::uint32_t roll = static_cast<std::uint32_t>(random() % 8);
            offset += roll == 0 ? e.size / 2 : e.size + (roll < 3 ? static_cast<std::uint32_t>(random() % 64) : 0);
        }
    }
    if (shuffled)
        std::shuffle(entries.begin(), entries.end(), random);
    return entries;
}

} // namespace benchdata
