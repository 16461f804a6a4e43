// qel-cli in deep folders: the archive, the list, the -o folder and every
// extracted file may lie as deep as the system allows, while the texts the
// archive and the list store keep their own limits, and a path the system
// refuses is refused with its reason before anything is made.
#include "CliRun.h"
#include "NativePath.h"
#include "SampleArchives.h"

#include "platform/systemerrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// count components of part, joined by '/'.
std::string repeatedFolders(const std::string& part, int count)
{
    std::string folder;
    for (int i = 0; i < count; ++i)
        folder += (i == 0 ? "" : "/") + part;
    return folder;
}

// count copies of the UTF-8 text character.
std::string repeated(const std::string& character, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += character;
    return text;
}

// The names of what folder holds directly, each with whether it is a
// folder. On Windows the folder is read through the long form of its path,
// with the system's own listing calls.
std::map<std::string, bool> itemsIn(const std::string& folder)
{
    std::map<std::string, bool> items;
#ifdef _WIN32
    WIN32_FIND_DATAW found;
    const HANDLE listing = FindFirstFileW((fsPath(folder).native() + L"\\*").c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE)
        return items;
    do {
        const std::string name = std::filesystem::path(found.cFileName).u8string();
        if (name != "." && name != "..")
            items[name] = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    } while (FindNextFileW(listing, &found));
    FindClose(listing);
#else
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(folder, error))
        items[item.path().filename().u8string()] = item.is_directory(error);
#endif
    return items;
}

// Every file directly in folder with its bytes.
std::map<std::string, Bytes> filesIn(const std::string& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& [name, isFolder] : itemsIn(folder)) {
        if (!isFolder)
            files[name] = readBytes(folder + "/" + name);
    }
    return files;
}

// Everything under folder, as paths relative to it.
std::set<std::string> everythingUnder(const std::string& folder, const std::string& below = "")
{
    std::set<std::string> found;
    for (const auto& [name, isFolder] : itemsIn(folder + below)) {
        found.insert(below.empty() ? name : below.substr(1) + "/" + name);
        if (isFolder) {
            const std::set<std::string> inside = everythingUnder(folder, below + "/" + name);
            found.insert(inside.begin(), inside.end());
        }
    }
    return found;
}

void expectSuccess(const std::vector<std::string>& args)
{
    const CliResult result = runCli(args);
    EXPECT_EQ(result.exitCode, 0) << commandLine(args) << "\n" << result.err;
}

// The system's reason for a file name longer than it takes.
std::string nameTooLongText()
{
#ifdef _WIN32
    return qel::systemErrorText(0x40000000 + ERROR_FILENAME_EXCED_RANGE);
#else
    return qel::systemErrorText(ENAMETOOLONG);
#endif
}

} // namespace

