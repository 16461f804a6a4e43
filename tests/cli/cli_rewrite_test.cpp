// qel-cli create, update and remove run as the real program: archives
// made and changed without a list file read back as they should, and a
// refused or dry run writes nothing.
#include "CliRun.h"
#include "SampleArchives.h"

#include "ArchiveDirectory.h"
#include "format/openarchive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#endif

using namespace qel;

namespace {

// Data files named with their types' extensions, so extraction gives
// them back under the same names.
const std::vector<std::pair<std::string, Bytes>>& sampleFiles()
{
    // Built on the first call and shared by reference afterwards. The names are Latin-1 bytes (E9
    // is one character), so a test that touches the disk passes them through nativeName first. The
    // list isn't in byte order of the names: strings comes first, so a test that expects sorted
    // entries can't pass by plain copying.
    static const std::vector<std::pair<std::string, Bytes>> files = {
        {"strings.intro.txt", contentBytes(3000, 1)},
        {"bink.movie.bik", noiseBytes(5000, 2)},
        {"sound.theme.mp3", mixedBytes(70000, 3)},
        {"game_maps.m.h4c", contentBytes(2000, 4)},
        {"table.caf\xE9.txt", contentBytes(10, 5)},
    };
    return files;
}

// ASSERT_TRUE returns from this helper alone, so after a failed write the calling test still goes
// on, with the failure recorded. gtest allows ASSERT macros just in functions that return void,
// which is why this one has no result.
void writeSampleFiles(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    for (const auto& [name, content] : sampleFiles())
        ASSERT_TRUE(writeBytes(folder + "/" + nativeName(name), content));
}

// Every record of the archive at path, but the offsets, as comparable text.
std::vector<std::string> recordsOf(const std::string& path)
{
    // EXPECT rather than ASSERT, since the function returns a value. An archive that can't be read
    // is thus reported with its path, and the loop then covers whatever entryCount the directory
    // holds.
    ArchiveDirectory d;
    EXPECT_TRUE(isReadable(openArchive(d, path.c_str()).kind())) << path;
    std::vector<std::string> records;
    // The fields are name, path, size, unpacked size, date, extra and compression, joined by '|'.
    // Tests cut this text at the bars: the name ends at the first one and the date follows the
    // fourth, so a field put in before the date breaks them. Offsets are left out because they
    // shift when another entry changes its size.
    for (ui32 i = 0; i < d.entryCount; ++i)
        records.push_back(std::string(d.names[i].data()) + "|" + d.paths[i].data() + "|" + std::to_string(d.sizes[i]) +
                          "|" + std::to_string(d.unpackedSizes[i]) + "|" + std::to_string(d.dates[i]) + "|" +
                          std::to_string(d.extras[i]) + "|" + std::to_string(d.compressions[i]));
    return records;
}

// An archive whose records carry dates and extra values the build never
// writes, made by a build and then given them byte by byte.
std::vector<SampleEntry> datedEntries()
{
    // Entry 0 gets 1000000000, entry 2 gets 1000000002. As each date differs, a rewrite that swaps
    // dates between records, or stamps them anew, shows up when the records are compared.
    std::vector<SampleEntry> entries = sampleEntries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].date = 1000000000u + static_cast<ui32>(i);
    return entries;
}

// Many files of several types, two of them over the 1 MiB that packing in
// memory takes; their paths in byte order of their names.
std::vector<std::string> writeManyFiles(const std::string& folder)
{
    std::filesystem::create_directories(folder);
    // i % 5 picks the pattern and i fills in its number, so each of the five types gets 40 files:
    // file 4 is table.t004.txt, file 2 is sound.w002.wav.
    const char* const kinds[] = {"strings.s%03d.txt", "bink.b%03d.bik", "sound.w%03d.wav", "game_maps.m%03d.h4c",
                                 "table.t%03d.txt"};
    for (unsigned i = 0; i < 200; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, kinds[i % 5], i);
        // Multiples of 37 (0, 37, 74, 111, 148, 185) make empty files, so packing meets size 0
        // too. The others grow with i, from 597 bytes at i = 1 to 19803 at i = 199.
        const std::size_t size = i % 37 == 0 ? 0 : 500 + 97 * i;
        // The index also seeds the content, so files of one call differ from each other, while a
        // second call for another folder makes the same set again.
        writeBytes(folder + "/" + name, i % 2 ? contentBytes(size, i) : mixedBytes(size, i));
    }
    // 3 << 19 is 1572864 bytes (1.5 MiB) and 5 << 18 below is 1310720 (1.25 MiB), both past the 1
    // MiB limit.
    writeBytes(folder + "/sound.large.wav", mixedBytes(3u << 19, 900));
    writeBytes(folder + "/bink.large.bik", noiseBytes(5u << 18, 901));
    std::vector<std::string> paths;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        paths.push_back(item.path().string());
    // A directory iterator gives its items in no set order. All paths share the folder as their
    // prefix, so sorting whole paths sorts by file name.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Sets the modification (and access) time of the file path to seconds and
// nanoseconds since 1970.
bool setModifiedTime(const std::string& path, time_t seconds, long nanoseconds)
{
#ifdef _WIN32
    // FILETIME counts 100 ns from 1601
    const HANDLE file = CreateFileW(std::filesystem::u8path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    // CreateFileW signals failure with this value and not with null, so a null check would let a
    // failed open through.
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // 11644473600 is the number of seconds from 1601 to 1970. For 1600000000 s and 999999999 ns
    // the sum is 13244473600 s, or 132444736000000000 ticks, plus 9999999 for the nanoseconds. The
    // seconds are widened before the multiplication so that it runs in 64 bits.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(seconds) + 11644473600ULL) * 10000000ULL + nanoseconds / 100;
    // FILETIME holds the low 32 bits first and the high 32 bits second.
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // The null leaves the creation time as it is; the two pointers after it are the access and the
    // modification time.
    const bool set = SetFileTime(file, nullptr, &time, &time) != 0;
    CloseHandle(file);
    return set;
#else
    // utimensat takes the access time first and the modification time second; both get the same
    // value.
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
#endif
}

// mount namespaces, fork and LD_PRELOAD: Linux only
#ifndef _WIN32
// Runs qel-cli with args in a child of its own mount namespace, in which
// folder is a fresh file system of kib KiB (so writing fills it up) that
// prepare may put files into first. exitCode 77: no such file system can
// be made here.
CliResult runOnSmallDisk(const std::string& folder, unsigned kib, const std::function<void()>& prepare,
                         const std::vector<std::string>& args)
{
    // Made before the child starts, because mount needs an existing folder to mount on.
    std::filesystem::create_directories(folder);
    return runCliInChild(
        [&] {
            const std::string size = "size=" + std::to_string(kib) + "k";
            // The order matters. unshare gives the child its own mount table, then "/" is made
            // private with everything below it, so that the tmpfs mounted last doesn't spread to
            // the namespace the tests run in. These calls need privileges, and a refusal of any of
            // them ends the setup with false.
            if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0)
                return false;
            // Runs after the mount, since files put into the folder earlier would be hidden
            // beneath the new file system.
            prepare();
            return true;
        },
        args);
}

