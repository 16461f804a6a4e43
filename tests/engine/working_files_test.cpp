// What a run removes of the working folders beside an archive: only those
// whose lock it can take, never through a symlink, never a folder that
// holds more than a lock could tell about.
#include "ScratchDir.h"
#include "Bytes.h"

#include "platform/workingfiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace qel;

TEST(WorkingFolder, OnlyFoldersWithAFreeLockOrNothingInThemAreRemoved)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs symlinks, which Windows gives only to privileged users";
#else
    ScratchDir dir;
    const std::string prefix = dir.prefix() + WorkingFolderPrefix;
    const auto makeFolder = [](const std::string& folder, bool withLock, bool withFile) {
        std::filesystem::create_directory(folder);
        if (withLock)
            writeText(folder + "/" + WorkingLockName, "");
        if (withFile)
            writeText(folder + "/0", "packed");
    };
    makeFolder(prefix + "free01", true, true);     // a killed run's: removed
    makeFolder(prefix + "empty1", false, false);   // made, killed before its lock: removed
    makeFolder(prefix + "nolock", false, true);    // no lock to tell: kept
    makeFolder(dir.file("elsewhere"), true, true); // reached through a symlink: kept
    ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), (prefix + "link01").c_str()), 0);
    makeFolder(dir.file("mine"), true, true); // not a working folder's name: kept

    EXPECT_EQ(removeAbandonedWorkingFolders(dir.path()), 2u);
    const std::string working = WorkingFolderPrefix;
    EXPECT_EQ(listDirectory(dir.path()),
              (std::set<std::string>{working + "nolock", working + "link01", "elsewhere", "mine"}));
    EXPECT_EQ(listDirectory(dir.file("elsewhere")), (std::set<std::string>{WorkingLockName, "0"}));
    EXPECT_EQ(listDirectory(prefix + "nolock"), std::set<std::string>{"0"});
#endif
}

// A folder in use holds its lock from open() on: another run's clean-up
// keeps it, and it is gone once closed.
TEST(WorkingFolder, AFolderInUseIsKeptAndRemovedWhenDone)
{
    ScratchDir dir;
    std::string made;
    {
        WorkingFolder folder;
        const SystemResult opened = folder.open(dir.file("new.h4r").c_str());
        ASSERT_TRUE(opened) << opened.systemError();
        made = folder.prefix();
        ASSERT_TRUE(writeText(made + "0", "packed"));
        EXPECT_EQ(removeAbandonedWorkingFolders(dir.path()), 0u);
        EXPECT_TRUE(pathExists(made + WorkingLockName));
    }
    EXPECT_FALSE(pathExists(made));
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>());
}
