// qel-cli's everyday conventions run as the real program: cat, list's
// selection and order, names matched as list shows them, checked standard
// output, the build's warnings, JSON and quiet verify and diff, command-line
// errors, help, and help text that fits a terminal.
#include "CliRun.h"
#include "DeflateStreams.h"
#include "JsonValue.h"
#include "SampleArchives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

namespace {

const std::string Cafe = "caf\xC3\xA9"; // as a UTF-8 terminal passes it

class CliConventions : public ::testing::Test {
protected:
    void SetUp() override
    {
        entries = sampleEntries();
        ASSERT_TRUE(writeBytes(path(), layOut(entries).bytes));
    }
    std::string path() const { return dir.file("data.h4r"); }

    // The entry numbers that list --json prints, in its order.
    std::vector<long long> listed(const std::vector<std::string>& options, int exitCode = 0)
    {
        std::vector<std::string> args = {"list", path(), "--json"};
        args.insert(args.end(), options.begin(), options.end());
        const CliResult result = runCli(args);
        EXPECT_EQ(result.exitCode, exitCode) << result.err;
        JsonValue root;
        EXPECT_TRUE(JsonReader::parse(result.out, root)) << result.out;
        std::vector<long long> numbers;
        for (const JsonValue& entry : root.items)
            numbers.push_back(entry["number"].integer);
        return numbers;
    }

