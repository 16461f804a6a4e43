// Windows' rules on file names: which names it cannot hold, how it folds
// case, and what extraction, the build and the naming of new entries do
// with them when the rules are on. Off, as they are by default on other
// systems, nothing changes.
#include "BuildSequence.h"
#include "SampleArchives.h"

#include "ArchiveDirectory.h"
#include "format/entrynaming.h"
#include "format/windowsnames.h"
#include "ops/buildarchive.h"
#include "ops/parallelextract.h"
#include "ops/rewriteplan.h"
#include "platform/pathtext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace qel;

namespace {

void selectAll(ArchiveDirectory& archive)
{
    for (ui32 i = 0; i < archive.entryCount; ++i)
        archive.selected[i] = 1;
}

// The path in dir of fileName, a Latin-1 name from an archive or a list,
// spelt as the running system spells it in a path (UTF-8 on Windows).
std::string latin1File(const ScratchDir& dir, const std::string& fileName)
{
    return dir.file(pathTextOf(fileName.data(), fileName.size()));
}

// Entries whose files Windows cannot hold or tells apart only by case,
// beside ones it can: the archive is named Strings.TXT, so the file of
// "strings.h4d" would be the archive itself there.
std::vector<SampleEntry> windowsEntries()
{
    const Bytes text = contentBytes(400, 1);
    return {
        {"strings.Menu.h4d", "", text, true, 0},             // 0 strings.Menu.txt
        {"strings.menu.h4d", "", contentBytes(90, 2), true, 0}, // 1 its name in other case
        {"con.h4d", "", text, true, 0},                      // 2 con.unk
        {"strings.a:b.h4d", "", text, true, 0},              // 3 a stream of strings.a
        {"strings.\xC9t\xE9.h4d", "", text, true, 0},       // 4 strings.Été.txt
        {"strings.\xE9T\xC9.h4d", "", contentBytes(80, 3), true, 0}, // 5 strings.éTÉ.txt
        {"strings.\xD7.h4d", "", text, true, 0},            // 6 ×: no letter
        {"strings.\xF7.h4d", "", text, true, 0},            // 7 ÷
        {"font.nul.h4d", "aux.h4d", Bytes(), true, 0},       // 8 a pointer writes no file
        {"strings.h4d", "", text, true, 0},                  // 9 strings.txt, the archive's name in other case
        {"icon.h4d", "", text, false, 0},                    // 10 icon.unk
    };
}

const ExtractRefusal WindowsRefusals[] = {
    ExtractRefusal::None,          ExtractRefusal::CaseCollision, ExtractRefusal::WindowsDeviceName,
    ExtractRefusal::WindowsForbiddenCharacter, ExtractRefusal::None, ExtractRefusal::CaseCollision,
    ExtractRefusal::None,          ExtractRefusal::None,          ExtractRefusal::None,
    ExtractRefusal::ReservedName,  ExtractRefusal::None,
};

} // namespace

