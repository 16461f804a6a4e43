// The .h4l list file: what the writer puts on disk, how lines are read, and
// which headers the reader takes.
#include "ArchiveDirectory.h"
#include "platform/streams.h"
#include "Bytes.h"
#include "ScratchDir.h"
#include "format/listrules.h"
#include "ops/ingest.h"
#include "format/listfile.h"
#include "platform/replacingfile.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace qel;

// Checks the writer by its exact bytes: header, data line, pointer line and end marker go to the
// stream of a ReplacingFile, and the path is read back only once commit has succeeded.
TEST(ListFileWriter, WritesCrLfLinesAndAnEndMarkerWithoutLineEnd)
{
    ScratchDir scratch;
    const std::string path = scratch.file("data.h4l");
    ASSERT_TRUE(writeText(path, "an older, longer list file that must disappear entirely"));
    ReplacingFile list;
    ASSERT_TRUE(createListFile(list, path.c_str()));
    // The count is written as given, not checked against the lines: 3 stands on the third line
    // although two lines follow.
    EXPECT_TRUE(writeListHeader(list.stream(), "data.h4r", 3));
    EXPECT_TRUE(writeListDataLine(list.stream(), "bink.intro.bik"));
    // The pointer path holds bars of its own. A pointer line is split at its first bar, so "a|b|c"
    // needs no escaping and is written unchanged.
    EXPECT_TRUE(writeListPointerLine(list.stream(), "animation.ref.h4d", "a|b|c"));
    EXPECT_TRUE(writeListEnd(list.stream()));
    ASSERT_TRUE(list.commit());
    EXPECT_EQ(readText(path), "[H4R File List]\r\ndata.h4r\r\n3\r\n"
                              "bink.intro.bik\r\n"
                              "animation.ref.h4d|a|b|c\r\n"
                              "[End]");
}

TEST(ListFileWriter, RefusesPathsItCannotCreate)
{
    ScratchDir scratch;
    // One object serves all three attempts, so a refused path must not keep the next call from
    // giving its own answer.
    ReplacingFile list;
    EXPECT_FALSE(createListFile(list, (scratch.prefix() + "missing/data.h4l").c_str()));
    // A name of 256 characters puts the path over 255 whatever the length of the scratch
    // directory.
    EXPECT_FALSE(createListFile(list, (scratch.prefix() + std::string(256, 'x')).c_str()));
    EXPECT_FALSE(createListFile(list, nullptr));
}

TEST(ListFileReader, LineEndsAndLengths)
{
    ScratchDir scratch;
    const std::string longest(254, 'a');
    const std::string tooLong(255, 'b');
    const std::string path = scratch.file("lines.h4l");
    // The two overlong lines end in CRLF and in a bare LF. Each must be consumed to its end, or
    // its remainder would turn up as a line of its own before "after". The line end does not count
    // towards the limit: 254 characters and CRLF are taken, 255 and LF are not, though both make
    // 256 bytes.
    ASSERT_TRUE(writeText(path, "crlf\r\nlf\n\r\n" + longest + "\r\n" + tooLong + "\r\n" + tooLong +
                                    "\nafter\r\nlast"));
    FileHandle list;
    ASSERT_TRUE(openFile(path.c_str(), "rb", list));
    char line[ListLineMax + 1];
    // Eight lines give nine reads: "last" has no line end and is still a full Text line, and only
    // the read after it gives End.
    const std::vector<std::pair<ListLine, std::string>> expected = {
        {ListLine::Text, "crlf"},  {ListLine::Text, "lf"},      {ListLine::Text, ""},
        {ListLine::Text, longest}, {ListLine::TooLong, ""},     {ListLine::TooLong, ""},
        {ListLine::Text, "after"}, {ListLine::Text, "last"},    {ListLine::End, ""},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const KindResult<ListLine> read = readListLine(list.get(), line);
        const ListLine got = read.kind();
        // Stops the test at the first wrong kind, because every later line would then be compared
        // with the wrong expectation.
        ASSERT_EQ(got, expected[i].first) << "line " << i;
        EXPECT_EQ(read.systemError(), 0) << "line " << i;
        // The empty strings listed beside TooLong and End are placeholders; the buffer is looked
        // at only after Text.
        if (got == ListLine::Text) {
            EXPECT_EQ(std::string(line), expected[i].second) << "line " << i;
        }
    }
}

