// The archives the window benchmarks open: many entries of a mix of the
// twenty types, made from a fixed seed.
#pragma once

#include "ArchiveBuilder.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace benchdata {

inline const char* const TypeNames[20] = {
    "unknown", "actor_sequence", "adv_actor", "adv_object", "animation", "battlefield_preset_map",
    "bitmap_raw", "bink", "castle", "combat_actor", "combat_header_table_cache", "combat_object",
    "font", "game_maps", "layers", "sound", "strings", "table", "terrain", "transition",
};

// count entries with data laid out one after another in directory order,
// every tenth a pointer entry at offset 0; shuffled, the same entries in a
// random directory order.
inline std::vector<FixtureEntry> makeEntries(std::size_t count, bool shuffled)
{
    std::mt19937 random(7);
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
        offset += e.size + static_cast<std::uint32_t>(random() % 3 == 0 ? random() % 16 : 0);
    }
    if (shuffled)
        std::shuffle(entries.begin(), entries.end(), random);
    return entries;
}

} // namespace benchdata
