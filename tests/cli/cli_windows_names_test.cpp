// Names Windows cannot extract: verify warns about them on every system,
// in text and JSON, and the exit code stays that of a sound archive.
#include "CliRun.h"
#include "JsonValue.h"
#include "SampleArchives.h"

#include "platform/filenamerules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// A device name, a ':' and two pairs of names that differ only in case
// (one in Latin-1 letters), beside names Windows takes.
std::vector<SampleEntry> windowsEntries()
{
    // Six entries share these 300 bytes and are flagged true.
    // VerifyWarnsAndExitsAsForASoundArchive relies on that when it multiplies the size in record 0
    // by 6 to get the inflated total.
    const Bytes text = contentBytes(300, 1);
    // The order matters, because the tests quote entries by index from 0 and a collision is
    // reported on the later twin: 1 points to 0, 5 to 4. Names are stored as Latin-1 bytes, so
    // \xC9 here comes back as the UTF-8 pair \xC3\x89 in the output. The last entry draws no
    // warning, since its "nul" comes after the first '.'.
    return {
        {"strings.Menu.h4d", "", text, true, 0},
        {"strings.menu.h4d", "", text, true, 0},
        {"Com1.h4d", "", text, true, 0},
        {"strings.a:b.h4d", "", text, true, 0},
        {"strings.\xC9t\xE9.h4d", "", text, true, 0},
        {"strings.\xE9T\xC9.h4d", "", text, true, 0},
        {"icon.h4d", "", text, false, 0},
        {"font.nul.h4d", "con.h4d", Bytes(), true, 0},
    };
}

// GoogleTest builds a new fixture for each test, so each one gets its own scratch folder and a
// newly written archive, and nothing one test extracts can reach another.
class CliWindowsNames : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without its
    // archive.
    void SetUp() override { ASSERT_TRUE(writeBytes(archive(), layOut(windowsEntries()).bytes)); }

    std::string archive() const { return dir.file("data.h4r"); }

    ScratchDir dir;
};

} // namespace

TEST_F(CliWindowsNames, VerifyWarnsAndExitsAsForASoundArchive)
{
    const std::string prefix = archive() + ": entry ";
    const CliResult text = runCli({"verify", archive()});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    // The whole output is compared, so the order of the warnings, their wording and the summary
    // line are all fixed here. Entries 0, 4, 6 and 7 must stay unmentioned.
    EXPECT_EQ(text.out,
              prefix + "1 \"strings.menu.h4d\": warning: extraction on Windows refuses this entry: its file name "
                       "differs only in case from that of entry 0 \"strings.Menu.h4d\"\n" +
                  prefix + "2 \"Com1.h4d\": warning: extraction on Windows refuses this entry: its file name is a "
                           "device name there (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$ or CONOUT$, whatever "
                           "follows its first '.')\n" +
                  prefix + "3 \"strings.a:b.h4d\": warning: extraction on Windows refuses this entry: its file "
                           "name holds one of < > : \" | ? *\n" +
                  prefix + "5 \"strings.\xC3\xA9T\xC3\x89.h4d\": warning: extraction on Windows refuses this entry: "
                           "its file name differs only in case from that of entry 4 "
                           "\"strings.\xC3\x89t\xC3\xA9.h4d\"\n" +
                  archive() + ": 0 problems and 4 warnings in 8 entries (" +
                  std::to_string(layOut(windowsEntries()).records[0].size * 6) + " bytes of packed data inflated)\n");

    const CliResult json = runCli({"verify", "--json", archive()});
    EXPECT_EQ(json.exitCode, 0);
    JsonValue report;
    // Everything below reads from this report, so a parse failure has to end the test here.
    ASSERT_TRUE(JsonReader::parse(json.out, report)) << json.out;
    EXPECT_TRUE(report["problems"].items.empty());
    const std::vector<JsonValue>& warnings = report["warnings"].items;
    // This must be an ASSERT: the loop below indexes warnings 0 to 3 and would read past the end
    // of a shorter list.
    ASSERT_EQ(warnings.size(), 4u) << json.out;
    struct Expected {
        const char* kind;
        int entry;
        // 0 cannot stand for "none", as entry 0 is the other half of the first collision.
        int otherEntry; // -1: null
    };
    // Same entries and same order as in the text output above.
    const Expected expected[] = {{"windows_case_collision", 1, 0},
                                 {"windows_device_name", 2, -1},
                                 {"windows_forbidden_character", 3, -1},
                                 {"windows_case_collision", 5, 4}};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(warnings[k]["kind"].text, expected[k].kind);
        EXPECT_EQ(warnings[k]["entry"].integer, expected[k].entry);
        if (expected[k].otherEntry < 0)
            EXPECT_EQ(warnings[k]["other_entry"].kind, JsonValue::Kind::Null);
        else
            EXPECT_EQ(warnings[k]["other_entry"].integer, expected[k].otherEntry);
        EXPECT_TRUE(contains(warnings[k]["message"].text, "extraction on Windows refuses this entry"));
    }
    EXPECT_EQ(warnings[1]["name"].text, "Com1.h4d");

    // -q prints nothing, and warnings do not change the exit code
    const CliResult quiet = runCli({"verify", "-q", archive()});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "");
}

