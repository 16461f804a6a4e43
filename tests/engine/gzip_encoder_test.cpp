// The one gzip encoder: its members are zlib's level-6 gzip output with a
// header fixed to the same bytes on every system, whether the content is
// packed whole, fed in pieces, or built into an archive.
#include "Bytes.h"
#include "ScratchDir.h"

#include "ArchiveDirectory.h"
#include "codec/gzipencoder.h"
#include "format/openarchive.h"
#include "ops/buildarchive.h"

#include <gtest/gtest.h>

#include <string>

using namespace qel;

namespace {

// Deflate, no flags, no modification time, extra flags 0 (level 6), Unix.
const Bytes FixedHeader = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

// The member zlib's own gzip wrapper makes of data (level 6, memory level
// 8), with the header every build of the engine writes.
Bytes expectedMember(const Bytes& data)
{
    Bytes member = gzipBytes(data);
    std::copy(FixedHeader.begin(), FixedHeader.end(), member.begin());
    return member;
}

// data fed to a started encoder in pieces of piece bytes.
bool streamIn(GzipEncoder& encoder, const Bytes& data, std::size_t piece, Bytes& member)
{
    member.clear();
    const ByteSink collect = [&member](const unsigned char* bytes, std::size_t length) {
        member.insert(member.end(), bytes, bytes + length);
        return true;
    };
    if (!encoder.begin(collect))
        return false;
    for (std::size_t at = 0; at < data.size(); at += piece) {
        if (!encoder.write(data.data() + at, std::min(piece, data.size() - at)))
            return false;
    }
    return encoder.finish();
}

} // namespace

// The same encoder, member after member, in memory and in pieces of every
// size around its 32 KiB block, gives zlib's bytes; a member whose output
// was refused fails and leaves the next member right.
TEST(GzipEncoder, MembersAreZlibsBytesBehindTheFixedHeader)
{
    const Bytes contents[] = {
        {},
        Bytes{'x'},
        contentBytes(5000, 1),
        mixedBytes(70000, 2),
        noiseBytes(100000, 3),
        patternBytes((3 << 20) + 7, 4),
    };
    GzipEncoder encoder;
    for (const Bytes& data : contents) {
        SCOPED_TRACE(data.size());
        const Bytes expected = expectedMember(data);
        Bytes packed;
        ASSERT_TRUE(encoder.pack(data.data(), data.size(), packed));
        EXPECT_TRUE(packed == expected);
        EXPECT_EQ(packed.capacity(), packed.size());
        for (const std::size_t piece : {std::size_t(1000), std::size_t(0x8000), std::size_t(0x8001), data.size() + 1}) {
            SCOPED_TRACE(piece);
            Bytes streamed;
            ASSERT_TRUE(streamIn(encoder, data, piece, streamed));
            EXPECT_TRUE(streamed == expected);
        }
    }

    const Bytes data = noiseBytes(200000, 5);
    int blocks = 0;
    ASSERT_TRUE(encoder.begin([&blocks](const unsigned char*, std::size_t) { return ++blocks < 2; }));
    EXPECT_FALSE(encoder.write(data.data(), data.size()));
    EXPECT_FALSE(encoder.finish());
    Bytes again;
    ASSERT_TRUE(streamIn(encoder, data, 0x8000, again));
    EXPECT_TRUE(again == expectedMember(data));
}

// A packed entry of a built archive is that member, through packed files,
// in memory, and in memory on two threads.
TEST(GzipEncoder, PackedEntriesOfABuildCarryTheFixedHeader)
{
    const Bytes text = contentBytes(70000, 6);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ScratchDir dir;
        ASSERT_TRUE(writeBytes(dir.file("strings.a.txt"), text));
        ASSERT_TRUE(writeBytes(dir.file("strings.empty.txt"), {}));
        ASSERT_TRUE(writeText(dir.file("list.h4l"),
                              "[H4R File List]\r\nnew.h4r\r\n3\r\nstrings.a.txt\r\nstrings.empty.txt\r\n[End]"));
        BuildArchiveOptions options;
        options.threads = run == 2 ? 2 : 1;
        options.packInMemory = run > 0;
        options.removePackedFiles = true;
        ASSERT_EQ(buildArchive(dir.file("list.h4l").c_str(), options).status, BuildOutcome::Status::Built);

        ArchiveDirectory directory;
        ASSERT_EQ(openArchive(directory, dir.file("new.h4r").c_str()).kind(), ArchiveStatus::Loaded);
        ASSERT_EQ(directory.entryCount, 2u);
        const Bytes archive = readBytes(dir.file("new.h4r"));
        for (ui32 i = 0; i < 2; ++i) {
            const Bytes expected = expectedMember(i == 0 ? text : Bytes());
            ASSERT_EQ(directory.sizes[i], expected.size());
            ASSERT_LE(directory.offsets[i] + expected.size(), archive.size());
            const Bytes entry(archive.begin() + directory.offsets[i],
                              archive.begin() + directory.offsets[i] + expected.size());
            EXPECT_TRUE(Bytes(entry.begin(), entry.begin() + 10) == FixedHeader);
            EXPECT_TRUE(entry == expected);
        }
    }
}