// A stream that cannot be read gives Error with the system's reason, taken
// at the failed read.
TEST(ListFile, ReadErrorCarriesTheSystemsReason)
{
    ScratchDir scratch;
    int reason = 0;
    // The expected error comes from the helper that makes the stream, so the test fixes no
    // particular error number.
    FileHandle unreadable(unreadableStream(scratch.path(), reason));
    ASSERT_TRUE(unreadable);
    char line[ListLineMax + 1];
    const KindResult<ListLine> read = readListLine(unreadable.get(), line);
    EXPECT_EQ(read.kind(), ListLine::Error);
    EXPECT_EQ(read.systemError(), reason);
}

namespace {

// One list file and what its header must give. The count is checked for refused headers too, where
// it must be 0; archiveName and nextLine matter only for accepted ones. A null nextLine means that
// the stream must be at its end.
struct HeaderCase {
    const char* what;
    std::string content;
    bool accepted;
    ui32 count;
    const char* archiveName;
    const char* nextLine; // what the stream reads next, if anything
};

} // namespace

TEST(ListFileReader, HeaderCases)
{
    // Three lines and an end marker, enough that the bound on the count, taken from the rest of
    // the file, does not lower the counts of 1 to 3 used with it.
    const std::string tail = "bink.a.bik\r\nb|c\r\nfont.fnt\r\n[End]";
    const std::vector<HeaderCase> cases = {
        {"exact header", "[H4R File List]\r\ndata.h4r\r\n3\r\n" + tail, true, 3, "data.h4r", "bink.a.bik"},
        {"bare LF", "[H4R File List]\ndata.h4r\n3\n" + tail, true, 3, "data.h4r", "bink.a.bik"},
        {"count 0", "[H4R File List]\r\ndata.h4r\r\n0\r\n[End]", true, 0, "data.h4r", "[End]"},
        {"no digits", "[H4R File List]\r\ndata.h4r\r\nmany\r\n[End]", true, 0, "data.h4r", "[End]"},
        {"digits then text", "[H4R File List]\r\nd.h4r\r\n2 files\r\n" + tail, true, 2, "d.h4r", "bink.a.bik"},
        {"blanks and sign", "[H4R File List]\r\nd.h4r\r\n  +1\r\n" + tail, true, 1, "d.h4r", "bink.a.bik"},
        {"count without line end", "[H4R File List]\r\nd.h4r\r\n0", true, 0, "d.h4r", nullptr},
        {"name without extension", "[H4R File List]\r\narchive\r\n0\r\n[End]", true, 0, "archive", "[End]"},
        {"blank before header", " [H4R File List]\r\nd.h4r\r\n0\r\n[End]", false, 0, "", nullptr},
        {"blank after header", "[H4R File List] \r\nd.h4r\r\n0\r\n[End]", false, 0, "", nullptr},
        {"header in other case", "[h4r file list]\r\nd.h4r\r\n0\r\n[End]", false, 0, "", nullptr},
        {"negative count", "[H4R File List]\r\nd.h4r\r\n-1\r\n[End]", false, 0, "", nullptr},
        {"count beyond 32 bits", "[H4R File List]\r\nd.h4r\r\n4294967296\r\n[End]", false, 0, "", nullptr},
        {"name with slash", "[H4R File List]\r\n../d.h4r\r\n0\r\n[End]", false, 0, "", nullptr},
        {"name with backslash", "[H4R File List]\r\nsub\\d.h4r\r\n0\r\n[End]", false, 0, "", nullptr},
        {"empty name", "[H4R File List]\r\n\r\n0\r\n[End]", false, 0, "", nullptr},
        {"dot-dot name", "[H4R File List]\r\n..\r\n0\r\n[End]", false, 0, "", nullptr},
        {"list name", "[H4R File List]\r\ngame.h4l\r\n0\r\n[End]", false, 0, "", nullptr},
        {"list name in capitals", "[H4R File List]\r\nGAME.H4L\r\n0\r\n[End]", false, 0, "", nullptr},
        {"tab in name", "[H4R File List]\r\nd\t.h4r\r\n0\r\n[End]", false, 0, "", nullptr},
        {"control byte in name", "[H4R File List]\r\nd\x01.h4r\r\n0\r\n[End]", false, 0, "", nullptr},
        {"name too long", "[H4R File List]\r\n" + std::string(255, 'n') + "\r\n0\r\n[End]", false, 0, "", nullptr},
        {"ends after line 2", "[H4R File List]\r\nd.h4r\r\n", false, 0, "", nullptr},
        {"ends after line 1", "[H4R File List]\r\n", false, 0, "", nullptr},
        {"empty file", "", false, 0, "", nullptr},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        const std::string path = scratch.file("list.h4l");
        ASSERT_TRUE(writeText(path, c.content));
        // A fresh directory for each case, so that a count left by an accepted header cannot pass
        // for the result of a refused one.
        ArchiveDirectory directory;
        ui32 headerSize = 0;
        FileHandle list(directory.readListHeader(path.c_str(), scratch.prefix().c_str(), headerSize));
        // Must end the test on a mismatch, since the reads below need an open stream.
        ASSERT_EQ(static_cast<bool>(list), c.accepted);
        EXPECT_EQ(directory.entryCount, c.count);
        if (!c.accepted) {
            EXPECT_EQ(headerSize, 0u);
            continue;
        }
        // The fixed part of the archive header, before any entry. Each entry read later adds 26
        // bytes and the lengths of its name and path.
        EXPECT_EQ(headerSize, 12u);
        // Folder and name are joined as they are, so the folder passed in must bring its own
        // closing slash.
        EXPECT_EQ(directory.archivePath, scratch.prefix() + c.archiveName);
        // the entries are only allocated as their lines are read
        EXPECT_TRUE(directory.names.empty());
        char line[ListLineMax + 1];
        // Shows that the returned stream stands just behind the count line. The end marker comes
        // back as ordinary Text here, as readListLine does not interpret it.
        if (c.nextLine) {
            ASSERT_EQ(readListLine(list.get(), line).kind(), ListLine::Text);
            EXPECT_STREQ(line, c.nextLine);
        } else {
            EXPECT_EQ(readListLine(list.get(), line).kind(), ListLine::End);
        }
    }
}

