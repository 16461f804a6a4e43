// qel-cli's reading commands run as the real program: exit codes, list as
// text and as JSON, dump, verify on planted faults, and diff.
#include "SampleArchives.h"
#include "CliRun.h"
#include "JsonValue.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs qel-cli's reading commands on small archives and checks the exit code and what lands on
// standard output and standard error. The fixture lays the sample entries out in memory, writes
// them as data.h4r into a scratch folder and keeps the in-memory copy, so tests can compare output
// with the records' true offsets and sizes or damage a copy at a known byte. Several tests
// overwrite data.h4r with an archive of their own; GoogleTest builds a new fixture for each test,
// so such changes do not carry over. Expected entry numbers are positions in the directory,
// counted from 0, so changing the order or number of the sample entries breaks many of the
// expectations.
class CliRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the write, which takes the bytes laid out here. An ASSERT that fails in
        // SetUp keeps the test body from running, so no test works on an archive that was not
        // written.
        archive = layOut(sampleEntries());
        ASSERT_TRUE(writeBytes(path(), archive.bytes));
    }
    std::string path() const { return dir.file("data.h4r"); }

    ScratchDir dir;
    // The layout behind data.h4r as first written: its bytes and its records in directory order.
    // It does not follow later writes to the file, so a test that replaces data.h4r must not take
    // offsets for the new file from here.
    LaidOutArchive archive;
};