// Runs qel-cli with the fsync hook preloaded and variable set to value for
// it.
CliResult runWithFsyncHook(const std::vector<std::string>& args, const char* variable, const std::string& value)
{
    // The hook's variable goes into the environment of this one run, so the test program and its
    // other runs of qel-cli are not affected.
    return runCli(args, -1, preloading(QEL_FSYNC_HOOK_PATH, {{variable, value}}));
}
#endif

} // namespace

TEST(CliCreate, CreateThenExtractGivesTheFilesBack)
{
    // Takes the files through create and extract and compares them byte for byte, then reads the
    // archive's directory itself to check the order of the entries.
    ScratchDir dir;
    writeSampleFiles(dir.file("in"));
    std::filesystem::create_directories(dir.file("in/sub"));
    // A list file lying among the data files. If it were taken in as data, the count below would
    // be 7.
    ASSERT_TRUE(writeText(dir.file("in/in.h4l"), "[H4R File List]\r\nin.h4r\r\n0\r\n[End]"));

    const CliResult created = runCli({"create", dir.file("out.h4r"), dir.file("in"), "--pointer",
                                      "font.big.h4d=fonts/big.h4d"});
    // The steps that follow need the archive, so a failure here stops the test and prints what the
    // program said.
    ASSERT_EQ(created.exitCode, 0) << created.err;
    // Five sample files and one pointer make the 6 entries; neither the subfolder nor the list
    // file counts.
    EXPECT_EQ(created.out, asShown(dir.file("out.h4r")) + ": 6 entries written\n");
    // the subfolder is named and skipped; the list file is passed over
    EXPECT_TRUE(contains(created.err, asShown(dir.file("in/sub")) + ": skipped")) << created.err;
    EXPECT_FALSE(contains(created.err, "in.h4l"));

    const CliResult extracted = runCli({"extract", dir.file("out.h4r"), "-o", dir.file("back")});
    ASSERT_EQ(extracted.exitCode, 0) << extracted.err;
    // Each file has to come back under its first name, so an entry stored as .h4d has to regain
    // its own extension, such as .mp3 or .h4c.
    for (const auto& [name, content] : sampleFiles())
        EXPECT_EQ(readBytes(dir.file("back/" + nativeName(name))), content) << name;
    // A pointer has a path in place of a data file, so it is looked for in the list that extract
    // writes, as name and path joined by a bar.
    EXPECT_TRUE(contains(readText(dir.file("back/out.h4l")), "font.big.h4d|fonts/big.h4d"));
    EXPECT_EQ(runCli({"verify", dir.file("out.h4r")}).exitCode, 0);

    // the files are in byte order of their names, the pointer last
    std::vector<std::string> names;
    // The name is the part of a record before its first '|'.
    for (const std::string& record : recordsOf(dir.file("out.h4r")))
        names.push_back(record.substr(0, record.find('|')));
    // bink comes first here although sampleFiles starts with strings, which shows that the order
    // comes from sorting. font.big would stand second if pointers were sorted in with the files.
    EXPECT_EQ(names, (std::vector<std::string>{"bink.movie.h4d", "game_maps.m.h4d", "sound.theme.h4d",
                                               "strings.intro.h4d", "table.caf\xE9.h4d", "font.big.h4d"}));
}

