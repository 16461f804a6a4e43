// Entries whose name or path is longer than the 255 bytes an archive is read
// with: extract refuses them by name, verify reports them, update and
// remove refuse to copy them, and diff says they were cut.
#include "CliRun.h"
#include "JsonValue.h"
#include "SampleArchives.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// 300 bytes; its first 255 ("strings.nnn...") would extract as strings.txt.
const std::string LongName = "strings." + std::string(288, 'n') + ".h4d";
const std::string CutName = LongName.substr(0, 255);

// A data entry, a data entry with a long name, a pointer entry with a long
// path and a data entry with a long path.
std::vector<SampleEntry> cutEntries()
{
    return {
        {"strings.keep.h4d", "", contentBytes(300, 1), true, 0},
        {LongName, "", contentBytes(200, 2), true, 0},
        {"font.p.h4d", std::string(300, 'p'), Bytes(), true, 0},
        {"table.q.h4d", std::string(300, 'q'), contentBytes(100, 3), false, 0},
    };
}

class CliCutNames : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(writeBytes(archive(), layOut(cutEntries()).bytes)); }

    std::string archive() const { return dir.file("data.h4r"); }

    // "entry N "name": " as messages name an entry.
    static std::string entry(int number, const std::string& name)
    {
        return "entry " + std::to_string(number) + " \"" + name + "\"";
    }

    ScratchDir dir;
};

} // namespace

// The cut entries are named with their reason and not counted; the list
// and the files hold the others only, on any thread count.
TEST_F(CliCutNames, ExtractNamesTheEntriesItRefuses)
{
    for (const char* jobs : {"1", "2"}) {
        SCOPED_TRACE(jobs);
        const std::string out = dir.file(std::string("out") + jobs);
        const CliResult result = runCli({"extract", archive(), "-o", out, "-j", jobs});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "2 / 4 files were extracted\n");
        EXPECT_TRUE(contains(result.err, entry(1, CutName) + " was not extracted: its name is longer than 255 bytes "
                                                             "and was cut when the archive was read"))
            << result.err;
        EXPECT_TRUE(contains(result.err, entry(2, "font.p.h4d") + " was not extracted: its pointer path is longer "
                                                                  "than 255 bytes and was cut"))
            << result.err;
        EXPECT_EQ(listDirectory(out), (std::set<std::string>{"data.h4l", "strings.keep.txt", "table.q.txt"}));
        EXPECT_EQ(readText(out + "/data.h4l"),
                  "[H4R File List]\r\ndata.h4r\r\n4\r\nstrings.keep.txt\r\ntable.q.txt\r\n[End]");
    }
}

// A cut name, a cut pointer path and a cut data path are each a problem;
// the text and JSON outputs name the same ones.
TEST_F(CliCutNames, VerifyReportsEveryCutText)
{
    const CliResult text = runCli({"verify", archive()});
    EXPECT_EQ(text.exitCode, 1);
    const std::vector<std::string> lines = linesOf(text.out);
    ASSERT_EQ(lines.size(), 4u) << text.out;
    EXPECT_TRUE(contains(lines[0], entry(1, CutName) + ": extraction refuses this entry: its name is longer than "
                                                       "255 bytes and was cut"))
        << lines[0];
    EXPECT_TRUE(contains(lines[1], entry(2, "font.p.h4d") + ": extraction refuses this entry: its pointer path"))
        << lines[1];
    EXPECT_TRUE(contains(lines[2], entry(3, "table.q.h4d") + ": its path is longer than 255 bytes and was cut when "
                                                             "the archive was read, so update and remove cannot"))
        << lines[2];
    EXPECT_TRUE(contains(lines[3], "3 problems in 4 entries")) << lines[3];

    const CliResult json = runCli({"verify", archive(), "--json"});
    EXPECT_EQ(json.exitCode, 1);
    JsonValue report;
    ASSERT_TRUE(JsonReader::parse(json.out, report)) << json.out;
    const JsonValue& problems = report["problems"];
    ASSERT_EQ(problems.items.size(), 3u) << json.out;
    const std::pair<const char*, int> expected[] = {{"name_cut", 1}, {"path_cut", 2}, {"path_cut", 3}};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(problems.items[k]["kind"].text, expected[k].first) << k;
        EXPECT_EQ(problems.items[k]["entry"].integer, expected[k].second) << k;
    }
    EXPECT_EQ(problems.items[0]["name"].text, CutName);
}

