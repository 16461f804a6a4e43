// Directory records: the bytes of both forms written and read back, texts
// longer than a buffer, records cut short, and a record of size 0 whose
// offset is not 0, which has the regular form and is a pointer entry to
// every operation.
#include "ArchiveBuilder.h"
#include "ArchiveDirectory.h"
#include "BuildSequence.h"
#include "ScratchDir.h"
#include "format/directoryrecord.h"
#include "ops/parallelextract.h"
#include "ops/verify.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace qel;

namespace {

FixtureEntry fixture(ui32 offset, ui32 size, std::string name, std::string path, std::uint16_t extra)
{
    FixtureEntry e;
    e.offset = offset;
    e.size = size;
    e.unpackedSize = size + 7;
    e.date = 1000000000u + offset;
    e.name = std::move(name);
    e.path = std::move(path);
    e.extra = extra;
    e.compression = 3;
    return e;
}

DirectoryRecord recordOf(const FixtureEntry& e)
{
    DirectoryRecord r;
    r.offset = e.offset;
    r.size = e.size;
    r.unpackedSize = e.unpackedSize;
    r.date = e.date;
    r.nameLength = static_cast<std::uint16_t>(e.name.size());
    r.pathLength = static_cast<std::uint16_t>(e.path.size());
    r.extra = e.extra;
    r.compression = e.compression;
    return r;
}

// Reads records from bytes written to a scratch file, as load reads them.
class RecordFile {
public:
    explicit RecordFile(const Bytes& bytes)
    {
        EXPECT_TRUE(writeBytes(scratch_.file("records"), bytes));
        EXPECT_TRUE(openFile(scratch_.file("records").c_str(), "rb", file_));
        reader_ = std::make_unique<RecordReader>(file_.get());
    }
    bool read(DirectoryRecord& record) { return reader_->read(record, name, path); }

    std::array<char, 256> name{};
    std::array<char, 256> path{};

private:
    ScratchDir scratch_;
    FileHandle file_;
    std::unique_ptr<RecordReader> reader_;
};

// Extra values and paths are chosen so that a record read in the wrong
// form gives another path and extra.
const std::vector<FixtureEntry>& formEntries()
{
    static const std::vector<FixtureEntry> entries = {
        fixture(0, 0, "sound.ptr", "data/sound.real", 0x0203),  // pointer form
        fixture(0, 10, "font.zero_offset", "fonts/a", 0x0405),  // regular: size only
        fixture(100, 0, "table.zero_size", "tables/b", 0x0607), // regular: offset only
        fixture(20, 44, "bitmap_raw.pic", "", 0x0809),          // regular, empty path
    };
    return entries;
}

} // namespace

// The bytes are those of the layout as the test builder spells it, and
// reading them gives every field back; only offset 0 with size 0 puts the
// extra value before the path.
TEST(DirectoryRecord, BothFormsAreWrittenAsLaidOutAndReadBack)
{
    Bytes written;
    Bytes expected;
    for (const FixtureEntry& e : formEntries()) {
        appendRecord(written, recordOf(e), e.name.c_str(), e.path.c_str());
        ArchiveBuilder::putRecord(expected, e);
    }
    ASSERT_EQ(written, expected);

    RecordFile file(written);
    for (const FixtureEntry& e : formEntries()) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(hasPointerForm(e.offset, e.size), e.offset == 0 && e.size == 0);
        DirectoryRecord r;
        ASSERT_TRUE(file.read(r));
        EXPECT_EQ(r.offset, e.offset);
        EXPECT_EQ(r.size, e.size);
        EXPECT_EQ(r.unpackedSize, e.unpackedSize);
        EXPECT_EQ(r.date, e.date);
        EXPECT_EQ(r.extra, e.extra);
        EXPECT_EQ(r.compression, e.compression);
        EXPECT_EQ(std::string(file.name.data()), e.name);
        EXPECT_EQ(std::string(file.path.data()), e.path);
        EXPECT_EQ(recordBytes(r.nameLength, r.pathLength), 26 + e.name.size() + e.path.size());
    }
}

// A text over 255 bytes keeps its first 255 and tells its stored length;
// the record after it is read from the right place.
TEST(DirectoryRecord, LongTextsKeep255BytesAndTheNextRecordStaysInPlace)
{
    const std::vector<FixtureEntry> entries = {
        fixture(0, 0, std::string(300, 'n'), std::string(65535, 'p'), 0x1111),
        fixture(40, 2, "font.next", "after", 0x2222),
    };
    Bytes bytes;
    for (const FixtureEntry& e : entries)
        ArchiveBuilder::putRecord(bytes, e);
    RecordFile file(bytes);
    DirectoryRecord r;
    ASSERT_TRUE(file.read(r));
    EXPECT_EQ(r.nameLength, 300);
    EXPECT_EQ(r.pathLength, 65535);
    EXPECT_EQ(r.extra, 0x1111);
    EXPECT_EQ(std::string(file.name.data()), std::string(255, 'n'));
    EXPECT_EQ(std::string(file.path.data()), std::string(255, 'p'));
    ASSERT_TRUE(file.read(r));
    EXPECT_EQ(r.offset, 40u);
    EXPECT_EQ(r.extra, 0x2222);
    EXPECT_EQ(std::string(file.path.data()), "after");
}

