// Builds .h4r archives byte by byte for tests and benchmarks, independently
// of the engine's own writer, so a fixture can hold any layout: directory
// anywhere, both record forms, odd lengths, damaged bytes.
#pragma once

#include "Bytes.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct FixtureEntry {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t unpackedSize = 0;
    std::uint32_t date = 0;
    std::string name;
    std::string path;
    std::uint16_t extra = 0;
    std::uint32_t compression = 1;
};

class ArchiveBuilder {
public:
    static void putU16(std::vector<unsigned char>& out, std::uint16_t value)
    {
        out.push_back(static_cast<unsigned char>(value & 0xFF));
        out.push_back(static_cast<unsigned char>(value >> 8));
    }

    static void putU32(std::vector<unsigned char>& out, std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
    }

    // One directory record; the pointer form exactly when offset and size
    // are both 0, as the reader expects.
    static void putRecord(std::vector<unsigned char>& out, const FixtureEntry& e)
    {
        putU32(out, e.offset);
        putU32(out, e.size);
        putU32(out, e.unpackedSize);
        putU32(out, e.date);
        putU16(out, static_cast<std::uint16_t>(e.name.size()));
        out.insert(out.end(), e.name.begin(), e.name.end());
        const bool pointerForm = e.offset == 0 && e.size == 0;
        if (pointerForm)
            putU16(out, e.extra);
        putU16(out, static_cast<std::uint16_t>(e.path.size()));
        out.insert(out.end(), e.path.begin(), e.path.end());
        if (!pointerForm)
            putU16(out, e.extra);
        putU32(out, e.compression);
    }

    // Header, then the data area (placed as given), then the directory at
    // the end: the layout most foreign archives have.
    static std::vector<unsigned char> directoryAtEnd(const std::vector<unsigned char>& data,
                                                     const std::vector<FixtureEntry>& entries)
    {
        std::vector<unsigned char> out;
        putU32(out, 0x05523448);
        putU32(out, static_cast<std::uint32_t>(8 + data.size()));
        out.insert(out.end(), data.begin(), data.end());
        putU32(out, static_cast<std::uint32_t>(entries.size()));
        for (const FixtureEntry& e : entries)
            putRecord(out, e);
        return out;
    }

    // Each entry with data gets the next bytes of the data area behind the
    // 8-byte header, with its offset and size set to match; entries whose
    // data are empty stay as given (pointer entries). Directory at the end.
    static std::vector<unsigned char> withData(std::vector<FixtureEntry> entries,
                                               const std::vector<std::vector<unsigned char>>& data)
    {
        std::vector<unsigned char> area;
        for (std::size_t i = 0; i < entries.size() && i < data.size(); ++i) {
            if (data[i].empty())
                continue;
            entries[i].offset = static_cast<std::uint32_t>(8 + area.size());
            entries[i].size = static_cast<std::uint32_t>(data[i].size());
            area.insert(area.end(), data[i].begin(), data[i].end());
        }
        return directoryAtEnd(area, entries);
    }

    // The directory straight after the header (offset 8); entries' offsets
    // are taken as given, so the caller lays out the data that follows.
    static std::vector<unsigned char> directoryFirst(const std::vector<FixtureEntry>& entries)
    {
        std::vector<unsigned char> out;
        putU32(out, 0x05523448);
        putU32(out, 8);
        putU32(out, static_cast<std::uint32_t>(entries.size()));
        for (const FixtureEntry& e : entries)
            putRecord(out, e);
        return out;
    }
};
