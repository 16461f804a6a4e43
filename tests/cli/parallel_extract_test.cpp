// extractSelected stopped by its progress callback: what was extracted
// stays, the list names it without an end marker, and nothing half-written
// is left.
#include "CliFixtures.h"

#include "ArchiveDirectory.h"
#include "parallelextract.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(ParallelExtract, StopKeepsTheListWithoutEndMarker)
{
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
    ArchiveDirectory archive;
    ASSERT_EQ(archive.load(dir.file("data.h4r").c_str()), 5u);
    for (ui32 i = 0; i < archive.entryCount; ++i)
        archive.selected[i] = 1;
    ScratchDir out;
    ExtractionOutcome outcome;
    const ExtractionStart start =
        extractSelected(archive, out.prefix().c_str(), 2, outcome, [](ui32, ui32) { return false; });
    ASSERT_EQ(start, ExtractionStart::Started);
    EXPECT_TRUE(outcome.stopped);
    EXPECT_FALSE(outcome.listWritten);
    EXPECT_EQ(outcome.extracted, 0u);
    EXPECT_EQ(listDirectory(out.path()), std::set<std::string>{"data.h4l"});
    EXPECT_EQ(readText(out.file("data.h4l")), "[H4R File List]\r\ndata.h4r\r\n5\r\n");

    // a changed archive is not read with the old directory
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut({sampleEntries()[0]}).bytes));
    EXPECT_EQ(extractSelected(archive, out.prefix().c_str(), 2, outcome), ExtractionStart::ArchiveChanged);
}
