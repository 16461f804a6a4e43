// Raw deflate data written bit by bit, for what no encoder makes: streams
// that libdeflate inflates and zlib refuses, one for each construct the two
// read differently, and a gzip member around such data with the trailer of
// libdeflate's reading, which passes its CRC-32 and length checks.
#pragma once

#include "Bytes.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Bits in the order deflate sends them: values least significant bit first,
// Huffman code words most significant bit first.
class DeflateBits {
public:
    void put(unsigned value, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            putBit((value >> i) & 1);
    }

    void putCode(unsigned code, unsigned length)
    {
        for (unsigned i = length; i-- > 0;)
            putBit((code >> i) & 1);
    }

    // Pads with zero bits to the next byte.
    void align()
    {
        while (used_ != 0)
            putBit(0);
    }

    void putBytes(const Bytes& bytes)
    {
        align();
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }

    Bytes bytes()
    {
        align();
        return bytes_;
    }

private:
    void putBit(unsigned bit)
    {
        if (used_ == 0)
            bytes_.push_back(0);
        bytes_.back() = static_cast<unsigned char>(bytes_.back() | (bit << used_));
        used_ = (used_ + 1) % 8;
    }

    Bytes bytes_;
    unsigned used_ = 0;
};

// The canonical code words of a code of these lengths.
inline std::vector<unsigned> canonicalCodes(const std::vector<unsigned char>& lengths)
{
    unsigned counts[16] = {};
    for (unsigned char length : lengths)
        ++counts[length];
    counts[0] = 0;
    unsigned next[16] = {};
    unsigned code = 0;
    for (unsigned length = 1; length < 16; ++length) {
        code = (code + counts[length - 1]) << 1;
        next[length] = code;
    }
    std::vector<unsigned> codes(lengths.size());
    for (std::size_t s = 0; s < lengths.size(); ++s)
        codes[s] = lengths[s] ? next[lengths[s]]++ : 0;
    return codes;
}

// A final dynamic block's header for these length and distance codes: each
// length sent as its own code-length symbol, through a complete code over
// the lengths used (and 0 beside a single one).
inline void putDynamicHeader(DeflateBits& out, const std::vector<unsigned char>& lengthCodes,
                             const std::vector<unsigned char>& distanceCodes)
{
    std::vector<unsigned char> all = lengthCodes;
    all.insert(all.end(), distanceCodes.begin(), distanceCodes.end());
    std::vector<unsigned char> used;
    for (unsigned char length : all) {
        if (std::find(used.begin(), used.end(), length) == used.end())
            used.push_back(length);
    }
    if (used.size() == 1)
        used.push_back(used[0] == 0 ? 1 : 0);
    // lengths 1, 2, ..., k-1, k-1: a complete code
    std::vector<unsigned char> codeLengthLengths(19, 0);
    for (std::size_t k = 0; k < used.size(); ++k)
        codeLengthLengths[used[k]] = static_cast<unsigned char>(k + 1 < used.size() ? k + 1 : k);
    const std::vector<unsigned> codeLengthCodes = canonicalCodes(codeLengthLengths);
    static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

    out.put(1, 1); // final
    out.put(2, 2); // dynamic codes
    out.put(static_cast<unsigned>(lengthCodes.size() - 257), 5);
    out.put(static_cast<unsigned>(distanceCodes.size() - 1), 5);
    out.put(19 - 4, 4);
    for (unsigned symbol : order)
        out.put(codeLengthLengths[symbol], 3);
    for (unsigned char length : all)
        out.putCode(codeLengthCodes[length], codeLengthLengths[length]);
}

// A code over count symbols whose lengths are given for some and 0 for the
// rest.
inline std::vector<unsigned char> codeLengths(std::size_t count,
                                              const std::vector<std::pair<unsigned, unsigned char>>& given)
{
    std::vector<unsigned char> lengths(count, 0);
    for (const auto& [symbol, length] : given)
        lengths[symbol] = length;
    return lengths;
}

