// Sample archives for the engine and command-line tests, made in code:
// entries are given as their unpacked content and laid out by
// ArchiveBuilder, so a test can plant any fault in the bytes afterwards.
#pragma once

#include "ArchiveBuilder.h"
#include "Bytes.h"
#include "ScratchDir.h"

#include <cstdint>
#include <string>
#include <vector>

struct SampleEntry {
    std::string name;
    std::string path;  // pointer entries: the path they name
    Bytes content;     // unpacked
    bool packed = true;
    std::uint32_t date = 0;
};

struct LaidOutArchive {
    Bytes bytes;
    std::vector<FixtureEntry> records; // offsets and sizes as written
};

// Pointer entries (empty content, packed or not) get size 0 and offset 0.
inline LaidOutArchive layOut(const std::vector<SampleEntry>& entries)
{
    std::vector<FixtureEntry> records;
    std::vector<Bytes> data;
    for (const SampleEntry& e : entries) {
        FixtureEntry record;
        record.name = e.name;
        record.path = e.path;
        record.date = e.date;
        record.unpackedSize = static_cast<std::uint32_t>(e.content.size());
        record.compression = e.packed ? 3 : 1;
        records.push_back(record);
        data.push_back(e.content.empty() ? Bytes() : e.packed ? gzipBytes(e.content) : e.content);
    }
    LaidOutArchive out;
    out.bytes = ArchiveBuilder::withData(records, data);
    // withData sets the offsets and sizes of entries with data; read them
    // back in the same way for the tests' expectations
    std::uint32_t at = 8;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (data[i].empty())
            continue;
        records[i].offset = at;
        records[i].size = static_cast<std::uint32_t>(data[i].size());
        at += records[i].size;
    }
    out.records = records;
    return out;
}

// A small archive of every kind of entry: packed text, stored bink data, a
// packed sound, a pointer entry, and a name with a Latin-1 letter.
inline std::vector<SampleEntry> sampleEntries()
{
    return {
        {"strings.intro.h4d", "", contentBytes(3000, 1), true, 1000000000u},
        {"bink.movie.h4d", "", contentBytes(5000, 2, false), false, 0},
        {"sound.theme.h4d", "", contentBytes(70000, 3, false), true, 0},
        {"font.big.h4d", "fonts/big.h4d", Bytes(), true, 0},
        {"table.caf\xE9.h4d", "", contentBytes(10, 4), true, 0},
    };
}
