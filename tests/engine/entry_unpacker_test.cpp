// Whole-entry unpacking (one read, one libdeflate call) against the
// streaming zlib reader: the same bytes and the same verdict for every kind
// of entry data, with the whole path taken only where it may be.
#include "InputFile.h"
#include "ArchiveBuilder.h"
#include "Bytes.h"
#include "DeflateStreams.h"
#include "ScratchDir.h"
#include "ArchiveDirectory.h"
#include "content/entryunpacker.h"
#include "format/openarchive.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace qel;

namespace {

// Packs gzip members of many shapes, sound and damaged, into one archive and reads each entry with
// two EntryUnpackers, one in Whole and one in Streamed mode, expecting equal results and output.
// Equal results cannot show which path ran, so contentInMemory is asked as well. The variants are
// made by editing a good member at fixed places of the gzip format: a 10-byte header with its
// flags at byte 3, and an 8-byte trailer holding the CRC-32 and then the length. A second test
// makes the sink or the progress callback refuse.
Bytes withHeaderFlag(const Bytes& member, unsigned char flag, const Bytes& afterHeader)
{
    // the 10-byte fixed header, the optional fields its flag announces, then
    // the rest of the member
    Bytes out(member.size() + afterHeader.size());
    const auto fieldsAt = std::copy(member.begin(), member.begin() + 10, out.begin());
    std::copy(member.begin() + 10, member.end(), std::copy(afterHeader.begin(), afterHeader.end(), fieldsAt));
    out[3] |= flag;
    return out;
}

struct Read {
    EntryDataResult result;
    Bytes output;
};

// The output holds whatever reached the sink, also when the read fails, so a caller can compare
// what was delivered before the failure.
Read readWith(EntryUnpacker& unpacker, std::FILE* file, std::uint64_t bytes, const ArchiveDirectory& d, ui32 i)
{
    Read read;
    const ByteSink sink = [&read](const unsigned char* data, std::size_t length) {
        read.output.insert(read.output.end(), data, data + length);
        return true;
    };
    read.result = unpacker.read(file, bytes, d, i, sink);
    return read;
}

TEST(EntryUnpacker, WholeGivesWhatStreamingGives)
{
    const Bytes text = contentBytes(70000, 3);
    const Bytes member = gzipBytes(text);
    Bytes badCrc = member;
    // The trailer's first byte belongs to the CRC-32; the length after it stays right.
    badCrc[badCrc.size() - 8] ^= 0xFF;
    Bytes lyingLength = member;
    // The length is stored low byte first, so this flips a bit of its top byte: 70000 turns into
    // 70000 + 16777216 = 16847216, while the CRC-32 stays right.
    lyingLength[lyingLength.size() - 1] ^= 0x01;
    Bytes headerCrcWrong = withHeaderFlag(member, 0x02, {0x12, 0x34});
    Bytes header(member.begin(), member.begin() + 10);
    // The header CRC covers the flag byte too, so the flag has to be set before the sum is taken.
    // Only the low 16 bits are stored, low byte first.
    header[3] |= 0x02;
    const uLong headerCrc = crc32(0, header.data(), static_cast<uInt>(header.size()));
    const Bytes headerCrcRight =
        withHeaderFlag(member, 0x02, {static_cast<unsigned char>(headerCrc), static_cast<unsigned char>(headerCrc >> 8)});
    // one distance code word, used: zlib takes it, but the walk leaves a
    // one-symbol code to zlib
    DeflateBits oneDistance;
    putDynamicHeader(oneDistance, codeLengths(258, {{'A', 1}, {256, 2}, {257, 2}}), {1});
    // The lengths 1, 2, 2 give 'A' the code 0, end of block (256) the code 2 and length 3 (257)
    // the code 3. The sequence therefore reads 'A', 'A', copy 3 bytes, distance code 0 (one byte
    // back), end: five 'A's, as the trailer made for it below claims. The fourth value is the
    // distance code, also one bit long.
    for (const unsigned code : {0u, 0u, 3u, 0u, 2u})
        oneDistance.putCode(code, code == 0 ? 1 : 2);
    struct Case {
        std::string what;
        Bytes data;
        std::uint32_t compression;
        bool whole; // read in memory rather than streamed
    };
    // A false in the last column does not mean a bad entry: two members or a matching header CRC
    // are valid gzip, yet are expected to be streamed. Flag 0x1C announces an extra field, a name
    // and a comment, in that order; {3, 0} is the extra field's length. The window bits 15 + 16
    // make zlib write a gzip wrapper.
    std::vector<Case> cases = {
        {"one clean member", member, 3, true},
        {"fixed codes only", deflateBytes(text, 15 + 16, 6, Z_FIXED), 3, true},
        {"stored blocks only", deflateBytes(text, 15 + 16, 0), 3, true},
        {"a name, a comment and an extra field in the header",
         withHeaderFlag(member, 0x1C, concat({{3, 0, 'x', 'y', 'z'}, bytesOf("name"), {0}, bytesOf("comment"), {0}})),
         3, true},
        {"a one-symbol distance code zlib reads", gzipAround(oneDistance.bytes(), repeated(5, 'A')), 3, false},
        {"an empty member", gzipBytes({}), 3, true},
        {"stored bytes", text, 1, true},
        {"stored bytes that look like gzip", member, 1, true},
        {"two members", concat({member, gzipBytes(bytesOf("more"))}), 3, false},
        {"trailing bytes", concat({member, bytesOf("xyz")}), 3, false},
        {"truncated", Bytes(member.begin(), member.end() - 100), 3, false},
        {"wrong CRC-32", badCrc, 3, false},
        {"wrong length trailer", lyingLength, 3, false},
        {"header CRC that does not match", headerCrcWrong, 3, false},
        {"header CRC that matches", headerCrcRight, 3, false},
        {"reserved header flag", withHeaderFlag(member, 0x20, {}), 3, false},
        {"not gzip", bytesOf("plain text, packed code"), 3, false},
        {"damage inside the deflate data", [&] { Bytes b = member; b[200] ^= 0x55; return b; }(), 3, false},
    };
    // each with the trailer of what libdeflate reads: zlib's verdict holds
    for (const TwoVerdictStream& stream : twoVerdictStreams())
        cases.push_back({stream.what, gzipAround(stream.deflate, stream.libdeflateContent), 3, false});
    // entries and data run parallel to cases, and the loop below relies on entry i of the loaded
    // directory being case i. The index in the name keeps the names distinct.
    std::vector<FixtureEntry> entries;
    std::vector<Bytes> data;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        FixtureEntry e;
        e.name = "strings.e" + std::to_string(i) + ".h4d";
        e.compression = cases[i].compression;
        entries.push_back(e);
        data.push_back(cases[i].data);
    }
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("a.h4r"), ArchiveBuilder::withData(entries, data)));
    ArchiveDirectory d;
    ASSERT_EQ(openArchive(d, dir.file("a.h4r").c_str()).kind(), ArchiveStatus::Loaded);
    FileHandle file = openInput(dir.file("a.h4r"));
    ASSERT_TRUE(file);
    const std::uint64_t bytes = d.identity.size;

    // one unpacker of each kind serves every case in turn, so state left by
    // an earlier entry would show
    EntryUnpacker whole(EntryUnpacker::Mode::Whole);
    EntryUnpacker streamed(EntryUnpacker::Mode::Streamed);
    for (ui32 i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Read fast = readWith(whole, file.get(), bytes, d, i);
        // Both unpackers share one FILE, so neither can count on the position the other left
        // behind.
        const Read slow = readWith(streamed, file.get(), bytes, d, i);
        EXPECT_EQ(fast.result.inFile, slow.result.inFile);
        EXPECT_EQ(fast.result.data.ok, slow.result.data.ok);
        EXPECT_EQ(fast.result.data.clean, slow.result.data.clean);
        EXPECT_EQ(fast.result.data.gzip, slow.result.data.gzip);
        EXPECT_EQ(fast.result.data.bytes, slow.result.data.bytes);
        // Compared for failing entries as well: both modes must have delivered the same bytes
        // before giving up.
        EXPECT_TRUE(fast.output == slow.output);
        const unsigned char* content = nullptr;
        std::size_t length = 0;
        // Asked of the same unpacker right after its read, so the answer must not depend on what
        // that read left behind. In Streamed mode it is false even for the clean cases.
        EXPECT_EQ(whole.contentInMemory(file.get(), bytes, d, i, content, length), cases[i].whole);
        EXPECT_FALSE(streamed.contentInMemory(file.get(), bytes, d, i, content, length));
    }
}

