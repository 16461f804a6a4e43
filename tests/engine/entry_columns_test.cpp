// The entry list's column texts, shared by the window and qel-cli list:
// widths and fill characters at their limits, Latin-1 passed through,
// guarded type names, local time, and the empty cells.
#include "ArchiveDirectory.h"
#include "view/entrycolumns.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

using namespace qel;

namespace {

// Checks the entry list's titles, alignment and cell texts against literal strings, on an
// ArchiveDirectory filled by hand instead of loaded from a file. fill copies the Records into the
// directory's parallel arrays, and cell fetches one column's text through a small buffer. Date
// texts depend on the process-wide TZ variable, so the tests that read them keep a TimeZone object
// alive around the call.
struct Record {
    ui32 offset = 0;
    ui32 size = 0;
    ui32 unpackedSize = 0;
    ui32 date = 0;
    ui32 type = 0;
    ui32 compression = CompressionStored;
    std::string name;
    std::string path;
};

void fill(ArchiveDirectory& d, const std::vector<Record>& records)
{
    // A failed ASSERT returns from fill alone: the calling test is marked failed but runs on. The
    // strcpy calls below check no bounds, so a name or path must fit its slot with the terminator;
    // the longest used here is 255 bytes.
    ASSERT_TRUE(d.allocate(static_cast<ui32>(records.size())));
    for (ui32 i = 0; i < d.entryCount; ++i) {
        const Record& r = records[i];
        d.offsets[i] = r.offset;
        d.sizes[i] = r.size;
        d.unpackedSizes[i] = r.unpackedSize;
        d.dates[i] = r.date;
        d.types[i] = r.type;
        d.compressions[i] = r.compression;
        std::strcpy(d.names[i].data(), r.name.c_str());
        std::strcpy(d.paths[i].data(), r.path.c_str());
    }
}

std::string cell(const ArchiveDirectory& d, ui32 entry, int column, std::int32_t debugSize = 0)
{
    char buffer[EntryTextBufferSize];
    // Starting from junk without a terminator shows up a text that relies on the buffer being
    // zeroed.
    std::memset(buffer, 'x', sizeof buffer);
    return entryColumnText(d, entry, column, debugSize, buffer);
}

// Sets TZ for the life of the object and puts the previous one back.
class TimeZone {
public:
    explicit TimeZone(const char* zone)
    {
        // The old value is copied before setZone runs, because getenv's pointer need not survive a
        // change to the environment.
        if (const char* previous = std::getenv("TZ")) {
            hadZone_ = true;
            previous_ = previous;
        }
        setZone(zone);
    }
    ~TimeZone()
    {
        setZone(hadZone_ ? previous_.c_str() : nullptr);
    }

private:
    // Sets TZ to zone, or unsets it for null, and has the C library read it.
    static void setZone(const char* zone)
    {
#ifdef _WIN32
        // An empty value removes the variable on Windows, so null and "" both end as unset here.
        _putenv_s("TZ", zone ? zone : "");
        _tzset();
#else
        if (zone)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        // localtime_r is not required to look at TZ again by itself, so a change without this call
        // could go unnoticed.
        tzset();
#endif
    }