// A huge count in a small file must not make the reader allocate for it:
// the entries are bounded by the lines the file can still hold.
TEST(ListFileReader, CountIsBoundedByTheRestOfTheFile)
{
    ScratchDir scratch;
    const std::string path = scratch.file("list.h4l");
    // 4000000000 fits 32 bits, so the header is accepted and only the bound can lower the count.
    ASSERT_TRUE(writeText(path, "[H4R File List]\r\nd.h4r\r\n4000000000\r\na.x\r\n[End]"));
    ArchiveDirectory directory;
    ui32 headerSize = 0;
    FileHandle list(directory.readListHeader(path.c_str(), scratch.prefix().c_str(), headerSize));
    ASSERT_TRUE(list);
    // Behind the header stand "a.x" and "[End]", two lines in 10 bytes. The bound may not fall
    // below the 2 lines, nor exceed 11, one more than the bytes left.
    EXPECT_GE(directory.entryCount, 2u);
    EXPECT_LE(directory.entryCount, 11u);
}

TEST(ListFileReader, MissingFileAndOverlongDirectoryAreRefused)
{
    ScratchDir scratch;
    ArchiveDirectory directory;
    ui32 headerSize = 0;
    EXPECT_EQ(directory.readListHeader(scratch.file("none.h4l").c_str(), scratch.prefix().c_str(), headerSize),
              nullptr);

    // the list directory and the archive name together exceed 255 characters
    const std::string path = scratch.file("list.h4l");
    ASSERT_TRUE(writeText(path, "[H4R File List]\r\n" + std::string(200, 'n') + "\r\n0\r\n[End]"));
    // 62 characters of directory and 200 of name make 262. The list itself is opened from the
    // scratch directory, so only the joined archive path is too long.
    const std::string longDirectory = "/" + std::string(60, 'd') + "/";
    EXPECT_EQ(directory.readListHeader(path.c_str(), longDirectory.c_str(), headerSize), nullptr);
    EXPECT_EQ(directory.entryCount, 0u);
}