TEST(CliCreate, RefusedInputsWriteNothing)
{
    ScratchDir dir;
    writeSampleFiles(dir.file("in"));
    // Entry names drop the file's extension, so this file and strings.intro.txt both want the name
    // strings.intro.h4d. With both in the folder, create can't tell which one to take.
    ASSERT_TRUE(writeText(dir.file("in/strings.intro.bin"), "other"));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::vector<std::string> said; // parts of standard error
    };
    // In turn: two files for one entry name, an input that doesn't exist, an output named like a
    // list file, and a pointer without '='. The first three are refused with exit code 2; the last
    // is a usage error, 7.
    const Case cases[] = {
        {{"create", dir.file("out.h4r"), dir.file("in")},
         2,
         {dir.file("in/strings.intro.txt"), dir.file("in/strings.intro.bin"), "\"strings.intro.h4d\""}},
        {{"create", dir.file("out.h4r"), dir.file("missing.txt")}, 2, {dir.file("missing.txt"), "No such file"}},
        {{"create", dir.file("out.h4l"), dir.file("in/bink.movie.bik")}, 2, {dir.file("out.h4l")}},
        {{"create", dir.file("out.h4r"), dir.file("in/bink.movie.bik"), "--pointer", "nameonly"}, 7, {"NAME=PATH"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        const CliResult result = runCli(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        // Each part has to be there, so the collision case must name both files and the entry they
        // share. asShown gives a path the form in which the program prints it.
        for (const std::string& part : c.said)
            EXPECT_TRUE(contains(result.err, asShown(part))) << result.err;
        // Both output names are checked in each case, as the third one asks for out.h4l.
        EXPECT_FALSE(pathExists(dir.file("out.h4r")));
        EXPECT_FALSE(pathExists(dir.file("out.h4l")));
        EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
    }
}

TEST(CliUpdate, OneEntryChangesAndEveryOtherRecordStays)
{
    ScratchDir dir;
    const std::string archive = dir.file("data.h4r");
    // The archive is laid out by the test's own helpers rather than by create, so that its records
    // hold dates and extra values that an update could lose.
    ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
    const std::vector<std::string> before = recordsOf(archive);
    ASSERT_TRUE(writeBytes(dir.file("sound.theme.wav"), contentBytes(9000, 50)));
    ASSERT_TRUE(writeBytes(dir.file("strings.new.txt"), contentBytes(400, 51)));

    // The entry is found by its name without the extension: sound.theme.wav stands for
    // sound.theme.h4d and so replaces it, while no other entry is touched.
    const CliResult updated = runCli({"update", archive, dir.file("sound.theme.wav")});
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    EXPECT_EQ(updated.out, asShown(archive) + ": 1 entry replaced, 0 added (5 entries)\n");
    const std::vector<std::string> after = recordsOf(archive);
    ASSERT_EQ(after.size(), before.size());
    // Index 2 is sound.theme. The other four must match in full, with sizes, dates and extra
    // values, and must keep their places.
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (i != 2) {
            EXPECT_EQ(after[i], before[i]) << i;
        }
    }
    // Just the name is compared, because the size and the date of the replaced entry come from the
    // new file.
    EXPECT_EQ(after[2].substr(0, after[2].find('|')), "sound.theme.h4d");

    // The archive was changed in place, so the old state is laid out again under another name for
    // diff to compare with.
    ASSERT_TRUE(writeBytes(dir.file("old.h4r"), layOut(datedEntries()).bytes));
    const CliResult diff = runCli({"diff", dir.file("old.h4r"), archive});
    // diff ends with 1 when the archives differ, so this is the expected outcome and no failure of
    // the command.
    EXPECT_EQ(diff.exitCode, 1);
    EXPECT_TRUE(contains(diff.out, "sound.theme.h4d")) << diff.out;
    for (const char* unchanged : {"strings.intro", "bink.movie", "font.big", "table.caf"})
        EXPECT_FALSE(contains(diff.out, unchanged)) << diff.out;
    EXPECT_EQ(runCli({"verify", archive}).exitCode, 0);

    // a file of a new name is added after the last entry
    const CliResult added = runCli({"update", archive, dir.file("strings.new.txt"), "-q"});
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out, "");
    const std::vector<std::string> grown = recordsOf(archive);
    ASSERT_EQ(grown.size(), 6u);
    // All records but the last equal those from before, so the new entry went to the end and moved
    // nothing.
    EXPECT_EQ(std::vector<std::string>(grown.begin(), grown.end() - 1), after);
    // The entry is asked for by its .h4d name and comes out as .txt again.
    const CliResult out = runCli({"extract", archive, "strings.new.h4d", "-o", dir.file("x")});
    ASSERT_EQ(out.exitCode, 0) << out.err;
    EXPECT_EQ(readBytes(dir.file("x/strings.new.txt")), contentBytes(400, 51));
}