    ScratchDir dir;
    std::vector<SampleEntry> entries;
};

// cat prints exactly what extract writes, on any thread count, for stored,
// packed and faulty data, both tell a fault alike and verify reports it;
// their verdict on packed data is zlib's, also on data that libdeflate
// alone would inflate. A pointer entry and a missing name print nothing
// and say why.
TEST_F(CliConventions, CatPrintsWhatExtractWrites)
{
    Bytes damaged = layOut(entries).bytes;
    const FixtureEntry sound = layOut(entries).records[2];
    damaged[sound.offset + sound.size / 2] ^= 0x40;
    ASSERT_TRUE(writeBytes(dir.file("damaged.h4r"), damaged));
    // the record of the 3000-byte text says 1000, then 5000
    std::vector<FixtureEntry> records = layOut(entries).records;
    std::vector<Bytes> data;
    for (const SampleEntry& e : entries)
        data.push_back(e.content.empty() ? Bytes() : e.packed ? gzipBytes(e.content) : e.content);
    records[0].unpackedSize = 1000;
    ASSERT_TRUE(writeBytes(dir.file("longer.h4r"), ArchiveBuilder::withData(records, data)));
    records[0].unpackedSize = 5000;
    ASSERT_TRUE(writeBytes(dir.file("shorter.h4r"), ArchiveBuilder::withData(records, data)));

    struct Case {
        std::string archive;
        std::string entry; // as given on the command line
        std::string file;  // what extract writes for it
        int exitCode;
        std::string fault;   // what extract and cat say of it
        std::string problem; // the kind verify reports for it
    };
    std::vector<Case> cases = {
        {"data.h4r", "strings.intro.h4d", "strings.intro.txt", 0, "", ""},
        {"data.h4r", "bink.movie.h4d", "bink.movie.bik", 0, "", ""},
        {"data.h4r", "sound.theme.h4d", "sound.theme.mp3", 0, "", ""},
        {"data.h4r", "table." + Cafe + ".h4d", nativeName("table.caf\xE9.txt"), 0, "", ""},
        {"damaged.h4r", "sound.theme.h4d", "sound.theme.mp3", 1,
         "damaged.h4r: entry 2 \"sound.theme.h4d\": packed data that are not a gzip stream or are damaged; ",
         "gzip_damaged"},
        {"longer.h4r", "strings.intro.h4d", "strings.intro.txt", 1,
         "longer.h4r: entry 0 \"strings.intro.h4d\": packed data unpack to 3000 bytes, more than the 1000 its "
         "record gives; ",
         "unpacked_size_mismatch"},
        {"shorter.h4r", "strings.intro.h4d", "strings.intro.txt", 1,
         "shorter.h4r: entry 0 \"strings.intro.h4d\": packed data unpack to 3000 bytes, fewer than the 5000 its "
         "record gives; ",
         "unpacked_size_mismatch"},
    };
    // members of deflate data libdeflate inflates and zlib refuses, with
    // the trailer of libdeflate's bytes, as entries of one archive
    std::vector<FixtureEntry> verdictRecords;
    std::vector<Bytes> verdictData;
    std::vector<Bytes> zlibContents;
    for (const TwoVerdictStream& stream : twoVerdictStreams()) {
        const std::string name = "strings.v" + std::to_string(verdictRecords.size());
        verdictRecords.push_back({0, 0, static_cast<std::uint32_t>(stream.libdeflateContent.size()), 0,
                                  name + ".h4d", "", 0, 3});
        verdictData.push_back(gzipAround(stream.deflate, stream.libdeflateContent));
        zlibContents.push_back(stream.zlibContent);
        cases.push_back({"verdicts.h4r", name + ".h4d", name + ".txt", 1,
                         "verdicts.h4r: entry " + std::to_string(verdictRecords.size() - 1) + " \"" + name +
                             ".h4d\": packed data that are not a gzip stream or are damaged; ",
                         "gzip_damaged"});
    }
    ASSERT_TRUE(writeBytes(dir.file("verdicts.h4r"), ArchiveBuilder::withData(verdictRecords, verdictData)));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive + " " + c.entry);
        const CliResult result = runCli({"cat", dir.file(c.archive), c.entry});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_EQ(result.err.empty(), c.exitCode == 0) << result.err;
        EXPECT_TRUE(contains(result.err, c.fault)) << result.err;
        for (const char* jobs : {"1", "2"}) {
            SCOPED_TRACE(std::string("-j ") + jobs);
            const std::string out = dir.file("out-" + c.archive + "-" + jobs);
            const CliResult extracted = runCli({"extract", dir.file(c.archive), "-o", out, "-q", "-j", jobs});
            EXPECT_EQ(extracted.exitCode, c.exitCode) << extracted.err;
            EXPECT_TRUE(contains(extracted.err, c.fault)) << extracted.err;
            EXPECT_TRUE(bytesOf(result.out) == readBytes(out + "/" + c.file));
        }
        const CliResult verified = runCli({"verify", dir.file(c.archive), "--json"});
        JsonValue report;
        ASSERT_TRUE(JsonReader::parse(verified.out, report)) << verified.out;
        std::string problem;
        for (const JsonValue& p : report["problems"].items) {
            if (p["name"].text == c.entry)
                problem += p["kind"].text;
        }
        EXPECT_EQ(problem, c.problem) << verified.out;
    }
    // zlib's bytes: what it inflated before it met the construct it refuses
    for (std::size_t k = 0; k < zlibContents.size(); ++k)
        EXPECT_TRUE(bytesOf(runCli({"cat", dir.file("verdicts.h4r"), verdictRecords[k].name}).out) == zlibContents[k])
            << k;
    EXPECT_EQ(runCli({"cat", path(), "sound.theme.h4d"}).out, textOf(entries[2].content));

    const CliResult pointer = runCli({"cat", path(), "font.big.h4d"});
    EXPECT_EQ(pointer.exitCode, 1);
    EXPECT_EQ(pointer.out, "");
    EXPECT_TRUE(contains(pointer.err, "data.h4r: entry 3 \"font.big.h4d\" is a pointer entry: it has no data, only "
                                      "the path \"fonts/big.h4d\""))
        << pointer.err;
    const CliResult missing = runCli({"cat", path(), "font.small.h4d"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_TRUE(contains(missing.err, "data.h4r: no entry is named \"font.small.h4d\"")) << missing.err;
    EXPECT_EQ(runCli({"cat", dir.file("missing.h4r"), "x"}).exitCode, 2);
}

// --name and ENTRY select as extract's do; --sort orders as the window
// does (sizes by value, not as text) and --reverse turns the order round.
TEST_F(CliConventions, ListSelectsSortsAndReverses)
{
    EXPECT_EQ(listed({"--name", "s*"}), (std::vector<long long>{0, 2}));
    EXPECT_EQ(listed({"bink.movie.h4d", "--type", "font"}), (std::vector<long long>{1, 3}));
    EXPECT_EQ(listed({"--sort", "name"}), (std::vector<long long>{1, 3, 2, 0, 4}));
    EXPECT_EQ(listed({"--sort", "name", "--reverse"}), (std::vector<long long>{4, 0, 2, 3, 1}));
    EXPECT_EQ(listed({"--reverse"}), (std::vector<long long>{4, 3, 2, 1, 0}));
    EXPECT_EQ(listed({"--sort", "type", "--name", "*o*"}), (std::vector<long long>{1, 3, 2, 0}));
    // a name that matches nothing is told, the others are still listed
    EXPECT_EQ(listed({"bink.movie.h4d", "bink.none"}, 1), (std::vector<long long>{1}));

    // stored sizes 9, 100 and 10 bytes: by text 10 < 100 < 9
    std::vector<FixtureEntry> records(3);
    records[0] = {0, 0, 9, 300, "bink.nine", "", 0, 1};
    records[1] = {0, 0, 100, 20, "bink.hundred", "", 0, 1};
    records[2] = {0, 0, 10, 1000, "bink.ten", "", 0, 1};
    ASSERT_TRUE(writeBytes(path(), ArchiveBuilder::withData(records, {Bytes(9, 1), Bytes(100, 2), Bytes(10, 3)})));
    EXPECT_EQ(listed({"--sort", "size"}), (std::vector<long long>{0, 2, 1}));
    EXPECT_EQ(listed({"--sort", "unpacked_size", "--reverse"}), (std::vector<long long>{1, 2, 0}));
    EXPECT_EQ(listed({"--sort", "date"}), (std::vector<long long>{1, 0, 2}));

    const CliResult text = runCli({"list", path(), "--sort", "size"});
    const std::vector<std::string> lines = linesOf(text.out);
    ASSERT_EQ(lines.size(), 4u) << text.out;
    EXPECT_TRUE(contains(lines[1], "bink.nine"));
    EXPECT_TRUE(contains(lines[3], "bink.hundred"));
    const CliResult wrong = runCli({"list", path(), "--sort", "Size"});
    EXPECT_EQ(wrong.exitCode, 7);
    EXPECT_TRUE(contains(wrong.err, "Size")) << wrong.err;
}

// Names are shown as UTF-8 and arguments matched the same way; raw Latin-1
// bytes still match, and a name that matches nothing is printed as given.
TEST_F(CliConventions, NamesMatchAsListShowsThem)
{
    const CliResult shown = runCli({"list", path()});
    ASSERT_TRUE(contains(shown.out, "table." + Cafe + ".h4d"));
    EXPECT_EQ(listed({"table." + Cafe + ".h4d"}), (std::vector<long long>{4}));
#ifndef _WIN32
    // a Windows command line is Unicode: it cannot carry a raw Latin-1 byte
    EXPECT_EQ(listed({"table.caf\xE9.h4d"}), (std::vector<long long>{4}));
#endif
    EXPECT_EQ(listed({"--name", "*" + Cafe + "*"}), (std::vector<long long>{4}));
    EXPECT_EQ(listed({"--name", "table.caf?.h4d"}), (std::vector<long long>{4}));

    const CliResult extracted = runCli({"extract", path(), "-o", dir.file("out"), "table." + Cafe + ".h4d"});
    EXPECT_EQ(extracted.exitCode, 0) << extracted.err;
    EXPECT_TRUE(pathExists(dir.file("out/" + nativeName("table.caf\xE9.txt"))));

    const CliResult unmatched = runCli({"extract", path(), "-o", dir.file("none"), "sound." + Cafe});
    EXPECT_TRUE(contains(unmatched.err, "no entry is named \"sound." + Cafe + "\"")) << unmatched.err;
    const CliResult escaped = runCli({"list", path(), "sound.\x1B[2J"});
    EXPECT_TRUE(contains(escaped.err, "no entry is named \"sound.\\x1B[2J\"")) << escaped.err;

    // a control byte in a name is matched as list shows it, \xNN
    std::vector<FixtureEntry> records(1);
    records[0] = {0, 0, 3, 0, "strings.\x1B" "x", "", 0, 1};
    ASSERT_TRUE(writeBytes(path(), ArchiveBuilder::withData(records, {bytesOf("abc")})));
    EXPECT_EQ(runCli({"cat", path(), "strings.\\x1Bx"}).out, "abc");
}

// A full disk or a failed write is an error (exit code 2, with the
// reason); a reader that went away ends the program quietly by SIGPIPE
// (on Windows, which has no /dev/full and no signals, with exit code 141).
TEST_F(CliConventions, StandardOutputIsChecked)
{
    const std::vector<std::vector<std::string>> commands = {
        {"list", path()},
        {"list", path(), "--json"},
        {"cat", path(), "sound.theme.h4d"},
        {"verify", path()},
        {"diff", path(), path()},
        {"help"},
    };
#ifndef _WIN32
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        const CliResult result = runCli(args, full);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(contains(result.err, "qel-cli: standard output: cannot be written: No space left on device"))
            << result.err;
    }
    close(full);
#endif

    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        int ends[2];
#ifdef _WIN32
        ASSERT_EQ(_pipe(ends, 4096, _O_BINARY | _O_NOINHERIT), 0);
#else
        ASSERT_EQ(pipe(ends), 0);
#endif
        close(ends[0]);
        const CliResult result = runCli(args, ends[1]);
        close(ends[1]);
#ifdef _WIN32
        EXPECT_EQ(result.exitCode, 141);
#else
        EXPECT_EQ(result.signal, SIGPIPE) << result.exitCode;
#endif
        EXPECT_EQ(result.err, "");
    }
}