    // Keeps an unset TZ apart from an empty one, which POSIX systems treat differently; previous_
    // is empty in both cases.
    bool hadZone_ = false;
    std::string previous_;
};

TEST(EntryColumnsTest, TitlesAndAlignment)
{
    // Indexed by column number, so the order matters. A new column needs its title here, or the
    // loop up to Count reads past the array.
    const char* const titles[] = {"Offset", "Nr",   "Path",        "Name",      "Type",
                                  "Size",   "Unpacked size", "Date", "Compression", "Debug size"};
    for (int column = 0; column < EntryColumn::Count; ++column) {
        EXPECT_STREQ(entryColumnTitle(column), titles[column]) << column;
        const bool numeric = column == 0 || column == 1 || column == 5 || column == 6 || column == 9;
        EXPECT_EQ(isNumericColumn(column), numeric) << column;
    }
    for (int column : {-1, EntryColumn::Count}) {
        EXPECT_STREQ(entryColumnTitle(column), "") << column;
        EXPECT_FALSE(isNumericColumn(column)) << column;
    }
}

TEST(EntryColumnsTest, CellTexts)
{
    const TimeZone utc("UTC");
    const ui32 most = std::numeric_limits<ui32>::max();
    std::vector<Record> records(4);
    records[0] = {12, 20, 20, 0, 12, CompressionStored, "font.a", ""};
    records[1] = {40, 5, 99, 1000000000u, 15, CompressionGzip, "sound.theme.x", "music/theme"};
    // Type 99 and compression 0 have no text of their own: the type falls back to "unknown", the
    // compression to its plain number.
    records[2] = {0, 0, 0, 1, 99, 0, "Sound.\xE9", "caf\xE9/\xFF"};
    records[3] = {most, most, most, most, 0, most, std::string(255, 'n'), std::string(255, 'p')};
    ArchiveDirectory d;
    fill(d, records);

    struct Case {
        ui32 entry;
        int column;
        std::int32_t debugSize;
        std::string expected;
    };
    // Offsets are padded to 11 characters and debug sizes to 8, but a longer number is widened,
    // not cut: 2147483647 keeps its 10 digits. A debug size of zero or less gives an empty cell.
    // The date 4294967295 must come out in 2106; read as a signed 32-bit value it would be -1, a
    // second before 1970.
    const Case cases[] = {
        {0, EntryColumn::Offset, 0, "         12"},
        {3, EntryColumn::Offset, 0, " 4294967295"},
        {0, EntryColumn::Number, 0, "00000"},
        {3, EntryColumn::Number, 0, "00003"},
        {1, EntryColumn::Path, 0, "music/theme"},
        {2, EntryColumn::Path, 0, "caf\xE9/\xFF"},
        {3, EntryColumn::Path, 0, std::string(255, 'p')},
        {2, EntryColumn::Name, 0, "Sound.\xE9"},
        {3, EntryColumn::Name, 0, std::string(255, 'n')},
        {0, EntryColumn::Type, 0, "font"},
        {1, EntryColumn::Type, 0, "sound"},
        {2, EntryColumn::Type, 0, "unknown"}, // a type outside the table
        {2, EntryColumn::Size, 0, "0"},
        {3, EntryColumn::Size, 0, "4294967295"},
        {1, EntryColumn::UnpackedSize, 0, "99"},
        {0, EntryColumn::Date, 0, "1970.01.01 00:00:00"},
        {1, EntryColumn::Date, 0, "2001.09.09 01:46:40"},
        {3, EntryColumn::Date, 0, "2106.02.07 06:28:15"},
        {0, EntryColumn::Compression, 0, "No"},
        {1, EntryColumn::Compression, 0, "Yes"},
        {2, EntryColumn::Compression, 0, "0"},
        {3, EntryColumn::Compression, 0, "4294967295"},
        {0, EntryColumn::DebugSize, 8, "       8"},
        {0, EntryColumn::DebugSize, 12345678, "12345678"},
        {0, EntryColumn::DebugSize, std::numeric_limits<std::int32_t>::max(), "2147483647"},
        {0, EntryColumn::DebugSize, 0, ""},
        {0, EntryColumn::DebugSize, -5, ""},
        {0, EntryColumn::DebugSize, std::numeric_limits<std::int32_t>::min(), ""},
        {0, -1, 8, ""},
        {0, EntryColumn::Count, 8, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cell(d, c.entry, c.column, c.debugSize), c.expected)
            << "entry " << c.entry << ", column " << c.column << ", debug size " << c.debugSize;
}

// The date is local time, not UTC, as the window has always shown it.
TEST(EntryColumnsTest, DateIsLocalTime)
{
    std::vector<Record> records(1);
    records[0].date = 1000000000u;
    ArchiveDirectory d;
    fill(d, records);
    {
        // POSIX zone strings count westward, so "XST-2" is two hours ahead of UTC: 01:46:40
        // becomes 03:46:40.
        const TimeZone east("XST-2");
        EXPECT_EQ(cell(d, 0, EntryColumn::Date), "2001.09.09 03:46:40");
    }
    {
        // Five hours behind UTC, which also moves the date back a day. The block around each zone
        // restores TZ before the next one is set.
        const TimeZone west("YST5");
        EXPECT_EQ(cell(d, 0, EntryColumn::Date), "2001.09.08 20:46:40");
    }
}

} // namespace