TEST(CliUpdate, DryRunAndRefusalsWriteNothing)
{
    ScratchDir dir;
    const std::string archive = dir.file("data.h4r");
    ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
    // The whole file is kept, not just its records, so that even a rewrite with equal entries
    // would be noticed if a byte changed.
    const Bytes old = readBytes(archive);
    ASSERT_TRUE(writeBytes(dir.file("sound.theme.wav"), contentBytes(9000, 50)));
    ASSERT_TRUE(writeBytes(dir.file("strings.new.txt"), contentBytes(400, 51)));
    ASSERT_TRUE(writeText(dir.file("data.h4l"), "[H4R File List]\r\ndata.h4r\r\n0\r\n[End]"));

    // One file meets an entry of its name and the other doesn't, so a single run shows both the
    // replace and the add line, in the order of the arguments.
    const CliResult dry =
        runCli({"update", archive, dir.file("sound.theme.wav"), dir.file("strings.new.txt"), "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out, "replace \"sound.theme.h4d\" from " + asShown(dir.file("sound.theme.wav")) +
                           "\nadd \"strings.new.h4d\" from " + asShown(dir.file("strings.new.txt")) + "\n" +
                           asShown(archive) + ": would replace 1 entry and add 1; nothing was written\n");

    // A list file, the archive itself, a file that doesn't exist and a folder. Each follows a good
    // data file on the command line, so the command must refuse as a whole and not write the good
    // one first.
    for (const std::string& refused : {dir.file("data.h4l"), archive, dir.file("gone.txt"), dir.path()}) {
        SCOPED_TRACE(refused);
        const CliResult result = runCli({"update", archive, dir.file("sound.theme.wav"), refused});
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(contains(result.err, asShown(refused) + ": ")) << result.err;
    }
    // update changes an archive that is there; it doesn't make a new one.
    EXPECT_EQ(runCli({"update", dir.file("none.h4r"), dir.file("sound.theme.wav")}).exitCode, 2);
    // Checked once after all runs, so a write by any of them would show here.
    EXPECT_EQ(readBytes(archive), old);
    EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
}

TEST(CliRemove, RemovedEntriesAreGoneFromTheList)
{
    ScratchDir dir;
    const std::string archive = dir.file("data.h4r");
    ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
    const std::vector<std::string> before = recordsOf(archive);
    const Bytes old = readBytes(archive);

    // One name is in the archive and the other isn't. The unknown name has to stop the whole
    // command, so font.big must still be there afterwards, which the byte comparison below
    // confirms.
    const CliResult unknown = runCli({"remove", archive, "font.big.h4d", "nothing.h4d"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_TRUE(contains(unknown.err, "\"nothing.h4d\"")) << unknown.err;
    const CliResult dry = runCli({"remove", archive, "font.big.h4d", "-n"});
    EXPECT_EQ(dry.exitCode, 0);
    EXPECT_EQ(dry.out,
              "remove \"font.big.h4d\"\n" + asShown(archive) + ": would remove 1 entry (4 left); nothing was written\n");
    EXPECT_EQ(readBytes(archive), old);

    // The names are given in another order than the entries have in the archive, where bink.movie
    // stands before font.big.
    const CliResult removed = runCli({"remove", archive, "font.big.h4d", "bink.movie.h4d"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.out, asShown(archive) + ": 2 entries removed (3 left)\n");
    const CliResult list = runCli({"list", archive});
    EXPECT_FALSE(contains(list.out, "font.big.h4d"));
    EXPECT_FALSE(contains(list.out, "bink.movie.h4d"));
    EXPECT_TRUE(contains(list.out, "strings.intro.h4d"));
    // Entries 1 (bink.movie) and 3 (font.big) are gone. The rest keep their order and their full
    // records, dates included.
    EXPECT_EQ(recordsOf(archive), (std::vector<std::string>{before[0], before[2], before[4]}));
    EXPECT_EQ(runCli({"verify", archive}).exitCode, 0);
}

// A UTF-8 file name names the entry list shows and --name matches, so
// update replaces that entry; bytes that are no UTF-8 stay the Latin-1
// they are, and a name Latin-1 lacks a character of is refused.
TEST(CliCreate, Utf8FileNamesNameTheirLatin1Entries)
{
    ScratchDir dir;
    ASSERT_TRUE(std::filesystem::create_directories(dir.file("in")));
    // C3 A9 is the UTF-8 form of the character that Latin-1 writes as the single byte E9.
    ASSERT_TRUE(writeBytes(dir.file("in/strings.caf\xC3\xA9.txt"), contentBytes(300, 1)));
    // E0 would open a three-byte UTF-8 sequence, but the '.' after it can't continue one. The name
    // is therefore no UTF-8 and its byte is kept as it is.
    ASSERT_TRUE(writeBytes(dir.file("in/" + nativeName("table.\xE0.txt")), contentBytes(200, 2)));
    const std::string archive = dir.file("out.h4r");

    const CliResult created =
        runCli({"create", archive, dir.file("in"), "--pointer", "font.caf\xC3\xA9.fnt=fonts/\xC3\xA9.fnt"});
    ASSERT_EQ(created.exitCode, 0) << created.err;
    std::vector<std::string> names;
    // The search for the second '|' starts behind the first, so this keeps name and path: "name|"
    // for an entry with data and "name|path" for a pointer.
    for (const std::string& record : recordsOf(archive))
        names.push_back(record.substr(0, record.find('|', record.find('|') + 1)));
    // Both sides of the pointer argument were converted, the name before '=' and the path after
    // it.
    EXPECT_EQ(names, (std::vector<std::string>{"strings.caf\xE9.h4d|", "table.\xE0.h4d|",
                                               "font.caf\xE9.h4d|fonts/\xE9.h4d"}));
    // The pattern is given in UTF-8 and the list is printed in UTF-8, although the entry holds the
    // Latin-1 byte.
    const CliResult listed = runCli({"list", archive, "--name", "strings.caf\xC3\xA9*"});
    EXPECT_TRUE(contains(listed.out, "strings.caf\xC3\xA9.h4d")) << listed.out;

    ASSERT_TRUE(writeBytes(dir.file("in/strings.caf\xC3\xA9.txt"), contentBytes(500, 3)));
    const CliResult updated = runCli({"update", archive, dir.file("in/strings.caf\xC3\xA9.txt")});
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    // Had the name been compared without conversion, C3 A9 would not have matched E9, and the
    // result would have been 0 replaced and 1 added.
    EXPECT_EQ(updated.out, asShown(archive) + ": 1 entry replaced, 0 added (3 entries)\n");
    const CliResult content = runCli({"cat", archive, "strings.caf\xC3\xA9.h4d"});
    EXPECT_EQ(bytesOf(content.out), contentBytes(500, 3));

    // what extract writes (Latin-1 file names) goes back in as the same entries
    ASSERT_EQ(runCli({"extract", archive, "-o", dir.file("back")}).exitCode, 0);
    // -n makes this a dry run, so the archive stays as it was and the message alone tells which
    // entry the file would replace.
    const CliResult again = runCli({"update", archive, dir.file("back/" + nativeName("strings.caf\xE9.txt")), "-n"});
    EXPECT_TRUE(contains(again.out, "replace \"strings.caf\xC3\xA9.h4d\"")) << again.out;

    const Bytes before = readBytes(archive);
    // The bytes E6 97 A5 are U+65E5 and E6 9C AC are U+672C. Latin-1 ends at U+00FF, so neither
    // fits; the message must name the first one.
    ASSERT_TRUE(writeText(dir.file("strings.\xE6\x97\xA5\xE6\x9C\xAC.txt"), "x"));
    // The character stands in a file name for update, in a file name for create and in a pointer's
    // path, as each of them ends up as Latin-1 in the archive.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"update", archive, dir.file("strings.\xE6\x97\xA5\xE6\x9C\xAC.txt")},
          std::vector<std::string>{"create", dir.file("new.h4r"), dir.file("strings.\xE6\x97\xA5\xE6\x9C\xAC.txt")},
          std::vector<std::string>{"create", dir.file("new.h4r"), dir.file("in"), "--pointer", "font.a=\xE6\x97\xA5"}}) {
        SCOPED_TRACE(commandLine(args));
        const CliResult refused = runCli(args);
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_TRUE(contains(refused.err, "\"\xE6\x97\xA5\" (U+65E5)")) << refused.err;
        EXPECT_TRUE(contains(refused.err, "nothing was written")) << refused.err;
    }
    EXPECT_EQ(readBytes(archive), before);
    EXPECT_FALSE(pathExists(dir.file("new.h4r")));
}

// Whatever create and update take in, verify passes, extract writes back
// and the list it writes builds; a name that could not, is refused at
// once with the rule it breaks, and nothing is written.
TEST(CliCreate, NamesAreRefusedByTheRuleExtractionApplies)
{
    ScratchDir dir;
    const std::string stem250(250, 'x');
    ASSERT_TRUE(std::filesystem::create_directories(dir.file("in")));
    // long, though short enough for its file's path in back/ to fit 255 bytes
    ASSERT_TRUE(writeBytes(dir.file("in/strings." + std::string(200, 'x') + ".txt"), contentBytes(100, 1)));
    const std::string archive = dir.file("ok.h4r");
    // Name and path share one list line, which holds at most 254 bytes. A path of 244 is still
    // taken here, and the last case below, with 250, is refused.
    const CliResult longest = runCli({"create", archive, dir.file("in"), "--pointer", "a=" + std::string(244, 'p')});
    ASSERT_EQ(longest.exitCode, 0) << longest.err;
    EXPECT_EQ(runCli({"verify", archive}).exitCode, 0);
    const CliResult extracted = runCli({"extract", archive, "-o", dir.file("back")});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    // Closes the circle: the list that extract wrote has to be accepted by build, long names and
    // pointer included.
    const CliResult rebuilt = runCli({"build", dir.file("back/ok.h4l")});
    EXPECT_EQ(rebuilt.exitCode, 0) << rebuilt.err;

    const Bytes before = readBytes(archive);
    struct Case {
        std::string file;    // a data file to take in, or empty
        std::string pointer; // a --pointer argument, or empty
        std::string said;
    };
    // The two long names break different limits. 250 + 5 is 255 bytes, one more than the 254
    // allowed in all. 251 + 2 is just 253, so there it is the part before the last '.' that is too
    // long. In the name with 7F and 1B the message gives 1B although 7F comes first, so 7F isn't
    // counted as a control byte.
    const Case cases[] = {
        {"strings.a\rb.txt", "", "its name holds a control byte (\\x0D)"},
        {"strings.a\tb.txt", "", "its name holds a control byte (\\x09)"},
        {"strings.a\nb.txt", "", "its name holds a control byte (\\x0A)"},
        {"strings.a\\b.txt", "", "its name holds a path separator ('\\')"},
        {stem250 + ".eeee", "", "is 255 bytes in Latin-1, 250 of them before its last '.'; at most 254 are taken"},
        {stem250 + "x.t", "", "251 of them before its last '.'"},
        {"", "font.a=fonts/\x01/a", "its path holds a control byte (\\x01)"},
        {"", "font\x7F\x1B.a=fonts/a", "its name holds a control byte (\\x1B)"},
        {"", "a=" + std::string(250, 'p'), "a list line holds at most 254"},
    };
    for (const Case& c : cases) {
        // Cut to 30 characters, as some of these names and paths run to 250 and more.
        SCOPED_TRACE(c.file.empty() ? c.pointer.substr(0, 30) : c.file.substr(0, 30));
#ifdef _WIN32
        // Windows holds no file whose name has a control byte or a '\'
        if (c.file.find_first_of("\r\t\n\\") != std::string::npos)
            continue;
#endif
        std::vector<std::vector<std::string>> commands;
        if (!c.file.empty()) {
            // The file goes beside the folder in/, not into it. Otherwise the pointer cases, which
            // create from in/, would pick up the bad names of earlier cases and fail for the wrong
            // reason.
            ASSERT_TRUE(writeText(dir.file(c.file), "data"));
            commands.push_back({"create", dir.file("new.h4r"), dir.file(c.file)});
            commands.push_back({"update", archive, dir.file(c.file)});
        } else {
            // Pointers are tried with create alone, together with a folder that is known to be
            // accepted, so the pointer is the one thing left to refuse.
            commands.push_back({"create", dir.file("new.h4r"), dir.file("in"), "--pointer", c.pointer});
        }
        for (const std::vector<std::string>& args : commands) {
            const CliResult refused = runCli(args);
            EXPECT_EQ(refused.exitCode, 2) << args[0];
            EXPECT_TRUE(contains(refused.err, c.said)) << refused.err;
            // The refusal has to give the rule the name breaks and not fall through to a message
            // about a length over 255.
            EXPECT_FALSE(contains(refused.err, "over 255")) << refused.err;
        }
    }
    EXPECT_EQ(readBytes(archive), before);
    EXPECT_FALSE(pathExists(dir.file("new.h4r")));
    EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
}

// Entries made carry their files' modification times, or the one date
// --date or SOURCE_DATE_EPOCH gives; a date that is no whole number of
// seconds in 32 bits is a usage error.
TEST(CliCreate, EntriesCarryTheirFilesDatesOrTheOneGiven)
{
    ScratchDir dir;
    writeSampleFiles(dir.file("in"));
    // the first sample file, strings.intro.txt, gets 1600000000, the next
    // ones a thousand seconds more each, and a part of a second on top
    time_t seconds = 1600000000;
    for (const auto& [name, content] : sampleFiles()) {
        // With 999999999 ns on top, rounding would give 1600000001 for the first file, so the
        // dates expected below show that the fraction is cut off.
        ASSERT_TRUE(setModifiedTime(dir.file("in/" + nativeName(name)), seconds, 999999999));
        seconds += 1000;
    }
    const auto datesOf = [](const std::string& path) {
        std::vector<std::string> dates;
        for (const std::string& record : recordsOf(path)) {
            std::size_t field = 0;
            // Four steps past a '|' skip name, path, size and unpacked size. In
            // "n||10|20|1600000000|0|1" field goes to 2, 3, 6 and then 9, where the date starts.
            for (int i = 0; i < 4; ++i)
                field = record.find('|', field) + 1;
            dates.push_back(record.substr(field, record.find('|', field) - field));
        }
        return dates;
    };

    ASSERT_EQ(runCli({"create", dir.file("own.h4r"), dir.file("in")}).exitCode, 0);
    std::vector<std::string> own = datesOf(dir.file("own.h4r"));
    // Sorted because the test asks which dates are there, and the entries stand in order of their
    // names.
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, (std::vector<std::string>{"1600000000", "1600001000", "1600002000", "1600003000", "1600004000"}));

    struct Case {
        std::vector<std::string> options;
        Environment environment;
        std::string date;
    };
    // 4294967295 is the largest value that 32 bits hold. Leading zeros don't count against a
    // number's length, so the 15 digits ending in 42 are 42. Where the option and the variable are
    // both given, the option wins and the date is 77.
    const Case cases[] = {
        {{"--date", "0"}, {}, "0"},
        {{"--date", "4294967295"}, {}, "4294967295"},
        {{"--date", "000000000000042"}, {}, "42"},
        {{}, {{"SOURCE_DATE_EPOCH", "1234567890"}}, "1234567890"},
        {{"--date", "77"}, {{"SOURCE_DATE_EPOCH", "1234567890"}}, "77"},
        {{}, {{"SOURCE_DATE_EPOCH", ""}}, ""},
    };
    for (const Case& c : cases) {
        // create has to run first, as update then works on the one.h4r it wrote. The next case's
        // create replaces that archive.
        for (const char* command : {"create", "update"}) {
            std::vector<std::string> args = {command, dir.file("one.h4r"), dir.file("in/strings.intro.txt")};
            // Only create gets the pointer. In the update run it is already in the archive and
            // must keep the date that create gave it, so both runs expect the same two dates.
            if (std::string(command) == "create")
                args.push_back("--pointer=font.a=fonts/a");
            args.insert(args.end(), c.options.begin(), c.options.end());
            SCOPED_TRACE(commandLine(args));
            const CliResult result = runCli(args, -1, c.environment);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            // without a date given, the file's own and the pointer's 0
            const std::vector<std::string> dates =
                c.date.empty() ? std::vector<std::string>{"1600000000", "0"} : std::vector<std::string>{c.date, c.date};
            EXPECT_EQ(datesOf(dir.file("one.h4r")), dates);
        }
    }

    // The archive as the last accepted case left it; none of the refused runs may change it.
    const Bytes before = readBytes(dir.file("one.h4r"));
    // Here the field date holds what the message must blame. 4294967296 is one more than 32 bits
    // hold. In the third case the variable has a good value, yet the bad option is still an error
    // and isn't replaced by it.
    const Case refused[] = {
        {{"--date=-1"}, {}, "--date"},
        {{"--date", "4294967296"}, {}, "--date"},
        {{"--date", "12x"}, {{"SOURCE_DATE_EPOCH", "5"}}, "--date"},
        {{}, {{"SOURCE_DATE_EPOCH", "soon"}}, "SOURCE_DATE_EPOCH"},
    };
    for (const Case& c : refused) {
        for (const char* command : {"create", "update"}) {
            std::vector<std::string> args = {command, dir.file("one.h4r"), dir.file("in/strings.intro.txt")};
            args.insert(args.end(), c.options.begin(), c.options.end());
            SCOPED_TRACE(commandLine(args));
            const CliResult result = runCli(args, -1, c.environment);
            EXPECT_EQ(result.exitCode, 7);
            EXPECT_TRUE(contains(result.err, c.date + ": ")) << result.err;
        }
    }
    EXPECT_EQ(readBytes(dir.file("one.h4r")), before);
}

// A symlink in a folder that leads out of it is skipped unless --follow is
// given, and named on standard error with .h4d files and subfolders.
TEST(CliCreate, SymlinksOutOfTheFolderNeedFollow)
{
#ifdef _WIN32
    GTEST_SKIP() << "symlinks need privileges on Windows";
#else
    ScratchDir dir;
    writeSampleFiles(dir.file("in"));
    ASSERT_TRUE(writeText(dir.file("secret.txt"), "not for the archive"));
    ASSERT_TRUE(writeText(dir.file("in/strings.left.h4d"), "packed"));
    // A relative link is resolved from the folder it lies in, so this one leads out of in/ to
    // secret.txt, while strings.again.txt below stays inside and is taken in without --follow.
    std::filesystem::create_symlink("../secret.txt", dir.file("in/strings.secret.txt"));
    std::filesystem::create_symlink("strings.intro.txt", dir.file("in/strings.again.txt"));

    const CliResult kept = runCli({"create", dir.file("out.h4r"), dir.file("in")});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    // The message names the resolved target. canonical is used for the expected text because the
    // scratch folder may itself be reached through a symlink.
    EXPECT_TRUE(contains(kept.err, dir.file("in/strings.secret.txt") + ": skipped: a symlink that leads out of the "
                                                                       "folder, to " +
                                       std::filesystem::canonical(dir.file("secret.txt")).string() +
                                       "; --follow takes it in"))
        << kept.err;
    EXPECT_TRUE(contains(kept.err, dir.file("in/strings.left.h4d") + ": skipped: a packed file (.h4d)")) << kept.err;
    // Five sample files and strings.again.txt; the link that leads out and the packed file are
    // left out.
    EXPECT_EQ(kept.out, dir.file("out.h4r") + ": 6 entries written\n");
    // cat ends with 1 for a name that the archive doesn't hold, which confirms that the linked
    // text didn't get in under its entry name.
    EXPECT_EQ(runCli({"cat", dir.file("out.h4r"), "strings.secret.h4d"}).exitCode, 1);

    // Written over the archive of the first run, so create also has to replace an existing file
    // here.
    const CliResult followed = runCli({"create", dir.file("out.h4r"), dir.file("in"), "--follow"});
    ASSERT_EQ(followed.exitCode, 0) << followed.err;
    EXPECT_FALSE(contains(followed.err, "strings.secret.txt")) << followed.err;
    EXPECT_EQ(runCli({"cat", dir.file("out.h4r"), "strings.secret.h4d"}).out, "not for the archive");
#endif
}

// Removing the last entries leaves an archive without entries that list
// and verify accept, and says so even with -q.
TEST(CliRemove, RemovingEveryEntryLeavesAValidEmptyArchive)
{
    ScratchDir dir;
    const std::string archive = dir.file("data.h4r");
    ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
    // The last name is given in the form nativeName makes of its Latin-1 bytes, so remove has to
    // find that entry as well or it would refuse the whole command.
    const CliResult removed = runCli({"remove", archive, "strings.intro.h4d", "bink.movie.h4d", "sound.theme.h4d",
                                      "font.big.h4d", nativeName("table.caf\xE9.h4d"), "-q"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.out, "");
    // -q silences standard output, but this notice goes to standard error and stays. The whole
    // text is compared, so nothing else may be printed there.
    EXPECT_EQ(removed.err,
              "qel-cli: " + asShown(archive) + ": every entry was removed; the archive is now empty (0 entries)\n");
    EXPECT_EQ(recordsOf(archive), std::vector<std::string>());
    const CliResult list = runCli({"list", archive, "--json"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    const CliResult verify = runCli({"verify", archive});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    EXPECT_TRUE(contains(verify.out, "0 problems in 0 entries")) << verify.out;
}

// An archive reached through symlinks (a relative link to an absolute one)
// is changed where it lies: the links stay links, unchanged, and the file
// they lead to holds the new archive with its permissions.
TEST(CliRewrite, ALinkedArchiveIsReplacedBehindItsLinks)
{
#ifdef _WIN32
    GTEST_SKIP() << "symlinks need privileges on Windows";
#else
    ScratchDir dir;
    std::filesystem::create_directories(dir.file("real"));
    std::filesystem::create_directories(dir.file("links"));
    const std::string real = dir.file("real/data.h4r");
    ASSERT_TRUE(writeBytes(real, layOut(datedEntries()).bytes));
    // 0640 gives others no access, which a newly made file would seldom have by itself, so the
    // check at the end shows that the mode was carried over.
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    ASSERT_EQ(symlink(real.c_str(), dir.file("absolute.h4r").c_str()), 0);
    // Resolved from links/, "../absolute.h4r" leads to the absolute link, which in turn leads to
    // real/data.h4r. A program that follows just one link, or resolves the text from the working
    // folder, would miss the file.
    ASSERT_EQ(symlink("../absolute.h4r", dir.file("links/data.h4r").c_str()), 0);
    ASSERT_TRUE(writeBytes(dir.file("strings.new.txt"), contentBytes(400, 51)));
    const std::string link = dir.file("links/data.h4r");

    // Two commands in turn go through the same link, so the second fails or changes the wrong file
    // if the first put a plain file in the link's place.
    const CliResult updated = runCli({"update", link, dir.file("strings.new.txt")});
    ASSERT_EQ(updated.exitCode, 0) << updated.err;
    const CliResult removed = runCli({"remove", link, "font.big.h4d"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;

    for (const auto& [path, text] : {std::pair<std::string, std::string>{link, "../absolute.h4r"},
                                     {dir.file("absolute.h4r"), real}}) {
        SCOPED_TRACE(path);
        std::error_code error;
        EXPECT_TRUE(std::filesystem::is_symlink(path, error));
        // Comparing the stored text shows that the link wasn't made anew with a resolved target.
        EXPECT_EQ(std::filesystem::read_symlink(path, error).string(), text);
    }
    std::vector<std::string> names;
    for (const std::string& record : recordsOf(real))
        names.push_back(record.substr(0, record.find('|')));
    // strings.new was added at the end by update and font.big taken out by remove, so both changes
    // reached the real file.
    EXPECT_EQ(names, (std::vector<std::string>{"strings.intro.h4d", "bink.movie.h4d", "sound.theme.h4d",
                                               "table.caf\xE9.h4d", "strings.new.h4d"}));
    struct stat status;
    // stat is called on the real path after two rewrites, so the mode has to survive both of them.
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
    // A new archive could be left beside the file or beside either link, so all three folders are
    // searched.
    for (const std::string& folder : {dir.path(), dir.file("real"), dir.file("links")})
        EXPECT_EQ(leftoverTemporaries(folder), std::set<std::string>()) << folder;
#endif
}

// What happens while the complete archive is synced, after the last look
// for a stop: a signal still stops the command, which ends by it; another
// program's write to the archive is kept, and the command fails saying so.
// Either way the new archive is gone.
TEST(CliRewrite, WhatComesDuringTheSyncIsHeard)
{
#ifdef _WIN32
    GTEST_SKIP() << "the fsync hook is preloaded with LD_PRELOAD, which Windows lacks";
#else
    // Each signal gets a scratch folder and an archive of its own, so one run can't affect the
    // next.
    for (int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        ScratchDir dir;
        const std::string archive = dir.file("data.h4r");
        ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
        ASSERT_TRUE(writeBytes(dir.file("strings.new.txt"), contentBytes(400, 51)));
        const Bytes old = readBytes(archive);
        const CliResult result = runWithFsyncHook({"update", archive, dir.file("strings.new.txt")},
                                                  "QEL_TEST_FSYNC_SIGNAL", std::to_string(signalNumber));
        // The process must end by the signal itself and not by an exit code, so that a shell or a
        // script that started it can tell it was stopped.
        EXPECT_EQ(result.signal, signalNumber) << "exit code " << result.exitCode << ": " << result.err;
        // The new archive was complete when the signal came, yet it must not take the old one's
        // place.
        EXPECT_EQ(readBytes(archive), old);
        EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
    }
    for (const char* command : {"update", "remove"}) {
        SCOPED_TRACE(command);
        ScratchDir dir;
        const std::string archive = dir.file("data.h4r");
        ASSERT_TRUE(writeBytes(archive, layOut(datedEntries()).bytes));
        ASSERT_TRUE(writeBytes(dir.file("strings.new.txt"), contentBytes(400, 51)));
        const std::string what = std::string(command) == "update" ? dir.file("strings.new.txt") : "font.big.h4d";
        // Worked out before the run: the old archive with one more byte, "x". The hook is given
        // the archive's path and plays the other program that writes to it during the sync.
        const Bytes appended = concat({readBytes(archive), bytesOf("x")});
        const CliResult result = runWithFsyncHook({command, archive, what}, "QEL_TEST_FSYNC_APPEND", archive);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_EQ(result.out, "");
        // Compared in full, so the command may print no second error and must say which of the two
        // archives was kept.
        EXPECT_EQ(result.err, "qel-cli: " + archive +
                                  ": the archive changed on disk, or another file took its name, while the new "
                                  "archive was written; the new archive was discarded and what is there now was "
                                  "kept\n");
        // The byte that was added must still be there. If the new archive were put in place after
        // the sync without another look, it would be lost.
        EXPECT_EQ(readBytes(archive), appended);
        EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
    }
#endif
}

TEST(CliRewrite, HelpFitsEightyColumns)
{
    for (const char* command : {"create", "update", "remove"}) {
        const CliResult help = runCli({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        std::size_t start = 0;
        // Walks through the text line by line. If the last line has no '\n', find gives npos, the
        // line runs to the end of the text and start is set to its size, which ends the loop.
        while (start < help.out.size()) {
            const std::size_t end = help.out.find('\n', start);
            const std::string line = help.out.substr(start, end == std::string::npos ? std::string::npos : end - start);
            EXPECT_LE(line.size(), 80u) << command << ": " << line;
            start = end == std::string::npos ? help.out.size() : end + 1;
        }
    }
}

// -j only changes how many threads pack: create and update write the same
// bytes on one thread as on four, and remove after them too.
TEST(CliRewrite, TheArchiveIsTheSameForEveryJobCount)
{
    ScratchDir dir;
    const std::vector<std::string> files = writeManyFiles(dir.file("in"));
    const std::vector<std::string> changes(files.begin() + 20, files.begin() + 60);
    writeManyFiles(dir.file("more"));
    // Renamed to a name the archive doesn't hold, so update has an entry to add besides the two it
    // replaces.
    std::rename(dir.file("more/table.t004.txt").c_str(), dir.file("more/table.added.txt").c_str());
    // sound.w002 is small and bink.large is over 1 MiB, so the update also covers both ways of
    // packing. Both job counts read the same files, so the files' dates can't make the archives
    // differ.
    const std::vector<std::string> updates = {dir.file("more/sound.w002.wav"), dir.file("more/table.added.txt"),
                                              dir.file("more/bink.large.bik")};
    // One slot for each step: the run with one job fills them and the run with four jobs is
    // compared with them.
    Bytes firstRun[3];
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const std::string archive = dir.file(std::string("j") + jobs + ".h4r");
        std::vector<std::string> create = {"create", archive, dir.file("in"), "-q", "-j", jobs};
        std::vector<std::string> update = {"update", archive, "--jobs", jobs, "-q"};
        update.insert(update.end(), updates.begin(), updates.end());
        // strings.s000 comes from an empty file, since 0 is a multiple of 37, and bink.large is
        // one of the two large ones.
        const std::vector<std::string> remove = {"remove", archive, "strings.s000.h4d", "bink.large.h4d", "-q"};
        const std::vector<std::string>* steps[] = {&create, &update, &remove};
        // Each step works on the archive the one before it left. Comparing after each, and not
        // just at the end, tells which command made the first difference.
        for (int step = 0; step < 3; ++step) {
            const CliResult result = runCli(*steps[step]);
            ASSERT_EQ(result.exitCode, 0) << commandLine(*steps[step]) << "\n" << result.err;
            const Bytes written = readBytes(archive);
            // An empty slot means that this is the first run; an archive that was written has
            // bytes, so the slot is filled once.
            if (firstRun[step].empty())
                firstRun[step] = written;
            else
                EXPECT_EQ(written, firstRun[step]) << commandLine(*steps[step]);
        }
        EXPECT_EQ(runCli({"verify", archive, "-q"}).exitCode, 0);
    }
}

// A disk that fills up is told as what it is: writing the packed data of a
// large file beside the new archive, or the new archive itself, failed for
// want of space; no data file is blamed.
TEST(CliRewrite, AFullDiskIsToldAsAFailedWrite)
{
#ifdef _WIN32
    GTEST_SKIP() << "a small disk is a tmpfs in a mount namespace of Linux";
#else
    ScratchDir dir;
    const std::string disk = dir.file("disk");
    // 3 MiB of noise for a disk of 1 MiB. The file is over the size packed in memory, so its
    // packed data goes to the disk and fills it before the archive can be finished.
    ASSERT_TRUE(writeBytes(dir.file("bink.large.bik"), noiseBytes(3u << 20, 1)));
    std::vector<std::string> small;
    // 40 files of 60000 bytes are 2400000 bytes, more than twice the disk's 1048576. Each one is
    // small enough to be packed in memory, so it is the archive's own write that runs out of
    // space. They lie outside the small disk, so reading them isn't affected.
    for (int i = 0; i < 40; ++i) {
        small.push_back(dir.file("table.t" + std::to_string(i) + ".txt"));
        ASSERT_TRUE(writeBytes(small.back(), noiseBytes(60000, 10 + i)));
    }
    const Bytes archive = layOut(sampleEntries()).bytes;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> said; // one of these is in standard error
    };
    std::vector<std::string> createSmall = {"create", disk + "/out.h4r"};
    createSmall.insert(createSmall.end(), small.begin(), small.end());
    std::vector<std::string> updateSmall = {"update", disk + "/data.h4r"};
    updateSmall.insert(updateSmall.end(), small.begin(), small.end());
    // The lack of space may show while the archive is written or not until it is completed, so the
    // two small-file cases accept either message.
    const Case cases[] = {
        {"a large file's packed data", {"create", disk + "/out.h4r", dir.file("bink.large.bik")},
         {"writing the packed data beside the new archive"}},
        {"create: the archive", createSmall,
         {"the new archive could not be written", "the new archive could not be completed"}},
        {"update: the archive", updateSmall,
         {"the new archive could not be written", "the new archive could not be completed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // data.h4r is put on the fresh disk in each case, though only update reads it; the create
        // cases write out.h4r beside it.
        const CliResult result =
            runOnSmallDisk(disk, 1024, [&] { writeBytes(disk + "/data.h4r", archive); }, c.args);
        // GTEST_SKIP returns from the test, so the cases after this one aren't tried either; they
        // need the same kind of disk.
        if (result.exitCode == 77)
            GTEST_SKIP() << "cannot mount a small file system here";
        EXPECT_EQ(result.exitCode, 2);
        // The path named must lie on the full disk, and not be that of a data file, which can be
        // read without trouble.
        EXPECT_TRUE(contains(result.err, disk + "/")) << result.err;
        EXPECT_TRUE(contains(result.err, "(No space left on device)")) << result.err;
        EXPECT_TRUE(contains(result.err, c.said[0]) || (c.said.size() > 1 && contains(result.err, c.said[1])))
            << result.err;
        EXPECT_FALSE(contains(result.err, "data file")) << result.err;
    }
#endif
}