// A list whose count leaves lines out builds without them, says how many,
// and exits 1 on both packers; a build over an existing archive names it
// with its old size.
TEST(CliBuildWarnings, IgnoredLinesAndReplacedArchive)
{
    struct Case {
        std::string count;
        std::string lines;
        unsigned entries;
        std::string warning; // empty: none, exit code 0
    };
    const Case cases[] = {
        {"1", "strings.a.txt\r\nstrings.b.txt\r\nfont.p|x\r\n", 1, "2 entry lines were ignored"},
        {"2", "strings.a.txt\r\nstrings.b.txt\r\n\r\nstrings.c.txt\r\n", 2, "1 entry line was ignored"},
        {"3", "strings.a.txt\r\nstrings.b.txt\r\nstrings.c.txt\r\n", 3, ""},
        {"5", "strings.a.txt\r\nstrings.b.txt\r\n", 2, ""},
        {"2", "strings.a.txt\r\nstrings.b.txt\r\n\r\n", 2, ""},
    };
    for (const Case& c : cases) {
        for (const char* jobs : {"1", "2"}) {
            SCOPED_TRACE("count " + c.count + ", -j " + jobs);
            ScratchDir dir;
            for (const char* name : {"strings.a.txt", "strings.b.txt", "strings.c.txt"})
                ASSERT_TRUE(writeText(dir.file(name), name));
            ASSERT_TRUE(writeText(dir.file("data.h4l"),
                                  "[H4R File List]\r\ndata.h4r\r\n" + c.count + "\r\n" + c.lines + "[End]"));
            const CliResult result = runCli({"build", dir.file("data.h4l"), "-j", jobs});
            EXPECT_EQ(result.exitCode, c.warning.empty() ? 0 : 1) << result.err;
            EXPECT_TRUE(contains(result.out, std::to_string(c.entries) + " entr")) << result.out;
            if (c.warning.empty()) {
                EXPECT_EQ(result.err, "");
            } else {
                EXPECT_TRUE(contains(result.err, "data.h4l: " + c.warning)) << result.err;
            }
            EXPECT_EQ(linesOf(runCli({"list", dir.file("data.h4r")}).out).size(), c.entries + 1);
        }
    }

    ScratchDir dir;
    ASSERT_TRUE(writeText(dir.file("strings.a.txt"), "text"));
    ASSERT_TRUE(writeText(dir.file("data.h4l"), "[H4R File List]\r\ndata.h4r\r\n1\r\nstrings.a.txt\r\n[End]"));
    const std::string original = "the original archive";
    ASSERT_TRUE(writeText(dir.file("data.h4r"), original));
    const CliResult over = runCli({"build", dir.file("data.h4l"), "-q"});
    EXPECT_EQ(over.exitCode, 0);
    EXPECT_EQ(over.out, "");
    EXPECT_EQ(over.err, "qel-cli: " + asShown(dir.file("data.h4r")) +
                            ": replaced the archive of that name that was there (" +
                            std::to_string(original.size()) + " bytes)\n");
    const std::size_t built = readBytes(dir.file("data.h4r")).size();
    const CliResult again = runCli({"build", dir.file("data.h4l")});
    EXPECT_TRUE(contains(again.err, "(" + std::to_string(built) + " bytes)")) << again.err;
}