TEST(DirectoryRecord, ARecordCutShortAnywhereIsNotRead)
{
    for (const FixtureEntry& e : formEntries()) {
        Bytes whole;
        ArchiveBuilder::putRecord(whole, e);
        for (std::size_t length = 0; length < whole.size(); ++length) {
            SCOPED_TRACE(e.name + " cut to " + std::to_string(length));
            RecordFile file(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)));
            DirectoryRecord r;
            EXPECT_FALSE(file.read(r));
        }
    }
}

// An archive from elsewhere may give an entry of size 0 an offset: inside
// the header, on the directory, or past the file's end. Its record has the
// regular form, and it is a pointer entry all the same: extraction writes
// no file but lists its path, verify finds nothing wrong with its place,
// and the archive built from the list stores it with offset 0, in the
// pointer form. (The window's "Select pointers" picks such an entry too:
// tests/gui/test_window.cpp, entry 5 of its selection fixture.)
TEST(DirectoryRecord, SizeZeroWithAnOffsetReadsInTheRegularFormAndIsAPointerEntry)
{
    const Bytes data = bytesOf("0123456789");
    for (const ui32 offset : {0u, 4u, 10u, 0x7FFFFFF0u}) {
        SCOPED_TRACE("offset " + std::to_string(offset));
        std::vector<FixtureEntry> entries = {
            fixture(8, 10, "strings.data", "", 0),
            fixture(offset, 0, "sound.ptr", "sound.h4d", 0x0102),
        };
        entries[0].unpackedSize = 10;
        entries[0].compression = CompressionStored;
        ScratchDir dir;
        const std::string archivePath = dir.file("data.h4r");
        ASSERT_TRUE(writeBytes(archivePath, ArchiveBuilder::directoryAtEnd(data, entries)));

        ArchiveDirectory d;
        ASSERT_EQ(d.load(archivePath.c_str()), 2u);
        EXPECT_EQ(d.offsets[1], offset);
        EXPECT_STREQ(d.paths[1].data(), "sound.h4d");
        EXPECT_EQ(d.extras[1], 0x0102);
        EXPECT_EQ(d.compressions[1], 3u);
        EXPECT_TRUE(isPointerEntry(d, 1));

        // extraction, one entry: counted, no file
        {
            const ScratchDir out;
            FileHandle archive;
            ASSERT_TRUE(openFile(archivePath.c_str(), "rb", archive));
            char written[256] = "untouched";
            d.selected[1] = 1;
            EXPECT_TRUE(d.extractEntry(archive.get(), 1, out.prefix().c_str(), written));
            EXPECT_STREQ(written, "untouched");
            EXPECT_TRUE(listDirectory(out.path()).empty());
        }
        // extraction with its list: the pointer line
        d.selected.assign(2, 1);
        ExtractionOutcome outcome;
        ASSERT_EQ(extractSelected(d, dir.prefix().c_str(), ExtractionOptions(), outcome), ExtractionStart::Started);
        EXPECT_EQ(outcome.extracted, 2u);
        EXPECT_EQ(textOf(readBytes(outcome.listPath)),
                  "[H4R File List]\r\ndata.h4r\r\n2\r\nstrings.txt\r\nsound.ptr|sound.h4d\r\n[End]");

        // verify: sound in every respect
        ArchiveDirectory checked;
        VerifyReport report;
        ArchiveStatus status = ArchiveStatus::Loaded;
        ASSERT_EQ(verifyArchive(checked, archivePath.c_str(), report, status).kind(), VerifyEnd::Checked);
        EXPECT_EQ(report.entries, 2u);
        EXPECT_TRUE(report.problems.empty());
        EXPECT_TRUE(report.warnings.empty());

        // built back: offset 0, so the pointer form, whose path reads back
        ASSERT_TRUE(buildFromList(outcome.listPath));
        ArchiveDirectory rebuilt;
        ASSERT_EQ(rebuilt.load(archivePath.c_str()), 2u);
        EXPECT_EQ(rebuilt.offsets[1], 0u);
        EXPECT_EQ(rebuilt.sizes[1], 0u);
        EXPECT_STREQ(rebuilt.paths[1].data(), "sound.h4d");
    }
}