// A sink that refuses, and progress that stops, fail the entry on the
// whole path as they do when streaming.
TEST(EntryUnpacker, RefusalsFailTheEntry)
{
    // One clean member, a shape the test above expects to be read whole, so the refusals below
    // meet that path.
    const Bytes member = gzipBytes(contentBytes(5000, 1));
    FixtureEntry e;
    e.name = "strings.a.h4d";
    e.compression = 3;
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("a.h4r"), ArchiveBuilder::withData({e}, {member})));
    ArchiveDirectory d;
    ASSERT_EQ(openArchive(d, dir.file("a.h4r").c_str()).kind(), ArchiveStatus::Loaded);
    FileHandle file = openInput(dir.file("a.h4r"));
    EntryUnpacker whole(EntryUnpacker::Mode::Whole);
    const ByteSink refuse = [](const unsigned char*, std::size_t) { return false; };
    const ByteSink take = [](const unsigned char*, std::size_t) { return true; };
    EXPECT_FALSE(whole.read(file.get(), d.identity.size, d, 0, refuse).data.ok);
    EXPECT_FALSE(whole.read(file.get(), d.identity.size, d, 0, take, [](std::uint64_t) { return false; }).data.ok);
    // The same unpacker must still succeed after two failed reads, which shows that a refusal
    // leaves nothing behind.
    EXPECT_TRUE(whole.read(file.get(), d.identity.size, d, 0, take).data.clean);
}

} // namespace