// verify --json and diff --json parse back with their documented fields;
// -q prints nothing, and the exit code tells.
TEST_F(CliConventions, JsonAndQuietVerifyAndDiff)
{
    const CliResult sound = runCli({"verify", path(), "--json"});
    EXPECT_EQ(sound.exitCode, 0);
    JsonValue report;
    ASSERT_TRUE(JsonReader::parse(sound.out, report)) << sound.out;
    EXPECT_EQ(report["archive"].text, path());
    EXPECT_EQ(report["entries"].integer, 5);
    EXPECT_EQ(report["checked_bytes"].kind, JsonValue::Kind::Integer);
    EXPECT_EQ(report["problems"].kind, JsonValue::Kind::Array);
    EXPECT_TRUE(report["problems"].items.empty());

    std::vector<SampleEntry> changed = entries;
    changed[0].content.back() ^= 1;
    changed[3].path = "fonts/small.h4d";
    changed.erase(changed.begin() + 1);
    const LaidOutArchive other = layOut(changed);
    Bytes faulty = other.bytes;
    faulty[other.records[3].offset + 1] ^= 0xFF; // the table's gzip magic
    ASSERT_TRUE(writeBytes(dir.file("b.h4r"), faulty));

    const CliResult problems = runCli({"verify", dir.file("b.h4r"), "--json"});
    EXPECT_EQ(problems.exitCode, 1);
    JsonValue found;
    ASSERT_TRUE(JsonReader::parse(problems.out, found)) << problems.out;
    ASSERT_EQ(found["problems"].items.size(), 1u) << problems.out;
    const JsonValue& problem = found["problems"].items[0];
    EXPECT_EQ(problem["kind"].text, "not_gzip");
    EXPECT_EQ(problem["entry"].integer, 3);
    EXPECT_EQ(problem["name"].text, "table." + Cafe + ".h4d");
    EXPECT_EQ(problem["other_entry"].kind, JsonValue::Kind::Null);
    EXPECT_EQ(problem["expected"].kind, JsonValue::Kind::Integer);
    EXPECT_EQ(problem["actual"].kind, JsonValue::Kind::Integer);
    EXPECT_EQ(problem["message"].text, "packed data that are not a gzip stream");

    const CliResult diff = runCli({"diff", path(), dir.file("b.h4r"), "--json"});
    EXPECT_EQ(diff.exitCode, 1);
    JsonValue d;
    ASSERT_TRUE(JsonReader::parse(diff.out, d)) << diff.out;
    EXPECT_EQ(d["a"].text, path());
    EXPECT_EQ(d["b"].text, dir.file("b.h4r"));
    ASSERT_EQ(d["only_in_a"].items.size(), 1u);
    EXPECT_EQ(d["only_in_a"].items[0]["entry"].integer, 1);
    EXPECT_EQ(d["only_in_a"].items[0]["name"].text, "bink.movie.h4d");
    EXPECT_EQ(d["only_in_b"].kind, JsonValue::Kind::Array);
    EXPECT_TRUE(d["only_in_b"].items.empty());
    ASSERT_EQ(d["changed"].items.size(), 3u) << diff.out;
    const JsonValue& content = d["changed"].items[0];
    EXPECT_EQ(content["name"].text, "strings.intro.h4d");
    EXPECT_EQ(content["entry_a"].integer, 0);
    EXPECT_EQ(content["entry_b"].integer, 0);
    ASSERT_EQ(content["changes"].items.size(), 1u);
    EXPECT_EQ(content["changes"].items[0].text, "content");
    const JsonValue& pointer = d["changed"].items[1];
    EXPECT_EQ(pointer["changes"].items[0].text, "path");
    EXPECT_EQ(pointer["path_a"].text, "fonts/big.h4d");
    EXPECT_EQ(pointer["path_b"].text, "fonts/small.h4d");
    EXPECT_EQ(d["changed"].items[2]["changes"].items[0].text, "content"); // the table: unreadable in B is content
    EXPECT_EQ(d["unchanged"].integer, 1);

    struct Quiet {
        std::vector<std::string> args;
        int exitCode;
    };
    const Quiet quiet[] = {
        {{"verify", "-q", path()}, 0},
        {{"verify", "-q", dir.file("b.h4r")}, 1},
        {{"diff", "-q", path(), path()}, 0},
        {{"diff", "--quiet", path(), dir.file("b.h4r")}, 1},
        {{"verify", "-q", dir.file("missing.h4r")}, 2},
    };
    for (const Quiet& q : quiet) {
        SCOPED_TRACE(q.args.back());
        const CliResult result = runCli(q.args);
        EXPECT_EQ(result.exitCode, q.exitCode);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.empty(), q.exitCode != 2) << result.err;
    }
}