TEST(WindowsNames, NamesWindowsCannotHold)
{
    using Fault = WindowsNameFault;
    struct Case {
        std::string name;
        Fault fault;
    };
    const Case cases[] = {
        {"CON", Fault::DeviceName},
        {"con.txt", Fault::DeviceName},
        {"nul.txt", Fault::DeviceName},
        {"Com1.tar.gz", Fault::DeviceName},
        {"CON .txt", Fault::DeviceName},
        {"aux  ", Fault::DeviceName},
        {"Prn", Fault::DeviceName},
        {"COM0", Fault::DeviceName},
        {"lpt9.unk", Fault::DeviceName},
        {"conin$", Fault::DeviceName},
        {"CONOUT$.log", Fault::DeviceName},
        {"COM\xB9", Fault::DeviceName},        // COM¹
        {"lpt\xB2.txt", Fault::DeviceName},    // LPT²
        {"Com\xB3 .x", Fault::DeviceName},     // COM³
        {"icon.bmp", Fault::None},
        {"CONFIG", Fault::None},
        {"console.txt", Fault::None},
        {"con_x.txt", Fault::None},
        {"COM10", Fault::None},
        {"LPT", Fault::None},
        {"COM\xB4", Fault::None},              // an acute accent, no superscript digit
        {".con", Fault::None},
        {" con", Fault::None},
        {"a<b", Fault::ForbiddenCharacter},
        {"a>b", Fault::ForbiddenCharacter},
        {"a:b", Fault::ForbiddenCharacter},
        {"a\"b", Fault::ForbiddenCharacter},
        {"a|b", Fault::ForbiddenCharacter},
        {"a?b", Fault::ForbiddenCharacter},
        {"a*b", Fault::ForbiddenCharacter},
        {"a\x01" "b", Fault::ForbiddenCharacter},
        {"a\x1f" "b", Fault::ForbiddenCharacter},
        {"a.", Fault::TrailingDotOrSpace},
        {"a ", Fault::TrailingDotOrSpace},
        {"a.txt.", Fault::TrailingDotOrSpace},
        {"a.txt ", Fault::TrailingDotOrSpace},
        {"a .txt", Fault::None},
        {"caf\xE9 \xFF.txt", Fault::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowsNameFault(c.name.c_str()), c.fault) << c.name;
}

TEST(WindowsNames, CaseFoldsAsciiAndLatin1LettersOnly)
{
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"Menu.TXT", "menu.txt", true},
        {"\xC9t\xE9", "\xE9T\xC9", true},  // Été, éTÉ
        {"\xC0\xDE", "\xE0\xFE", true},    // ÀÞ, àþ
        {"\xD7", "\xF7", false},           // ×, ÷
        {"\xDF", "SS", false},             // ß has no one-byte upper case
        {"\xFF", "\xDF", false},           // ÿ, ß
        {"[", "{", false},                 // 0x5B and 0x7B are no letters
        {"@", "`", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(windowsFoldedName(c.a) == windowsFoldedName(c.b), c.same) << c.a << " " << c.b;
}

// With the rules on, on one thread or several, the entries Windows cannot
// write are refused: no file, no list line, not counted; of two names that
// differ only in case the earlier writes its file. The list builds back
// under the same rules.
TEST(WindowsNames, ExtractionRefusesWhatWindowsCannotHold)
{
    const std::vector<SampleEntry> entries = windowsEntries();
    for (unsigned threads : {1u, 2u}) {
        SCOPED_TRACE(threads);
        ScratchDir dir;
        ASSERT_TRUE(writeBytes(dir.file("Strings.TXT"), layOut(entries).bytes));
        ArchiveDirectory archive;
        ASSERT_EQ(archive.load(dir.file("Strings.TXT").c_str()), entries.size());
        selectAll(archive);
        ExtractionOptions options;
        options.threads = threads;
        options.windowsFileNames = true;
        ExtractionOutcome outcome;
        ASSERT_EQ(extractSelected(archive, dir.prefix().c_str(), options, outcome), ExtractionStart::Started);
        for (std::size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(outcome.refusals[i], WindowsRefusals[i]) << i;
        EXPECT_EQ(outcome.extracted, 6u);
        // The folder holds the archive, the list and the files written,
        // and nothing else; where the file system does not tell case apart
        // (Windows), a refused name in other case would have written over
        // the earlier entry's file or the archive, so their bytes are
        // checked too.
        std::set<std::string> expected;
        for (const char* written : {"Strings.TXT", "Strings.h4l", "strings.Menu.txt", "strings.\xC9t\xE9.txt",
                                    "strings.\xD7.txt", "strings.\xF7.txt", "icon.unk"})
            expected.insert(pathTextOf(written, std::strlen(written)));
        EXPECT_EQ(listDirectory(dir.path()), expected);
        EXPECT_EQ(readBytes(dir.file("strings.Menu.txt")), entries[0].content);
        EXPECT_EQ(readBytes(latin1File(dir, "strings.\xC9t\xE9.txt")), entries[4].content);
        EXPECT_EQ(readBytes(dir.file("Strings.TXT")), layOut(entries).bytes);
        ASSERT_TRUE(outcome.listWritten);
        EXPECT_EQ(readText(outcome.listPath), "[H4R File List]\r\nStrings.TXT\r\n11\r\nstrings.Menu.txt\r\n"
                                              "strings.\xC9t\xE9.txt\r\nstrings.\xD7.txt\r\nstrings.\xF7.txt\r\n"
                                              "font.nul.h4d|aux.h4d\r\nicon.unk\r\n[End]");
        BuildArchiveOptions build;
        build.windowsFileNames = true;
        const BuildOutcome built = buildArchive(outcome.listPath.c_str(), build);
        EXPECT_EQ(built.status, BuildStatus::Built);
        EXPECT_EQ(built.entries, 6u);
    }
}

// Off, which is the default everywhere but on Windows, the same archive
// extracts in full, and nothing else asks for the rules either.
TEST(WindowsNames, OtherSystemsRefuseNothingByDefault)
{
    if (windowsFileNames)
        GTEST_SKIP() << "Windows' rules are this system's own";
    EXPECT_FALSE(ExtractionOptions().windowsFileNames);
    EXPECT_FALSE(BuildArchiveOptions().windowsFileNames);
    EXPECT_FALSE(PlanSettings().windowsFileNames);

    const std::vector<SampleEntry> entries = windowsEntries();
    ScratchDir dir;
    ASSERT_TRUE(writeBytes(dir.file("Strings.TXT"), layOut(entries).bytes));
    ArchiveDirectory archive;
    ASSERT_EQ(archive.load(dir.file("Strings.TXT").c_str()), entries.size());
    selectAll(archive);
    ExtractionOutcome outcome;
    ASSERT_EQ(extractSelected(archive, dir.prefix().c_str(), ExtractionOptions(), outcome), ExtractionStart::Started);
    for (std::size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ(outcome.refusals[i], ExtractRefusal::None) << i;
    EXPECT_EQ(outcome.extracted, entries.size());
    EXPECT_EQ(readBytes(dir.file("strings.menu.txt")), entries[1].content);
    EXPECT_TRUE(pathExists(dir.file("con.unk")));
    EXPECT_TRUE(buildFromList(outcome.listPath));
}

// A list's line 2 or data line naming a file Windows cannot hold fails the
// build with the rules on, on one thread or several, and writes nothing;
// off, the same list builds. On Windows the data file is not made and the
// build is not tried with the rules off: the system itself does there what
// the rules guard against (takes the device, drops the trailing dot or
// space, opens a stream of another file), so the outcome would be its own.
TEST(WindowsNames, BuildRefusesListLinesWindowsCannotOpen)
{
    struct Case {
        const char* what;
        const char* archiveName;
        const char* dataLine;
        BuildFailure failure;
    };
    const Case cases[] = {
        {"a device as line 2", "NUL.h4r", "strings.a.txt", BuildFailure::NotAList},
        {"line 2 ending in a dot", "data.h4r.", "strings.a.txt", BuildFailure::NotAList},
        {"a device as data file", "data.h4r", "Con.txt", BuildFailure::Pack},
        {"a stream of a data file", "data.h4r", "strings.a:b.txt", BuildFailure::Pack},
        {"a data file ending in a space", "data.h4r", "strings.a.txt ", BuildFailure::Pack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (unsigned threads : {1u, 2u}) {
            ScratchDir dir;
            if (!windowsFileNames) {
                ASSERT_TRUE(writeBytes(dir.file(c.dataLine), contentBytes(100, 4)));
            }
            ASSERT_TRUE(writeBytes(dir.file("icon.txt"), contentBytes(100, 5)));
            ASSERT_TRUE(writeText(dir.file("data.h4l"), std::string("[H4R File List]\r\n") + c.archiveName +
                                                             "\r\n2\r\nicon.txt\r\n" + c.dataLine + "\r\n[End]"));
            BuildArchiveOptions options;
            options.threads = threads;
            options.windowsFileNames = true;
            const BuildOutcome refused = buildArchive(dir.file("data.h4l").c_str(), options);
            EXPECT_EQ(refused.status, BuildStatus::Failed);
            EXPECT_EQ(refused.failure, c.failure);
            if (c.failure == BuildFailure::Pack) {
                EXPECT_EQ(refused.packFailure, PackFailure::BadLine);
                EXPECT_EQ(refused.line, 5u);
            }
            for (const std::string& name : listDirectory(dir.path()))
                EXPECT_EQ(name.find(".h4r"), std::string::npos) << name;
            if (windowsFileNames)
                continue;
            options.windowsFileNames = false;
            EXPECT_EQ(buildArchive(dir.file("data.h4l").c_str(), options).status, BuildStatus::Built);
        }
    }
}

// create and update name a data file, and create its archive, as the
// build and extraction on Windows take them.
TEST(WindowsNames, NewEntriesAreNamedForWindowsWhenAsked)
{
    struct Case {
        const char* file;
        NameFault::Kind kind;
        const char* said;
    };
    const Case cases[] = {
        {"in/con.txt", NameFault::Kind::WindowsDeviceName, "its name is a device name on Windows"},
        {"in/Lpt\xC2\xB9.bmp", NameFault::Kind::WindowsDeviceName, "device name"}, // LPT¹ in UTF-8
        {"in/strings.a?b.txt", NameFault::Kind::WindowsCharacter, "its name holds '?', which Windows refuses"},
        {"in/strings.txt.", NameFault::Kind::WindowsTrailing, "its name ends in '.', which Windows drops"},
        {"in/icon.bmp", NameFault::Kind::None, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DataFileNames names;
        const NameFault fault = nameDataFile(c.file, names, true);
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_NE(describeNameFault(fault).find(c.said), std::string::npos) << describeNameFault(fault);
        EXPECT_EQ(nameDataFile(c.file, names, false).kind, NameFault::Kind::None);
    }
    PlanSettings settings;
    settings.windowsFileNames = true;
    EXPECT_EQ(planCreate("out/aux.h4r", {}, {}, settings).problem, PlanProblem::BadArchiveName);
    EXPECT_EQ(planCreate("out/aux.h4r", {}, {}).problem, windowsFileNames ? PlanProblem::BadArchiveName
                                                                          : PlanProblem::None);
    // a pointer names no file: its name is not held to the rules
    PointerNames pointer;
    EXPECT_EQ(namePointer("con.h4d", "nul.h4d", pointer).kind, NameFault::Kind::None);
}