// On other systems extract writes every one of these entries; on Windows
// it names the ones Windows cannot write with their reason.
TEST_F(CliWindowsNames, ExtractRefusesThemOnWindowsOnly)
{
    const CliResult result = runCli({"extract", archive(), "-o", dir.file("out")});
    // An ordinary if rather than #ifdef, so both branches are compiled on every system.
    if (!qel::windowsFileNames) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "8 / 8 files were extracted\n");
        return;
    }
    // Entries 1, 2, 3 and 5, the ones verify warns about, are refused, which leaves 0, 4, 6 and 7
    // written: 4 of 8. The first of each pair still comes out.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "4 / 8 files were extracted\n");
    EXPECT_TRUE(contains(result.err, "entry 2 \"Com1.h4d\" was not extracted: its file name is a device name on "
                                     "Windows"))
        << result.err;
    EXPECT_TRUE(contains(result.err, "entry 5 \"strings.\xC3\xA9T\xC3\x89.h4d\" was not extracted: an earlier entry "
                                     "writes a file whose name differs only in upper and lower case"))
        << result.err;
}

// Names that differ only in case are one file on Windows: there update
// takes such a file for the entry it would replace, and create and build
// refuse a second such name, as extraction does; elsewhere update and
// create make the pair and warn of it.
TEST(CliCaseTwins, AreOneEntryOnWindowsAndAWarningElsewhere)
{
    ScratchDir dir;
    const std::string archive = dir.file("data.h4r");
    // The stored name holds é as the single byte \xE9, while the file below spells it in UTF-8 as
    // \xC3\xA9. Once converted, the two differ only in c and C.
    ASSERT_TRUE(writeBytes(archive, layOut({{"strings.caf\xE9.h4d", "", bytesOf("old"), true, 0}}).bytes));
    // Two folders are needed because strings.a.txt and strings.A.txt would be one file in a folder
    // that ignores case.
    for (const char* folder : {"one", "two"})
        std::filesystem::create_directory(std::filesystem::u8path(dir.file(folder)));
    ASSERT_TRUE(writeText(dir.file("one/strings.Caf\xC3\xA9.txt"), "new"));
    ASSERT_TRUE(writeText(dir.file("one/strings.a.txt"), "a"));
    ASSERT_TRUE(writeText(dir.file("two/strings.A.txt"), "A"));
    ASSERT_TRUE(writeText(dir.file("one/twins.h4l"),
                          "[H4R File List]\r\ntwins.h4r\r\n2\r\nstrings.a.txt\r\nstrings.A.txt\r\n[End]"));

    struct Case {
        const char* what;
        std::vector<std::string> args;
        int exitCode;
        const char* said; // on standard output or standard error
    };
    // Kept in a named string because a case below stores its c_str(), which must stay valid until
    // the loop has run.
    const std::string twin = "\"strings.Caf\xC3\xA9.h4d\" differs only in case from the entry \"strings.caf\xC3\xA9.h4d\"";
#ifdef _WIN32
    const Case cases[] = {
        {"update", {"update", archive, dir.file("one/strings.Caf\xC3\xA9.txt")}, 0, "1 entry replaced, 0 added (1 entry)"},
        {"create", {"create", dir.file("new.h4r"), dir.file("one/strings.a.txt"), dir.file("two/strings.A.txt")}, 2,
         "differs only in case from that of an earlier one"},
        {"build", {"build", dir.file("one/twins.h4l")}, 2, "line 5: names a data file whose entry differs only in case"},
    };
#else
    const Case cases[] = {
        {"update", {"update", archive, dir.file("one/strings.Caf\xC3\xA9.txt")}, 0, twin.c_str()},
        {"create", {"create", dir.file("new.h4r"), dir.file("one/strings.a.txt"), dir.file("two/strings.A.txt")}, 0,
         "\"strings.A.h4d\" differs only in case from the entry \"strings.a.h4d\""},
    };
#endif
    // The update case changes the archive in place, and the checks after the loop depend on that
    // result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult result = runCli(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_TRUE(contains(result.out + result.err, c.said)) << result.out << result.err;
    }
    const CliResult listed = runCli({"list", archive});
#ifdef _WIN32
    // The replaced entry has the new bytes and also takes the new file's spelling, so the old name
    // is gone from the listing.
    EXPECT_EQ(runCli({"cat", archive, "strings.Caf\xC3\xA9.h4d"}).out, "new");
    EXPECT_FALSE(contains(listed.out, "strings.caf\xC3\xA9.h4d")) << listed.out;
    // The refused create and build must leave no archive behind, not even a temporary beside the
    // list.
    EXPECT_FALSE(pathExists(dir.file("new.h4r")));
    EXPECT_FALSE(pathExists(dir.file("one/twins.h4r")));
    EXPECT_TRUE(leftoverTemporaries(dir.file("one")).empty());
#else
    // Here update added a second entry and kept the old one, so both spellings are listed.
    EXPECT_TRUE(contains(listed.out, "strings.caf\xC3\xA9.h4d")) << listed.out;
    EXPECT_TRUE(contains(listed.out, "strings.Caf\xC3\xA9.h4d")) << listed.out;
    EXPECT_TRUE(contains(runCli({"list", dir.file("new.h4r")}).out, "strings.A.h4d"));
#endif
}
