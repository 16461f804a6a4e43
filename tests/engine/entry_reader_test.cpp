// The pull-based entry reader: whatever the size of the caller's reads, it
// hands out the bytes and the outcome the push-style unpacker and
// readEntryData give for the same input.
#include "Bytes.h"
#include "ScratchDir.h"
#include "ArchiveDirectory.h"
#include "content/entryreader.h"
#include "helpers.h"
#include "codec/rangereader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace qel;

namespace {

Bytes sample(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 7) ^ (i >> 5) ^ (i >> 13));
    return bytes;
}

// A memory stream over bytes; fmemopen wants a non-empty buffer, so one
// spare byte follows that no range claims.
struct MemoryStream {
    explicit MemoryStream(const Bytes& bytes) : buffer(bytes)
    {
        buffer.push_back(0);
        stream = readStreamOver(buffer.data(), buffer.size());
    }
    ~MemoryStream() { std::fclose(stream); }
    Bytes buffer;
    std::FILE* stream = nullptr;
};

struct Pulled {
    UnpackResult result;
    Bytes output;
};

// Reads everything from reader in pieces of step bytes.
Pulled pullAll(EntryReader& reader, std::size_t step)
{
    Pulled out;
    Bytes piece(step);
    for (;;) {
        const std::size_t got = reader.read(piece.data(), step);
        out.output.insert(out.output.end(), piece.begin(), piece.begin() + static_cast<long>(got));
        if (got < step)
            break;
    }
    out.result = reader.result();
    return out;
}

void expectSame(const Pulled& got, const UnpackResult& result, const Bytes& output)
{
    EXPECT_EQ(got.result.ok, result.ok);
    EXPECT_EQ(got.result.clean, result.clean);
    EXPECT_EQ(got.result.gzip, result.gzip);
    EXPECT_EQ(got.result.bytes, result.bytes);
    EXPECT_EQ(got.output.size(), output.size());
    EXPECT_TRUE(got.output == output);
}

// One reader serves every case and read size in turn, so state left over
// from an earlier range (a member cut short, damage) would show.
TEST(EntryReader, GivesWhatUnpackGzipGivesForEveryReadSize)
{
    const Bytes a = sample(70000);
    const Bytes b(40, 'b');
    const Bytes member = gzipBytes(a);
    Bytes badCrc = gzipBytes(b);
    badCrc[badCrc.size() - 8] ^= 0xFF;
    struct Case {
        const char* what;
        Bytes input;
        std::uint64_t claimed; // input bytes the range holds
    };
    const Case cases[] = {
        {"one member", member, member.size()},
        {"two members", concat({member, gzipBytes(b)}), member.size() + gzipBytes(b).size()},
        {"trailing garbage", concat({gzipBytes(b), Bytes{'j', 'u', 'n', 'k'}}), gzipBytes(b).size() + 4},
        {"truncated", Bytes(member.begin(), member.end() - 2000), member.size() - 2000},
        {"damaged CRC", badCrc, badCrc.size()},
        {"not gzip", a, a.size()},
        {"one magic byte", Bytes{0x1f}, 1},
        {"empty", {}, 0},
        {"range shorter than claimed", member, member.size() + 10},
        {"plain range shorter than claimed", a, a.size() + 10},
        {"range ends inside the data", member, member.size() / 2},
    };
    EntryReader reader;
    for (const Case& c : cases) {
        Bytes expected;
        MemoryStream pushed(c.input);
        const UnpackResult result =
            unpackGzip(pushed.stream, c.claimed, [&](const unsigned char* data, std::size_t length) {
                expected.insert(expected.end(), data, data + length);
                return true;
            });
        for (const std::size_t step : {std::size_t(1), std::size_t(7), BlockSize, 3 * BlockSize + 5}) {
            SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(step));
            MemoryStream pulled(c.input);
            reader.openRange(pulled.stream, c.claimed, RangePacking::Gzip);
            expectSame(pullAll(reader, step), result, expected);
        }
    }
}