// Fixed-code symbols: literals and lengths, then distances.
inline void putFixedLengthCode(DeflateBits& out, unsigned symbol)
{
    if (symbol < 144)
        out.putCode(0x30 + symbol, 8);
    else if (symbol < 256)
        out.putCode(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        out.putCode(symbol - 256, 7);
    else
        out.putCode(0xC0 + symbol - 280, 8);
}

struct TwoVerdictStream {
    std::string what;
    Bytes deflate;           // raw deflate data
    Bytes libdeflateContent; // what libdeflate inflates from them
    Bytes zlibContent;       // what zlib inflates before it refuses them
};

inline Bytes repeated(std::size_t count, char c)
{
    return Bytes(count, static_cast<unsigned char>(c));
}

// Deflate data libdeflate inflates and zlib refuses, one stream for each
// construct the two read differently.
inline std::vector<TwoVerdictStream> twoVerdictStreams()
{
    std::vector<TwoVerdictStream> streams;
    // 'A' (code 0), end of block (10) and a length of 3 (11)
    const std::vector<unsigned char> lengths = codeLengths(258, {{'A', 1}, {256, 2}, {257, 2}});

    {
        // one distance code word, 0: libdeflate reads 1 as the same code
        DeflateBits out;
        putDynamicHeader(out, lengths, {1});
        for (int i = 0; i < 96; ++i)
            out.putCode(0, 1);
        for (int i = 0; i < 100; ++i) {
            out.putCode(3, 2);
            out.putCode(1, 1);
        }
        out.putCode(2, 2);
        streams.push_back({"a distance read through the code word a one-symbol code leaves unassigned", out.bytes(),
                           repeated(396, 'A'), repeated(96, 'A')});
    }
    {
        // no distance code at all: libdeflate reads one bit as distance 1
        DeflateBits out;
        putDynamicHeader(out, lengths, {0});
        for (int i = 0; i < 10; ++i)
            out.putCode(0, 1);
        out.putCode(3, 2);
        out.putCode(0, 1);
        out.putCode(2, 2);
        streams.push_back({"a distance read from an empty distance code", out.bytes(), repeated(13, 'A'),
                           repeated(10, 'A')});
    }
    {
        // a block of fixed codes, then a block whose only code is the end
        // of block, 0, ended by the unassigned code word 1
        DeflateBits out;
        out.put(0, 1);
        out.put(1, 2);
        for (const char c : std::string("Hello"))
            putFixedLengthCode(out, static_cast<unsigned char>(c));
        putFixedLengthCode(out, 256);
        putDynamicHeader(out, codeLengths(257, {{256, 1}}), {1, 1});
        out.putCode(1, 1);
        streams.push_back({"an end of block read through the code word a one-symbol code leaves unassigned",
                           out.bytes(), bytesOf("Hello"), bytesOf("Hello")});
    }
    {
        // 287 length codes declared, the last one used by the code
        DeflateBits out;
        putDynamicHeader(out, codeLengths(287, {{256, 1}, {286, 1}}), {1, 1});
        out.putCode(0, 1);
        streams.push_back({"a block declaring 287 length codes", out.bytes(), Bytes(), Bytes()});
    }
    {
        // fixed length code 286, which libdeflate reads as a length of 258
        DeflateBits out;
        out.put(1, 1);
        out.put(1, 2);
        putFixedLengthCode(out, 'A');
        putFixedLengthCode(out, 286);
        out.put(0, 5); // distance 1
        putFixedLengthCode(out, 256);
        streams.push_back({"the fixed length code 286", out.bytes(), repeated(259, 'A'), repeated(1, 'A')});
    }
    {
        // fixed distance code 30, which libdeflate reads as distance 24577
        // and more: 30000 stored bytes come first
        const Bytes stored = contentBytes(30000, 7);
        DeflateBits out;
        out.put(0, 1);
        out.put(0, 2);
        out.align();
        out.putBytes({0x30, 0x75, 0xCF, 0x8A});
        out.putBytes(stored);
        out.put(1, 1);
        out.put(1, 2);
        putFixedLengthCode(out, 257);
        out.putCode(30, 5);
        out.put(0, 13);
        putFixedLengthCode(out, 256);
        Bytes content = stored;
        for (std::size_t i = 0; i < 3; ++i)
            content.push_back(content[content.size() - 24577]);
        streams.push_back({"the fixed distance code 30", out.bytes(), content, stored});
    }
    return streams;
}

// A gzip member of deflate data, with the CRC-32 and length of content.
inline Bytes gzipAround(const Bytes& deflate, const Bytes& content)
{
    const unsigned char header[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    Bytes member(sizeof header + deflate.size() + 8);
    auto at = std::copy(deflate.begin(), deflate.end(), std::copy(header, header + sizeof header, member.begin()));
    const uLong crc = crc32(0, content.data(), static_cast<uInt>(content.size()));
    for (const uLong value : {crc, static_cast<uLong>(content.size())}) {
        for (int shift = 0; shift < 32; shift += 8)
            *at++ = static_cast<unsigned char>((value >> shift) & 0xFF);
    }
    return member;
}