// The codes fall into four groups: 0 for success, 1 when the archive is readable but nothing in it
// is selected, 2 when a file cannot be opened or read as what the command needs, and 7 when the
// command line itself is wrong.
TEST_F(CliRead, ExitCodes)
{
    // At 17 bytes this is longer than an archive's 8-byte header, so it has to be refused for what
    // it holds and not for being too short.
    const Bytes notAnArchive = bytesOf("[H4R File List]\r\n");
    Bytes damaged = archive.bytes;
    // A directory record takes at least 26 bytes, so losing 10 cuts into the last one while the
    // start of the file still looks like an archive.
    damaged.resize(damaged.size() - 10); // cuts the directory at the end
    ASSERT_TRUE(writeBytes(dir.file("list.h4l"), notAnArchive));
    ASSERT_TRUE(writeBytes(dir.file("damaged.h4r"), damaged));
    ASSERT_TRUE(writeBytes(dir.file("empty.h4r"), ArchiveBuilder::withData({}, {})));

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message; // part of standard error
    };
    // The message is a part of standard error and may be empty where only the code matters. The
    // build case with 257 jobs names a list that this test does not create, yet expects 7 and not
    // 2: options are checked before files are opened.
    const Case cases[] = {
        {{"list", path()}, 0, ""},
        {{"list", dir.file("empty.h4r")}, 0, ""},
        {{"verify", path()}, 0, ""},
        {{"diff", path(), path()}, 0, ""},
        {{"dump", path()}, 0, ""},
        {{"--help"}, 0, ""},
        {{"extract", "--help"}, 0, ""},
        {{"--version"}, 0, ""},
        {{"list", dir.file("missing.h4r")}, 2, "missing.h4r: cannot be opened: No such file or directory"},
        {{"list", dir.file("list.h4l")}, 2, "list.h4l: is not a h4r archive"},
        {{"list", dir.file("damaged.h4r")}, 2, "damaged.h4r: is damaged"},
        {{"list", dir.path()}, 2, "is not a regular file"},
        // a selection that finds nothing, and an archive without entries
        {{"list", path(), "--name", "x*"}, 1, "data.h4r: no entry is selected: nothing to list"},
        {{"list", path(), "--type", "castle", "--json"}, 1, "data.h4r: no entry is selected: nothing to list"},
        {{"list", path(), "bink.nothing"}, 1, "data.h4r: no entry is named \"bink.nothing\""},
        {{"list", dir.file("empty.h4r"), "--name", "*"}, 1, "empty.h4r: the archive holds no entry: nothing to list"},
        {{"extract", dir.file("empty.h4r"), "-o", dir.file("out")}, 1,
         "empty.h4r: the archive holds no entry: nothing to extract"},
        {{"extract", dir.file("missing.h4r"), "-o", dir.file("out")}, 2, "missing.h4r"},
        {{"diff", path(), dir.file("missing.h4r")}, 2, "missing.h4r"},
        {{"build", dir.file("missing.h4l")}, 2, "missing.h4l"},
        {{}, 7, "A subcommand is required"},
        {{"frob"}, 7, ""},
        {{"list", path(), "--frob"}, 7, "--frob"},
        {{"list", path(), "--type", "sounds"}, 7, "sounds"},
        {{"build", "x.h4l", "-j", "257"}, 7, "-j"},
        {{"diff", path()}, 7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(commandLine(c.args));
        const CliResult result = runCli(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        // The successful cases have an empty message, which any text contains, so the check above
        // says nothing about them. This one demands that success writes nothing at all to standard
        // error.
        if (c.exitCode == 0) {
            EXPECT_EQ(result.err, "");
        }
    }
}

// Every column as the window shows it, numbers right-aligned under a header.
TEST_F(CliRead, ListShowsTheWindowsColumns)
{
    const CliResult result = runCli({"list", path()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<std::string> lines = linesOf(result.out);
    // One header line and the five sample entries; entry i is therefore on line i + 1.
    ASSERT_EQ(lines.size(), 6u);
    const std::string& header = lines[0];
    for (const char* title : {"Offset", "Nr", "Path", "Name", "Type", "Size", "Unpacked size", "Date",
                              "Compression", "Debug size"})
        EXPECT_TRUE(contains(header, title)) << title;
    // all rows as wide as the header: every column padded to one width
    for (const std::string& line : lines)
        EXPECT_EQ(widthOf(line), widthOf(header)) << line;

    const FixtureEntry& first = archive.records[0];
    // The offset column is 11 wide, two spaces follow, then the number in five digits. The first
    // data start at 8, right after the header.
    EXPECT_EQ(lines[1].substr(0, 11 + 2 + 5), "          8  00000");
    EXPECT_TRUE(contains(lines[1], " strings.intro.h4d "));
    EXPECT_TRUE(contains(lines[1], " strings "));
    EXPECT_TRUE(contains(lines[1], " " + std::to_string(first.size) + "  "));
    EXPECT_TRUE(contains(lines[1], " 3000  2001.09.09 01:46:40  Yes"));
    // Entry 1 is the stored one, so its compression shows as No, where the packed entry above
    // shows Yes.
    EXPECT_TRUE(contains(lines[2], "  No"));
    // Entry 3 is the pointer entry, the sample whose path column is filled; the path comes before
    // the name.
    EXPECT_TRUE(contains(lines[4], " fonts/big.h4d  font.big.h4d "));
    EXPECT_TRUE(contains(lines[4], " font "));
    EXPECT_TRUE(contains(lines[4], "1970.01.01 00:00:00"));
    // Latin-1 shown as UTF-8
    EXPECT_TRUE(contains(lines[5], "table.caf\xC3\xA9.h4d"));
    // the data lie back to back: no gap but the one before the first data,
    // shown on the pointer entry at offset 0
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(lines[i].size() - 10), i == 4 ? "         8" : std::string(10, ' ')) << lines[i];
}

// Builds records by hand, because the regular layout leaves no gaps between data and has no
// control characters in its names.
TEST_F(CliRead, ListDebugSizesFiltersAndHostileNames)
{
    std::vector<FixtureEntry> records(4);
    // The first two numbers of a record are offset and size. The data end at 12 + 20 = 32, the
    // next start at 40, so 8 bytes between them belong to no entry; strings.b ends at 45, exactly
    // where sound.c starts.
    records[0] = {12, 20, 20, 0, "sound.a", "", 0, 1};
    records[1] = {40, 5, 5, 0, "strings.b", "", 0, 1};
    records[2] = {0, 0, 0, 0, "font.\x1B[31mred", "", 0, 3};
    records[3] = {45, 1, 1, 0, "sound.c", "", 0, 1};
    // The 40 zero bytes follow the 8-byte header and fill bytes 8 to 47, so the last data byte
    // used, 45, still lies before the directory.
    Bytes bytes = ArchiveBuilder::directoryAtEnd(Bytes(40, 0), records);
    ASSERT_TRUE(writeBytes(dir.file("gaps.h4r"), bytes));

    const CliResult all = runCli({"list", dir.file("gaps.h4r")});
    ASSERT_EQ(all.exitCode, 0) << all.err;
    const std::vector<std::string> lines = linesOf(all.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1].substr(lines[1].size() - 10), "         8"); // 40 - 12 - 20
    // The debug size is the distance from the end of an entry's data to the next data in the file,
    // whatever the order in the directory. The pointer entry sits at offset 0 with size 0, so its
    // gap runs to the first data, at 12.
    EXPECT_EQ(lines[3].substr(lines[3].size() - 10), "        12"); // the pointer entry before offset 12
    // an escape sequence in a name never reaches the terminal
    EXPECT_FALSE(contains(all.out, "\x1B"));
    // The escape byte is shown as the four characters \x1B, and the rest of the name stays
    // readable.
    EXPECT_TRUE(contains(lines[3], "font.\\x1B[31mred"));

    // The two options add up: entries of type sound and also pointer entries are listed, in
    // directory order, and only strings.b drops out. That leaves the header and three rows.
    const CliResult sounds = runCli({"list", dir.file("gaps.h4r"), "--type", "sound", "--pointers"});
    ASSERT_EQ(sounds.exitCode, 0) << sounds.err;
    const std::vector<std::string> chosen = linesOf(sounds.out);
    ASSERT_EQ(chosen.size(), 4u);
    EXPECT_TRUE(contains(chosen[1], "sound.a"));
    EXPECT_TRUE(contains(chosen[2], "font."));
    EXPECT_TRUE(contains(chosen[3], "sound.c"));
}

TEST_F(CliRead, ListJsonParsesBack)
{
    const CliResult result = runCli({"list", path(), "--json"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    JsonValue root;
    ASSERT_TRUE(JsonReader::parse(result.out, root)) << result.out;
    ASSERT_EQ(root.kind, JsonValue::Kind::Array);
    ASSERT_EQ(root.items.size(), archive.records.size());
    // One type per sample entry in directory order, so this table has to change along with the
    // samples.
    const char* const types[] = {"strings", "bink", "sound", "font", "table"};
    for (std::size_t i = 0; i < root.items.size(); ++i) {
        SCOPED_TRACE(i);
        const JsonValue& entry = root.items[i];
        const FixtureEntry& record = archive.records[i];
        // The kind is checked apart from the values below, so that a number written as a JSON
        // string is told as such.
        for (const char* field : {"offset", "number", "size", "unpacked_size", "date", "compression", "debug_size"})
            EXPECT_EQ(entry[field].kind, JsonValue::Kind::Integer) << field;
        EXPECT_EQ(entry["offset"].integer, record.offset);
        EXPECT_EQ(entry["number"].integer, static_cast<long long>(i));
        EXPECT_EQ(entry["size"].integer, record.size);
        EXPECT_EQ(entry["unpacked_size"].integer, record.unpackedSize);
        EXPECT_EQ(entry["date"].integer, record.date);
        EXPECT_EQ(entry["compression"].integer, record.compression);
        EXPECT_EQ(entry["path"].text, record.path);
        EXPECT_EQ(entry["type"].text, types[i]);
    }
    // Names are compared as literals and not with the record, which holds Latin-1 bytes: the
    // single byte E9 there has to come out as the two UTF-8 bytes C3 A9.
    EXPECT_EQ(root.items[0]["name"].text, "strings.intro.h4d");
    EXPECT_EQ(root.items[4]["name"].text, "table.caf\xC3\xA9.h4d");

    // a selection that finds nothing is told, and still an empty array
    const CliResult none = runCli({"list", path(), "--json", "--type", "castle"});
    // The exit code tells a script that nothing was found, while standard output still has to
    // parse.
    ASSERT_EQ(none.exitCode, 1);
    JsonValue empty;
    ASSERT_TRUE(JsonReader::parse(none.out, empty));
    EXPECT_EQ(empty.kind, JsonValue::Kind::Array);
    EXPECT_TRUE(empty.items.empty());
}

TEST_F(CliRead, DumpIntoTheArchivesFolderOrAnother)
{
    // Without -o the report goes beside the archive, under the archive's name with the ending
    // .log.
    ASSERT_EQ(runCli({"dump", path()}).exitCode, 0);
    const std::string report = readText(dir.file("data.log"));
    // Searching backwards from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(report.rfind("qel dump file of the h4r file " + path() + " (5 files)\r\n", 0), 0u) << report;

    // Neither level of reports/new exists yet, so dump has to create both. The report must equal
    // the first one byte for byte: it names the archive and not the folder it is written to.
    const CliResult other = runCli({"dump", path(), "-o", dir.file("reports/new")});
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(readText(dir.file("reports/new/data.log")), report);

    // An ordinary file where the output folder should be is refused with code 2.
    ASSERT_TRUE(writeText(dir.file("plain"), "x"));
    const CliResult notFolder = runCli({"dump", path(), "-o", dir.file("plain")});
    EXPECT_EQ(notFolder.exitCode, 2);
    EXPECT_TRUE(contains(notFolder.err, "plain: is not a folder"));
}

// Each planted fault gives exit code 1 and one line naming the entry.
TEST_F(CliRead, VerifyFindsEveryPlantedFault)
{
    // The faults below take positions and sizes from these undamaged records, not from the bytes
    // being changed, so a plant that makes several changes still finds the right places after its
    // first one.
    const std::vector<FixtureEntry>& r = archive.records;
    struct Fault {
        const char* what;
        std::function<void(Bytes&)> plant;
        std::string line; // expected in the output
    };
    // the directory record of entry i starts at a known place: after the
    // data, the count, and the records before it
    auto recordAt = [&r](std::size_t i) {
        // Starts at 8, the length of the header. The data sizes are added next, which works only
        // because the sample data lie back to back from there; then come 4 bytes of count, and for
        // every earlier record 26 fixed bytes plus its name and path.
        std::size_t at = 8;
        for (const FixtureEntry& e : r)
            at += e.size;
        at += 4;
        for (std::size_t k = 0; k < i; ++k)
            at += 26 + r[k].name.size() + r[k].path.size();
        return at;
    };
    // Stores a number with its lowest byte first, as the directory does: 2999 is 0x0BB7 and
    // becomes B7 0B 00 00.
    auto putU32 = [](Bytes& b, std::size_t at, std::uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + k] = static_cast<unsigned char>(v >> (8 * k));
    };
    // Within a record the offset is at 0, the size at 4, the unpacked size at 8 and the name at
    // 18, so 18 + 4 hits the dot in bink.movie.h4d. A gzip stream ends with a 4-byte CRC and a
    // 4-byte length, so the byte 6 before the end is in the CRC. Each plant is shaped to cause one
    // problem only, since the loop below accepts no second one.
    const Fault faults[] = {
        {"flipped byte in gzip data", [&](Bytes& b) { b[r[2].offset + r[2].size / 2] ^= 0x40; },
         "entry 2 \"sound.theme.h4d\": packed data are damaged"},
        {"flipped CRC", [&](Bytes& b) { b[r[0].offset + r[0].size - 6] ^= 0x01; },
         "entry 0 \"strings.intro.h4d\": packed data are damaged"},
        {"wrong unpacked size", [&](Bytes& b) { putU32(b, recordAt(0) + 8, 2999); },
         "entry 0 \"strings.intro.h4d\": packed data inflate to 3000 bytes, but the directory says 2999"},
        {"stored size", [&](Bytes& b) { putU32(b, recordAt(1) + 8, 4000); },
         "entry 1 \"bink.movie.h4d\": stored data of 5000 bytes, but the directory gives an unpacked size of 4000"},
        {"record past the end", [&](Bytes& b) { putU32(b, recordAt(4), static_cast<std::uint32_t>(b.size())); },
         "entry 4 \"table.caf\xC3\xA9.h4d\": its data end at byte"},
        {"overlap",
         [&](Bytes& b) {
             // Entry 4 takes over all three numbers of entry 0, so its data still inflate to the
             // size the directory gives and the overlap remains the only problem.
             putU32(b, recordAt(4), r[0].offset);
             putU32(b, recordAt(4) + 4, r[0].size);
             putU32(b, recordAt(4) + 8, r[0].unpackedSize);
         },
         "entry 4 \"table.caf\xC3\xA9.h4d\": its data overlap those of entry 0 \"strings.intro.h4d\""},
        {"data over the header",
         [&](Bytes& b) {
             // Offset 0 and size 8 cover exactly the header. Both sizes are set to 8 because a
             // stored entry whose sizes differ would be reported as a second problem.
             putU32(b, recordAt(1), 0);
             putU32(b, recordAt(1) + 4, 8);
             putU32(b, recordAt(1) + 8, 8);
         },
         "entry 1 \"bink.movie.h4d\": its data overlap the archive's header (bytes 0 to 7)"},
        {"data over the directory",
         [&](Bytes& b) {
             // The directory begins with its count, 4 bytes before the first record. The 20 bytes
             // set here stay inside it, reaching 16 bytes into that record, and the two sizes
             // again agree.
             putU32(b, recordAt(1), static_cast<std::uint32_t>(recordAt(0) - 4));
             putU32(b, recordAt(1) + 4, 20);
             putU32(b, recordAt(1) + 8, 20);
         },
         "entry 1 \"bink.movie.h4d\": its data overlap the archive's directory (bytes " +
             std::to_string(recordAt(0) - 4) + " to " + std::to_string(archive.bytes.size() - 1) + ")"},
        {"not gzip", [&](Bytes& b) { b[r[4].offset] = 'x'; },
         "entry 4 \"table.caf\xC3\xA9.h4d\": packed data that are not a gzip stream"},
        {"refused name", [&](Bytes& b) { b[recordAt(1) + 18 + 4] = '|'; },
         "entry 1 \"bink|movie.h4d\": extraction refuses this name"},
        {"truncated directory", [&](Bytes& b) { b.resize(b.size() - 3); },
         "the directory does not fit in the file"},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        // A new copy for each fault, so that faults do not add up.
        Bytes bytes = archive.bytes;
        fault.plant(bytes);
        ASSERT_TRUE(writeBytes(path(), bytes));
        const CliResult result = runCli({"verify", path()});
        // Damage is what verify is there to find, so even a cut directory gives 1 here, where list
        // gives 2 for it.
        EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
        const std::vector<std::string> lines = linesOf(result.out);
        // One line for the problem and one for the summary. A fault that set off a second finding
        // would fail here.
        ASSERT_EQ(lines.size(), 2u) << result.out;
        EXPECT_EQ(lines[0].rfind(path() + ": ", 0), 0u);
        EXPECT_TRUE(contains(lines[0], fault.line)) << lines[0];
        EXPECT_TRUE(contains(lines[1], ": 1 problem in ")) << lines[1];
    }
}

// Entries that extract would not write because an earlier entry writes the
// same file are problems, in the text and in JSON with that earlier entry.
TEST_F(CliRead, VerifyNamesEntriesThatShareAFile)
{
    // Two pairs that share a file, one by different names and one by the same name, and a last
    // entry that shares with none and must not be reported.
    ASSERT_TRUE(writeBytes(path(), layOut({{"", "", bytesOf("empty name"), false},
                                           {".", "", bytesOf("only a dot"), false},
                                           {"strings.a.h4d", "", bytesOf("first"), true},
                                           {"strings.a.h4d", "", bytesOf("second"), true},
                                           {"strings.b.h4d", "", bytesOf("alone"), true}})
                                       .bytes));
    const CliResult text = runCli({"verify", path()});
    EXPECT_EQ(text.exitCode, 1) << text.err;
    const std::vector<std::string> lines = linesOf(text.out);
    // Two problems and the summary: the blame falls on the later entry of a pair, and the earlier
    // one gets no line of its own.
    ASSERT_EQ(lines.size(), 3u) << text.out;
    EXPECT_EQ(lines[0], path() + ": entry 1 \".\": extraction refuses this entry: entry 0 \"\" writes the same file");
    EXPECT_EQ(lines[1], path() +
                            ": entry 3 \"strings.a.h4d\": extraction refuses this entry: entry 2 \"strings.a.h4d\" "
                            "writes the same file");

    const CliResult json = runCli({"verify", "--json", path()});
    EXPECT_EQ(json.exitCode, 1);
    JsonValue report;
    ASSERT_TRUE(JsonReader::parse(json.out, report)) << json.out;
    const std::vector<JsonValue>& problems = report["problems"].items;
    ASSERT_EQ(problems.size(), 2u) << json.out;
    // The second problem is the pair of equal names, entries 2 and 3 in the directory.
    EXPECT_EQ(problems[1]["kind"].text, "shared_file");
    EXPECT_EQ(problems[1]["entry"].integer, 3);
    EXPECT_EQ(problems[1]["other_entry"].integer, 2);
}

// verify asks of every entry what extraction asks of it in any folder:
// an entry extract refuses for its list line is a refused name, and one
// it takes passes both. (A name that fits only a short folder's path is
// refused by extract in a deep one; verify knows no folder.)
TEST_F(CliRead, VerifyRefusesWhatExtractRefuses)
{
    const std::string pointerName = "sound.abc.h4d"; // 13 bytes: its line is the name, '|' and the path
    struct Case {
        std::string what;
        SampleEntry entry;
        bool refused;
    };
    // The limit is 254 characters for a list line. The pointer name takes 13 and the bar 1, so a
    // path of 240 gives 254 and passes, 241 gives 255 and is refused, and 255 gives 269. Both data
    // names are 255 bytes long, 5 + 246 + 4 and 8 + 243 + 4, and so exceed the limit by
    // themselves.
    const Case cases[] = {
        {"a stored name of 255 bytes", {"bink." + std::string(246, 'x') + ".h4d", "", bytesOf("data"), false}, true},
        {"a packed name of 255 bytes", {"strings." + std::string(243, 'x') + ".h4d", "", bytesOf("text"), true},
         true},
        {"a pointer line of 254 characters", {pointerName, std::string(240, 'p'), Bytes(), true}, false},
        {"a pointer line of 255 characters", {pointerName, std::string(241, 'p'), Bytes(), true}, true},
        {"a pointer path of 255 bytes", {pointerName, std::string(255, 'p'), Bytes(), true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second entry is an ordinary one, so a single reported problem also shows that a
        // refused neighbour does not draw it in.
        ASSERT_TRUE(writeBytes(path(), layOut({c.entry, {"strings.keep.h4d", "", bytesOf("kept"), true}}).bytes));
        // All rounds extract into the same folder. From the second on, files of earlier rounds may
        // already be there, and that must not turn the code of an accepted case into 1.
        const CliResult extracted = runCli({"extract", path(), "-o", dir.file("out"), "-q"});
        EXPECT_EQ(extracted.exitCode, c.refused ? 1 : 0) << extracted.err;
        // in this deep folder a data entry's path is already too long
        EXPECT_EQ(contains(extracted.err, "entry 0 \"" + c.entry.name.substr(0, 5)), c.refused) << extracted.err;
        EXPECT_EQ(contains(extracted.err, "was not extracted: its"), c.refused) << extracted.err;

        const CliResult verified = runCli({"verify", path(), "--json"});
        EXPECT_EQ(verified.exitCode, c.refused ? 1 : 0) << verified.out;
        JsonValue report;
        ASSERT_TRUE(JsonReader::parse(verified.out, report)) << verified.out;
        const std::vector<JsonValue>& problems = report["problems"].items;
        ASSERT_EQ(problems.size(), c.refused ? 1u : 0u) << verified.out;
        if (c.refused) {
            EXPECT_EQ(problems[0]["kind"].text, "name_refused");
            EXPECT_EQ(problems[0]["entry"].integer, 0);
            EXPECT_TRUE(contains(problems[0]["message"].text,
                                 "extraction refuses this entry: its list line would be over 254 characters"))
                << problems[0]["message"].text;
        }
    }
}

// An archive as the engine writes it (directory first) cut inside its data:
// the entries whose data are gone are named, the others pass.
TEST_F(CliRead, VerifyNamesTheEntriesATruncationCut)
{
    std::vector<FixtureEntry> records;
    std::vector<Bytes> packed;
    const std::vector<SampleEntry> entries = sampleEntries();
    // The header's 8 bytes and the 4 of the count. With the directory in front, its full length
    // has to be known before the first data offset can be set, hence a pass over the entries of
    // its own.
    std::size_t headerSize = 12;
    for (const SampleEntry& e : entries)
        headerSize += 26 + e.name.size() + e.path.size();
    std::uint32_t at = static_cast<std::uint32_t>(headerSize);
    for (const SampleEntry& e : entries) {
        FixtureEntry record;
        record.name = e.name;
        record.path = e.path;
        record.unpackedSize = static_cast<std::uint32_t>(e.content.size());
        record.compression = e.packed ? 3 : 1;
        const Bytes data = e.content.empty() ? Bytes() : e.packed ? gzipBytes(e.content) : e.content;
        // An entry without content keeps offset 0 and size 0, which makes it a pointer entry, and
        // does not move the position of the data after it.
        if (!data.empty()) {
            record.offset = at;
            record.size = static_cast<std::uint32_t>(data.size());
            at += record.size;
        }
        records.push_back(record);
        // Kept in step with the records, so that appending these in order puts each block at the
        // offset its record names; an empty one appends nothing.
        packed.push_back(data);
    }
    Bytes bytes = ArchiveBuilder::directoryFirst(records);
    for (const Bytes& data : packed)
        bytes.insert(bytes.end(), data.begin(), data.end());
    ASSERT_TRUE(writeBytes(path(), bytes));
    // Shows that the archive is sound before the cut, so the problems found afterwards come from
    // the cut alone.
    ASSERT_EQ(runCli({"verify", path()}).exitCode, 0);

    // Entries 0 and 1 lie wholly before this point, entry 2 loses its tail and entry 4 all its
    // data. Entry 3 is the pointer entry, which has no data to lose, so two problems are left.
    bytes.resize(records[2].offset + 100); // inside the sound entry
    ASSERT_TRUE(writeBytes(path(), bytes));
    const CliResult result = runCli({"verify", path()});
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_TRUE(contains(lines[0], "entry 2 \"sound.theme.h4d\": its data end at byte")) << lines[0];
    EXPECT_TRUE(contains(lines[1], "entry 4 \"table.caf")) << lines[1];
    EXPECT_TRUE(contains(lines[2], "2 problems in 5 entries"));
}

// The directory spans its records' full lengths, also of names longer than
// the 255 bytes an entry keeps: data from its last byte on are flagged,
// data right after it are not.
TEST_F(CliRead, VerifyFlagsDataInsideTheDirectory)
{
    std::vector<FixtureEntry> records(2);
    records[0].name = "font." + std::string(300, 'x') + ".h4d";
    records[0].path = "fonts/big.h4d";
    records[0].compression = 3;
    records[1].name = "bink.movie.h4d";
    records[1].size = 40;
    records[1].unpackedSize = 40;
    // With a name of 5 + 300 + 4 = 309 bytes this is 12 + 26 + 309 + 13 + 26 + 14 = 400. Counting
    // only 255 bytes of that name would put the end at 346, and data at 399 would wrongly seem to
    // lie outside the directory.
    const std::uint32_t directoryEnd = static_cast<std::uint32_t>(
        12 + 26 + records[0].name.size() + records[0].path.size() + 26 + records[1].name.size());
    for (std::uint32_t offset : {directoryEnd, directoryEnd - 1}) {
        SCOPED_TRACE(offset);
        records[1].offset = offset;
        Bytes bytes = ArchiveBuilder::directoryFirst(records);
        // Checks the sum above against the real bytes; if the two differed, both offsets would
        // miss the border they are meant to test.
        ASSERT_EQ(bytes.size(), directoryEnd);
        // the data start with what the directory holds there
        const Bytes rest = contentBytes(offset + 40 - directoryEnd, 5, false);
        // At offset 400 all 40 bytes are appended; at 399 only 39, as the first data byte is the
        // directory's last. The file thus ends exactly where the data end, and no other fault is
        // mixed in.
        bytes.insert(bytes.end(), rest.begin(), rest.end());
        ASSERT_TRUE(writeBytes(path(), bytes));
        const CliResult result = runCli({"verify", path()});
        if (offset < directoryEnd) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(contains(result.out, "entry 1 \"bink.movie.h4d\": its data overlap the archive's directory "
                                             "(bytes 8 to " + std::to_string(directoryEnd - 1) + ")"))
                << result.out;
        } else {
            // Only the overlap matters here. The exit code is left unchecked, whatever verify may
            // say about the 309-byte name.
            EXPECT_FALSE(contains(result.out, "overlap")) << result.out;
        }
    }
}

// Contents count, layouts do not: stored against packed, other offsets and
// another order are the same; names pair in directory order.
TEST_F(CliRead, DiffByContent)
{
    std::vector<SampleEntry> a = sampleEntries();
    std::vector<SampleEntry> b = a;
    // Moves the sound entry to the front, so the two changes of packing below hit the sound and
    // the bink entry. Names pair regardless of position, and all five entries must count as
    // unchanged.
    std::swap(b[0], b[2]);
    b[0].packed = !b[0].packed;
    b[1].packed = !b[1].packed;
    ASSERT_TRUE(writeBytes(dir.file("b.h4r"), layOut(b).bytes));
    const CliResult same = runCli({"diff", path(), dir.file("b.h4r")});
    EXPECT_EQ(same.exitCode, 0) << same.out;
    EXPECT_TRUE(contains(same.out, "0 only in A, 0 only in B, 0 changed, 5 unchanged")) << same.out;

    b = a;
    // Everything after the erased entry moves up by one, so from here on b[2] is the font and b[3]
    // the table entry, which are a[3] and a[4].
    b.erase(b.begin() + 1);                                                // removed
    b.push_back({"sound.new.h4d", "", contentBytes(10, 9), true, 0});      // added
    b[0].content.back() ^= 1;                                              // same size, other content
    b[2].path = "fonts/small.h4d";                                         // other pointer path
    b[3].name = "strings.caf\xE9.h4d";                                     // renamed: removed and added
    // The same name twice on both sides, at positions 5 and 6. The first pair has equal content,
    // packed in A and stored in B, and counts as unchanged; the second differs in length, 100
    // bytes against 101, and counts as changed.
    a.push_back({"sound.twice.h4d", "", contentBytes(100, 5), true, 0});
    a.push_back({"sound.twice.h4d", "", contentBytes(100, 6), true, 0});
    b.push_back({"sound.twice.h4d", "", contentBytes(100, 5), false, 0});
    b.push_back({"sound.twice.h4d", "", contentBytes(101, 6), true, 0});
    ASSERT_TRUE(writeBytes(path(), layOut(a).bytes));
    ASSERT_TRUE(writeBytes(dir.file("b.h4r"), layOut(b).bytes));

    const CliResult result = runCli({"diff", path(), dir.file("b.h4r")});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    // Entries only in A come first, then those only in B, then the changed ones, each group by
    // entry number. The numbers differ between the sides because of the removed entry: the font is
    // 3 in A and 2 in B.
    const std::vector<std::string> expected = {
        "only in A: entry 1 \"bink.movie.h4d\"",
        "only in A: entry 4 \"table.caf\xC3\xA9.h4d\"",
        "only in B: entry 3 \"strings.caf\xC3\xA9.h4d\"",
        "only in B: entry 4 \"sound.new.h4d\"",
        "changed: \"strings.intro.h4d\" (entry 0 in A, 0 in B): content",
        "changed: \"font.big.h4d\" (entry 3 in A, 2 in B): path \"fonts/big.h4d\" -> \"fonts/small.h4d\"",
        "changed: \"sound.twice.h4d\" (entry 6 in A, 6 in B): content",
    };
    std::vector<std::string> lines = linesOf(result.out);
    ASSERT_EQ(lines.size(), expected.size() + 1) << result.out;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]);
    // The two unchanged ones are the sound theme and the first sound.twice pair, which get no line
    // of their own.
    EXPECT_TRUE(contains(lines.back(), "2 only in A, 2 only in B, 3 changed, 2 unchanged")) << lines.back();
}

TEST_F(CliRead, DiffTellsKindAndUnreadableData)
{
    std::vector<FixtureEntry> ra(3), rb(3);
    // Both sides read the same four bytes, abcd, at offset 8, which gives the one unchanged entry
    // expected at the end.
    ra[0] = {8, 4, 4, 0, "strings.a", "", 0, 1};
    rb[0] = {8, 4, 4, 0, "strings.a", "", 0, 1};
    ra[1] = {0, 0, 0, 0, "font.p", "x", 0, 3};
    // The same name and path as in A, but with four bytes of data, so the difference is the kind
    // of entry.
    rb[1] = {12, 4, 4, 0, "font.p", "x", 0, 1};
    ra[2] = {8, 4, 4, 0, "sound.gone", "", 0, 1};
    // These data would end at byte 408, far past the end of the small file B, while the same entry
    // in A is readable.
    rb[2] = {8, 400, 400, 0, "sound.gone", "", 0, 1};
    ASSERT_TRUE(writeBytes(path(), ArchiveBuilder::directoryAtEnd(bytesOf("abcd"), ra)));
    ASSERT_TRUE(writeBytes(dir.file("b.h4r"), ArchiveBuilder::directoryAtEnd(bytesOf("abcdefgh"), rb)));
    const CliResult result = runCli({"diff", path(), dir.file("b.h4r")});
    // Data that cannot be read in one entry count as a difference, with code 1; they do not end
    // the comparison with code 2 as a missing archive does.
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(contains(result.out, "\"font.p\" (entry 1 in A, 1 in B): pointer entry -> data entry")) << result.out;
    EXPECT_TRUE(contains(result.out, "\"sound.gone\" (entry 2 in A, 2 in B): content, data in B cannot be read"))
        << result.out;
    EXPECT_TRUE(contains(result.out, "1 unchanged"));
}

} // namespace