// Raw ranges are handed out as they are, gzip magic or not; one that holds
// fewer bytes than claimed hands out none of its last piece and fails.
TEST(EntryReader, RawRangesPassThroughAllOrNothing)
{
    const Bytes packed = gzipBytes(sample(50000));
    EntryReader reader;
    for (const std::size_t step : {std::size_t(1), std::size_t(7), BlockSize}) {
        SCOPED_TRACE(step);
        MemoryStream whole(packed);
        reader.openRange(whole.stream, packed.size(), RangePacking::Raw);
        UnpackResult result;
        result.ok = result.clean = true;
        result.bytes = packed.size();
        expectSame(pullAll(reader, step), result, packed);

        MemoryStream shorter(packed);
        reader.openRange(shorter.stream, packed.size() + 2, RangePacking::Raw);
        const Pulled cut = pullAll(reader, BlockSize);
        EXPECT_FALSE(cut.result.ok);
        EXPECT_EQ(cut.output.size() % BlockSize, 0u);
        // a range that ends early is no failure of the system's
        EXPECT_EQ(cut.result.systemError, 0);
    }
}

// A read that fails hands the system's reason out with the result, raw or
// gzip.
TEST(EntryReader, AFailedReadCarriesTheSystemsReason)
{
    ScratchDir dir;
    for (const RangePacking packing : {RangePacking::Raw, RangePacking::Gzip}) {
        int reason = 0;
        FileHandle unreadable(unreadableStream(dir.path(), reason));
        ASSERT_TRUE(unreadable);
        EntryReader reader;
        reader.openRange(unreadable.get(), 100, packing);
        const Pulled pulled = pullAll(reader, BlockSize);
        EXPECT_FALSE(pulled.result.ok);
        EXPECT_EQ(pulled.result.systemError, reason);
    }
}

// An entry of an archive reads as readEntryData delivers it: stored,
// packed, a pointer entry, data past the end of the file.
TEST(EntryReader, EntriesReadAsReadEntryDataDeliversThem)
{
    const Bytes text = sample(100000);
    const Bytes packed = gzipBytes(text);
    Bytes file(16, 0);
    file.insert(file.end(), text.begin(), text.end());
    file.insert(file.end(), packed.begin(), packed.end());
    ArchiveDirectory directory;
    ASSERT_TRUE(directory.allocate(4));
    const ui32 offsets[] = {16, static_cast<ui32>(16 + text.size()), 0, static_cast<ui32>(file.size() - 10)};
    const ui32 sizes[] = {static_cast<ui32>(text.size()), static_cast<ui32>(packed.size()), 0, 11};
    const ui32 codes[] = {CompressionStored, CompressionGzip, CompressionStored, CompressionStored};
    for (ui32 i = 0; i < 4; ++i) {
        directory.offsets[i] = offsets[i];
        directory.sizes[i] = sizes[i];
        directory.compressions[i] = codes[i];
    }
    MemoryStream archive(file);
    EntryReader reader;
    for (ui32 i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        Bytes expected;
        const EntryDataResult pushed =
            readEntryData(archive.stream, file.size(), directory, i, [&](const unsigned char* data, std::size_t n) {
                expected.insert(expected.end(), data, data + n);
                return true;
            });
        EXPECT_EQ(reader.open(archive.stream, file.size(), directory, i), pushed.inFile);
        EXPECT_EQ(reader.inFile(), pushed.inFile);
        expectSame(pullAll(reader, 7), pushed.data, expected);
    }
    EXPECT_FALSE(reader.open(archive.stream, file.size(), directory, 4));
    EXPECT_FALSE(reader.inFile());
    EXPECT_EQ(pullAll(reader, 7).output.size(), 0u);
}

// progress sees the content handed out so far and can end it as a failure.
TEST(EntryReader, ProgressCanStopTheContent)
{
    const Bytes packed = gzipBytes(sample(3 << 20));
    MemoryStream in(packed);
    EntryReader reader;
    std::uint64_t seen = 0;
    reader.openRange(in.stream, packed.size(), RangePacking::Gzip, [&](std::uint64_t done) {
        seen = done;
        return false;
    });
    const Pulled got = pullAll(reader, BlockSize);
    EXPECT_FALSE(got.result.ok);
    EXPECT_FALSE(got.result.clean);
    EXPECT_GT(seen, 0u);
    EXPECT_EQ(got.output.size(), seen);
    EXPECT_LT(seen, std::uint64_t(3) << 20);
}

} // namespace