// update and remove copy records as they are, which a cut one is not: the
// archive is refused with every such entry named, and nothing is written;
// removing the cut entries themselves copies none and works.
TEST_F(CliCutNames, UpdateAndRemoveRefuseToCopyThem)
{
    ASSERT_TRUE(writeText(dir.file("strings.keep.txt"), "new"));
    const Bytes old = readBytes(archive());
    struct Case {
        std::vector<std::string> args;
        bool keepsEntry3; // the data entry whose path was cut
    };
    const Case refused[] = {
        {{"update", archive(), dir.file("strings.keep.txt")}, true},
        {{"update", archive(), dir.file("strings.keep.txt"), "--dry-run"}, true},
        {{"remove", archive(), "strings.keep.h4d"}, true},
        {{"remove", archive(), "table.q.h4d", "-n"}, false},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(commandLine(c.args));
        const CliResult result = runCli(c.args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(contains(result.err, entry(1, CutName) + ": its name is longer than 255 bytes")) << result.err;
        EXPECT_TRUE(contains(result.err, entry(2, "font.p.h4d") + ": its path is longer")) << result.err;
        EXPECT_EQ(contains(result.err, entry(3, "table.q.h4d") + ": its path is longer"), c.keepsEntry3)
            << result.err;
        EXPECT_TRUE(contains(result.err, "nothing was written")) << result.err;
        EXPECT_EQ(readBytes(archive()), old);
        EXPECT_EQ(leftoverTemporaries(dir.path()), std::set<std::string>());
    }

    const CliResult removed = runCli({"remove", archive(), CutName, "font.p.h4d", "table.q.h4d"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(removed.out, asShown(archive()) + ": 3 entries removed (1 left)\n");
    EXPECT_EQ(runCli({"verify", archive()}).exitCode, 0);
}

// A pair of entries with a cut name or path is never unchanged, since only
// the first 255 bytes were compared; an entry only on one side says it was
// cut too.
TEST_F(CliCutNames, DiffSaysTheNamesWereCut)
{
    std::vector<SampleEntry> others = cutEntries();
    others.erase(others.begin() + 1);
    ASSERT_TRUE(writeBytes(dir.file("b.h4r"), layOut(others).bytes));

    const CliResult same = runCli({"diff", archive(), archive()});
    EXPECT_EQ(same.exitCode, 1);
    EXPECT_TRUE(contains(same.out, "changed: \"" + CutName + "\" (entry 1 in A, 1 in B): name in A and name in B "
                                                            "longer than 255 bytes, cut when read (only the first "
                                                            "255 bytes compared)\n"))
        << same.out;
    EXPECT_TRUE(contains(same.out, "1 unchanged\n")) << same.out;

    const CliResult text = runCli({"diff", archive(), dir.file("b.h4r")});
    EXPECT_EQ(text.exitCode, 1);
    const std::vector<std::string> expected = {
        "only in A: " + entry(1, CutName) + " (name longer than 255 bytes, cut when read)",
        "changed: \"font.p.h4d\" (entry 2 in A, 1 in B): path in A and path in B longer than 255 bytes, cut when "
        "read (only the first 255 bytes compared)",
        "changed: \"table.q.h4d\" (entry 3 in A, 2 in B): path in A and path in B longer than 255 bytes, cut when "
        "read (only the first 255 bytes compared)",
    };
    const std::vector<std::string> lines = linesOf(text.out);
    ASSERT_EQ(lines.size(), expected.size() + 1) << text.out;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]);
    EXPECT_TRUE(contains(lines.back(), "1 only in A, 0 only in B, 2 changed, 1 unchanged")) << lines.back();

    const CliResult json = runCli({"diff", archive(), dir.file("b.h4r"), "--json"});
    EXPECT_EQ(json.exitCode, 1);
    JsonValue d;
    ASSERT_TRUE(JsonReader::parse(json.out, d)) << json.out;
    ASSERT_EQ(d["only_in_a"].items.size(), 1u) << json.out;
    EXPECT_TRUE(d["only_in_a"].items[0]["name_cut"].boolean);
    EXPECT_EQ(d["only_in_a"].items[0]["path_cut"].kind, JsonValue::Kind::Bool);
    EXPECT_FALSE(d["only_in_a"].items[0]["path_cut"].boolean);
    ASSERT_EQ(d["changed"].items.size(), 2u) << json.out;
    const JsonValue& changes = d["changed"].items[0]["changes"];
    ASSERT_EQ(changes.items.size(), 2u) << json.out;
    EXPECT_EQ(changes.items[0].text, "path_cut_in_a");
    EXPECT_EQ(changes.items[1].text, "path_cut_in_b");
}