// Command-line mistakes name what is wrong with the qel-cli: prefix; help
// works as a command; -j 0 means every core; "-" is no output folder.
TEST_F(CliConventions, CommandLineMessagesAndHelp)
{
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string err; // all of standard error, or part of it when it ends in "..."
        std::string out; // part of standard output
    };
    const Case cases[] = {
        {{"frob"}, 7, "qel-cli: 'frob' is not a command; the commands are list, cat, extract, ...", ""},
        {{"extract", path(), "--stdout"}, 7,
         "qel-cli: extract: unknown option '--stdout'; run 'qel-cli help extract'\n", ""},
        {{"list", path(), "--name=x", "--frob=1"}, 7, "qel-cli: list: unknown option '--frob=1'...", ""},
        {{"--frob"}, 7, "qel-cli: unknown option '--frob'...", ""},
        {{"cat", path()}, 7, "qel-cli: ENTRY is required; run 'qel-cli help cat'\n", ""},
        {{"help"}, 0, "", "Subcommands:"},
        {{"help", "cat"}, 0, "", "Usage: qel-cli cat [OPTIONS] ARCHIVE ENTRY"},
        {{"help", "frob"}, 7, "qel-cli: 'frob' is not a command; run 'qel-cli help'\n", ""},
        {{"extract", path(), "-o", dir.file("all"), "-j", "0", "-q"}, 0, "", ""},
        {{"build", dir.file("missing.h4l"), "-j", "257"}, 7,
         "qel-cli: --jobs: N is a number of threads from 0 to 256 (0: one per core), not '257'; run 'qel-cli "
         "help build'\n",
         ""},
        {{"extract", path(), "-j", "-1"}, 7, "qel-cli: --jobs: N is a number of threads from 0 to 256...", ""},
        {{"extract", path(), "--jobs", "x"}, 7, "qel-cli: --jobs: N is a number of threads from 0 to 256 (0: one "
         "per core), not 'x'...", ""},
        // remove packs nothing, so it has no -j to ignore
        {{"remove", path(), "a", "-j", "abc"}, 7, "qel-cli: remove: unknown option '-j'...", ""},
        {{"extract", path(), "-o", "-"}, 2,
         "qel-cli: -: standard output cannot take files; to use a folder named '-', write ./-\n", ""},
        {{"dump", path(), "-o", "-"}, 2, "qel-cli: -: standard output cannot take files...", ""},
        // after "--" an argument is no option
        {{"list", path(), "--", "--frob"}, 1, "qel-cli: " + asShown(path()) + ": no entry is named \"--frob\"\n...", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(commandLine(c.args));
        const CliResult result = runCli(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        const bool part = c.err.size() > 3 && c.err.compare(c.err.size() - 3, 3, "...") == 0;
        if (part) {
            EXPECT_EQ(result.err.rfind(c.err.substr(0, c.err.size() - 3), 0), 0u) << result.err;
        } else {
            EXPECT_EQ(result.err, c.err);
        }
        EXPECT_TRUE(contains(result.out, c.out)) << result.out;
    }
    EXPECT_FALSE(pathExists("-"));
    EXPECT_EQ(runCli({"help", "list"}).out, runCli({"list", "--help"}).out);
    EXPECT_EQ(runCli({"help"}).out, runCli({"--help"}).out);
}

// Every help text fits an 80-column terminal, the commands' own included;
// the commands are read from the program's help, so new ones are checked
// too.
TEST(CliHelp, FitsEightyColumns)
{
    const CliResult top = runCli({"--help"});
    ASSERT_EQ(top.exitCode, 0);
    std::vector<std::string> commands;
    bool inCommands = false;
    for (const std::string& line : linesOf(top.out)) {
        if (line == "Subcommands:") {
            inCommands = true;
        } else if (line.empty()) {
            inCommands = false;
        } else if (inCommands && line.compare(0, 2, "  ") == 0 && line[2] != ' ') {
            commands.push_back(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    EXPECT_GE(commands.size(), 8u);
    EXPECT_NE(std::find(commands.begin(), commands.end(), "cat"), commands.end());
    commands.push_back("");
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const CliResult help = runCli(command.empty() ? std::vector<std::string>{"--help"}
                                                      : std::vector<std::string>{command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << help.err;
        for (const std::string& line : linesOf(help.out))
            EXPECT_LE(widthOf(line), 80u) << line;
    }
}

} // namespace