// listLineBuilds must answer for a line exactly as the build's line reader
// does, in folders of different lengths; each line is read back by
// readListEntryLine to hold the two together.
TEST(ListRules, LineBuildsAgreesWithTheLineReader)
{
    const std::string shortFolder = "/w/";
    const std::string longFolder = "/" + std::string(242, 'f') + "/"; // 244 bytes
    struct Case {
        const char* what;
        std::string line;
        bool inShortFolder;
        bool inLongFolder;
    };
    // Only data lines depend on the folder: "strings.a.txt" has 13 characters and makes a path of
    // 257 in the long folder, while "a.b" makes 247. Pointer lines are not joined to it, but their
    // parts grow when ".h4d" is added: 252 characters become 256, over the limit of 255, although
    // the line itself has only 254.
    const Case cases[] = {
        {"data line", "strings.a.txt", true, false},
        {"short data line", "a.b", true, true},
        {"pointer line", "name.x|path.y|z.w", true, true},
        {"empty pointer parts", "|", true, true},
        {"pointer line of 254 characters", std::string(120, 'p') + ".a|" + std::string(131, 'q'), true, true},
        {"line of 255 characters", std::string(120, 'p') + ".a|" + std::string(132, 'q'), false, false},
        {"pointer name over 255 once formed", std::string(252, 'p') + "|x", false, false},
        {"pointer path over 255 once formed", "x|" + std::string(252, 'p'), false, false},
        {"end marker", "[End]", false, false},
        // a data line, whose file name ends in a blank, which Windows cannot hold
        {"end marker and a blank", "[End] ", !windowsFileNames, !windowsFileNames},
        {"empty data line", "", false, false},
        {"slash", "sub/a.txt", false, false},
        {"backslash", "sub\\a.txt", false, false},
        {"dot", ".", false, false},
        {"dot-dot", "..", false, false},
        {"packed file name", "strings.b.h4d", false, false},
        {"packed file name in capitals", "strings.b.H4D", false, false},
        {"line feed", "a\nb.txt", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(listLineBuilds(c.line.c_str(), shortFolder.c_str()), c.inShortFolder);
        EXPECT_EQ(listLineBuilds(c.line.c_str(), longFolder.c_str()), c.inLongFolder);
        // Read back from a stream, this would be two lines, "a" and "b.txt", so there is no single
        // answer to compare.
        if (c.line.find('\n') != std::string::npos)
            continue;
        for (const std::string* folder : {&shortFolder, &longFolder}) {
            ArchiveDirectory directory;
            ASSERT_TRUE(directory.allocate(1));
            // Declared before the stream made over its bytes, so that it is destroyed after it.
            std::string text = c.line + "\r\n";
            FileHandle list(readStreamOver(&text[0], text.size()));
            ASSERT_TRUE(list);
            ListEntryLine line;
            ListLineRefusal refusal = ListLineRefusal::None;
            const PackFailure read = readListEntryLine(directory, list.get(), 0, folder->c_str(), line, refusal);
            // The end marker is read without a failure but builds no entry, so both the result and
            // the kind must be looked at to match listLineBuilds.
            const bool taken = read == PackFailure::None && line.kind != ListEntryLine::Kind::End;
            EXPECT_EQ(taken, listLineBuilds(c.line.c_str(), folder->c_str())) << folder->size();
        }
    }
}

// The reasons the build never meets in its own lines: a line feed (a read
// line has none), a path over 255 bytes (the command line lets the system
// decide) and no line at all.
TEST(ListRules, RefusalsBeyondTheBuildsLines)
{
    const std::string longFolder = "/" + std::string(242, 'f') + "/"; // 244 bytes
    ListLineParts parts;
    EXPECT_EQ(takeListLineApart("a\nb.txt", "/w/", nullptr, parts), ListLineRefusal::LineFeed);
    // 244 bytes of folder and 13 of name make 257. The next call differs only in its PathLimit,
    // which shows that nothing else in the line is refused.
    EXPECT_EQ(takeListLineApart("strings.a.txt", longFolder.c_str(), nullptr, parts), ListLineRefusal::PathTooLong);
    EXPECT_EQ(takeListLineApart("strings.a.txt", longFolder.c_str(), nullptr, parts, windowsFileNames,
                                PathLimit::System),
              ListLineRefusal::None);
    EXPECT_EQ(takeListLineApart(nullptr, "/w/", nullptr, parts), ListLineRefusal::ListEnds);
}

TEST(ListRules, ArchiveAndDataNames)
{
    // Only the end of the name counts: ".h4l" in the middle does no harm, and ".h4dd" is not
    // ".h4d".
    for (const char* name : {"data.h4r", "archive", "a.h4l.h4r", "x.h4dd"})
        EXPECT_TRUE(isBuildableArchiveName(name)) << name;
    for (const char* name : {"", ".", "..", "a/b.h4r", "a\\b.h4r", "p.h4d", "P.H4D", "l.h4l", "L.H4L", "tab\t.h4r",
                             "esc\x1b.h4r", "nl\n"})
        EXPECT_FALSE(isBuildableArchiveName(name)) << name;
    // Names refused or reserved for the archive can be good data names. That "data.h4r" may be the
    // very archive being built cannot be told from the name alone; it is refused when the line is
    // read as part of its list.
    for (const char* name : {"strings.a.txt", "data.h4r", "list.h4l", "noext"})
        EXPECT_TRUE(isBuildableDataName(name)) << name;
    // The ending ".h4d" is refused in either case because packed files take it: "strings.a.txt" is
    // packed into "strings.a.h4d".
    for (const char* name : {"", ".", "..", "a/b", "a\\b", "p.h4d", "p.H4d"})
        EXPECT_FALSE(isBuildableDataName(name)) << name;
}
