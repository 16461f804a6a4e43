/*
 * A newly constructed directory has no entries and an empty archive path.
 */
#include "ArchiveDirectory.h"

#include <gtest/gtest.h>

TEST(ArchiveDirectoryTest, StartsEmpty)
{
    ArchiveDirectory directory;
    EXPECT_EQ(directory.entryCount, 0u);
    EXPECT_STREQ(directory.archivePath, "");
}
