// Bytes for tests, benches and fuzz seeds: text as bytes, the deterministic
// contents fixtures are made of, whole-file reads and writes, and gzip in
// memory through zlib itself (an independent reference for the engine's
// packer and unpacker).
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include <zlib.h>

#include "NativePath.h"

#ifdef _WIN32
#include <windows.h>
#endif

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline std::string textOf(const Bytes& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Deterministic content, different for each seed: text-like (twelve
// letters, packs well) or noise (does not pack). Tests that only need
// "some bytes" use these; the exact sequence matters to none of them.
inline Bytes contentBytes(std::size_t size, unsigned seed, bool textLike = true)
{
    Bytes bytes(size);
    std::uint32_t value = seed * 2654435761u + 7;
    for (std::size_t i = 0; i < size; ++i) {
        value = value * 1103515245u + 12345u;
        bytes[i] = textLike ? static_cast<unsigned char>("abc de\r\nfgh "[(value >> 16) % 12])
                            : static_cast<unsigned char>(value >> 23);
    }
    return bytes;
}

inline Bytes noiseBytes(std::size_t size, unsigned seed)
{
    return contentBytes(size, seed, false);
}

// Runs of 5000 text-like bytes (which deflate packs) alternating with runs
// of noise (which gzip stores), so a gzip stream of it holds both kinds of
// block.
inline Bytes mixedBytes(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    unsigned state = seed;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        const unsigned char random = static_cast<unsigned char>(state >> 16);
        bytes[i] = (i / 5000) % 2 == 0 ? static_cast<unsigned char>('a' + i % 7) : random;
    }
    return bytes;
}

// A periodic pattern with a slow drift: every byte value occurs, runs are
// short, and it packs a little; cheap enough for many megabytes.
inline Bytes patternBytes(std::size_t size, unsigned seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 31 + seed) ^ (i >> 7));
    return bytes;
}

// The whole file at path; empty when it cannot be read.
inline Bytes readBytes(const std::string& path)
{
    Bytes bytes;
    if (std::FILE* file = openPath(path, "rb")) {
        unsigned char block[65536];
        std::size_t got;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            bytes.insert(bytes.end(), block, block + got);
        std::fclose(file);
    }
    return bytes;
}

inline std::string readText(const std::string& path)
{
    return textOf(readBytes(path));
}

// Writes size bytes at data as the whole file at path; false when the file
// cannot be made or written in full.
inline bool writeBytes(const std::string& path, const void* data, std::size_t size)
{
    std::FILE* file = openPath(path, "wb");
    if (!file)
        return false;
    // an empty vector's data() may be null, which fwrite must not get
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

inline bool writeBytes(const std::string& path, const Bytes& bytes)
{
    return writeBytes(path, bytes.data(), bytes.size());
}

inline bool writeText(const std::string& path, const std::string& text)
{
    return writeBytes(path, text.data(), text.size());
}

// data packed by zlib's deflate at level: windowBits 15 + 16 makes one gzip
// member (RFC 1952), -15 raw deflate data with no header or trailer;
// strategy Z_FIXED makes blocks of fixed codes only.
inline Bytes deflateBytes(const Bytes& data, int windowBits, int level, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream stream{};
    deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, strategy);
    Bytes out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32);
    stream.next_in = const_cast<unsigned char*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// data as one gzip member (RFC 1952), made with zlib's deflate directly.
inline Bytes gzipBytes(const Bytes& data)
{
    return deflateBytes(data, 15 + 16, 6);
}

// Everything zlib's inflate can decode from the start of gz, which may be
// cut short or damaged. complete (when given) tells whether gz was exactly
// one whole gzip member, nothing after it.
inline Bytes gunzipBytes(const Bytes& gz, bool* complete = nullptr)
{
    Bytes out;
    z_stream stream{};
    int status = inflateInit2(&stream, 15 + 16);
    const bool initialised = status == Z_OK;
    stream.next_in = const_cast<unsigned char*>(gz.data());
    stream.avail_in = static_cast<uInt>(gz.size());
    while (status == Z_OK) {
        unsigned char block[65536];
        stream.next_out = block;
        stream.avail_out = sizeof block;
        status = inflate(&stream, Z_NO_FLUSH);
        out.insert(out.end(), block, block + (sizeof block - stream.avail_out));
    }
    if (complete)
        *complete = status == Z_STREAM_END && stream.avail_in == 0;
    if (initialised)
        inflateEnd(&stream);
    return out;
}

// A stream for reading size bytes at data (size > 0): the memory itself
// through fmemopen, or on Windows, which has none, a temporary copy that
// closing the stream deletes.
inline std::FILE* readStreamOver(void* data, std::size_t size)
{
#ifdef _WIN32
    wchar_t folder[MAX_PATH + 1];
    wchar_t name[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"qel", 0, name) == 0)
        return nullptr;
    std::FILE* file = _wfopen(name, L"w+bD");
    if (file && (std::fwrite(data, 1, size, file) != size || std::fseek(file, 0, SEEK_SET) != 0)) {
        std::fclose(file);
        return nullptr;
    }
    return file;
#else
    return fmemopen(data, size, "rb");
#endif
}