// Each command gives in a deep folder what it gives in a short one, byte
// for byte and for every entry: extract, build of its list, create from
// its files, update with a changed file, list and verify. The folders are
// made by extract -o.
TEST(CliDeepFolders, EveryCommandWorksOnEveryEntryInADeepFolder)
{
    struct Case {
        const char* what;
        std::string folder; // below the scratch folder
    };
    const std::vector<Case> cases = {
        {"over 260 characters", repeatedFolders(std::string(100, 'd'), 3)},
        {"400 Cyrillic characters", repeatedFolders(repeated("\xD0\x96", 97) + "\xD0\xB4\xD0\xB4", 4) + "/x"},
    };
    const auto changedTime = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
        const std::string shallow = dir.file("short");
        const std::string deep = dir.file(c.folder);
        ASSERT_GT(deep.size(), 260u);

        for (const std::string& folder : {shallow, deep}) {
            expectSuccess({"extract", dir.file("data.h4r"), "-o", folder});
            expectSuccess({"build", folder + "/data.h4l"});
            expectSuccess({"create", folder + "/made.h4r", folder + "/strings.intro.txt", folder + "/bink.movie.bik"});
            // update dates the entry with the file's time: the same in both
            ASSERT_TRUE(writeText(folder + "/changed.strings.txt", "a changed text"));
            std::filesystem::last_write_time(fsPath(folder + "/changed.strings.txt"), changedTime);
            expectSuccess({"create", folder + "/changed.h4r", folder + "/strings.intro.txt"});
            expectSuccess({"update", folder + "/changed.h4r", folder + "/changed.strings.txt"});
            expectSuccess({"verify", folder + "/data.h4r"});
        }
        const std::map<std::string, Bytes> expected = filesIn(shallow);
        EXPECT_EQ(filesIn(deep), expected);
        // every entry was extracted, the pointer entry in the list only
        EXPECT_EQ(expected.count("strings.intro.txt") + expected.count("bink.movie.bik") +
                      expected.count("sound.theme.mp3") + expected.count(nativeName("table.caf\xE9.txt")),
                  4u);
        const CliResult listed = runCli({"list", deep + "/data.h4r"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err;
        EXPECT_EQ(linesOf(listed.out).size(), sampleEntries().size() + 1) << listed.out;
    }
}

// The texts an archive stores keep the format's limits in a deep folder
// too: an entry whose name is over 255 bytes, or whose list line would be
// over 254 characters, is refused with the usual words, and the other
// entries are extracted.
TEST(CliDeepFolders, EntryNamesKeepTheFormatsLimitsInADeepFolder)
{
    struct Case {
        const char* what;
        std::string name;
        const char* refusal;
    };
    const std::vector<Case> cases = {
        {"a name over 255 bytes", "strings." + std::string(260, 'n') + ".h4d",
         "its name is longer than 255 bytes and was cut when the archive was read"},
        {"a list line over 254 characters", "strings." + std::string(243, 'n') + ".h4d",
         "its list line would be over 254 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::vector<SampleEntry> entries = sampleEntries();
        entries.push_back({c.name, "", contentBytes(100, 9), true, 0});
        ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(entries).bytes));
        const std::string deep = dir.file(repeatedFolders(std::string(100, 'd'), 3));

        const CliResult result = runCli({"extract", dir.file("data.h4r"), "-o", deep});
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_TRUE(contains(result.err, "entry 5 ")) << result.err;
        EXPECT_TRUE(contains(result.err, c.refusal)) << result.err;
        EXPECT_TRUE(contains(result.out, "5 / 6 files were extracted")) << result.out;
        EXPECT_EQ(filesIn(deep).size(), 5u); // four data files and the list
    }
}

// A path with a component longer than the system takes is refused with
// the system's reason, and nothing (no folder, no file) is made for it.
TEST(CliDeepFolders, APathTheSystemRefusesIsRefusedWithItsReasonAndMakesNothing)
{
    const std::string tooLong(300, 'n');
    struct Case {
        const char* what;
        std::vector<std::string> args; // "DIR/" stands for the scratch folder
    };
    const std::vector<Case> cases = {
        {"extract -o", {"extract", "DIR/data.h4r", "-o", "DIR/a/b/" + tooLong + "/c"}},
        {"dump -o", {"dump", "DIR/data.h4r", "-o", "DIR/a/" + tooLong}},
        {"create", {"create", "DIR/a/" + tooLong + ".h4r", "DIR/data.h4r"}},
        {"create into a new folder", {"create", "DIR/" + tooLong + "/a.h4r", "DIR/data.h4r"}},
        {"build", {"build", "DIR/" + tooLong + ".h4l"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_TRUE(writeBytes(dir.file("data.h4r"), layOut(sampleEntries()).bytes));
        std::vector<std::string> args = c.args;
        for (std::string& arg : args) {
            if (arg.rfind("DIR/", 0) == 0)
                arg = dir.file(arg.substr(4));
        }
        const CliResult result = runCli(args);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_TRUE(contains(result.err, nameTooLongText())) << result.err;
        EXPECT_FALSE(contains(result.err, "255")) << result.err;
        EXPECT_EQ(everythingUnder(dir.path()), std::set<std::string>{"data.h4r"});
    }
}
