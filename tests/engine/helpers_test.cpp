// The path editors and the block-streaming file helpers: edge cases as
// tables, gzip output read back by the gzip command and by zlib's inflate,
// truncated and foreign input, and failures that must leave no target.
#include "ArchiveBuilder.h"
#include "ScratchDir.h"
#include "helpers.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

using namespace qel;

namespace {

namespace fs = std::filesystem;

// Runs an in-place path editor on a heap buffer of exactly the string's size,
// so that a write past its end shows under AddressSanitizer.
std::string edited(void (*editor)(char*), const std::string& input)
{
    // The buffer is the input plus one terminator, so "a/b" gets four bytes: an editor can shorten
    // the text in place but has no room to lengthen it.
    std::vector<char> buffer(input.begin(), input.end());
    buffer.push_back('\0');
    editor(buffer.data());
    // The result is read up to the first terminator, so what an editor leaves behind its cut plays
    // no part in the comparison.
    return std::string(buffer.data());
}

// The editors return nothing, so a row pairs the text before the call with the text that must be
// left in the buffer after it.
struct EditCase {
    std::string input;
    std::string expected;
};

// Each row gets a fresh buffer through edited, and a mismatch prints its input and lets the
// remaining rows run.
void expectEdits(void (*editor)(char*), const std::vector<EditCase>& cases)
{
    for (const EditCase& c : cases)
        EXPECT_EQ(edited(editor, c.input), c.expected) << "input \"" << c.input << '"';
}

TEST(PathEditorTest, StripExtensionCutsAtTheLastDotWhereverItStands)
{
    // The search for the dot pays no heed to separators: "C:/dir.old/file" has its last dot in the
    // directory name and loses ".old/file". Text without a dot stays as it is, and a leading dot
    // leaves an empty string.
    expectEdits(stripExtension, {
                                    {"archive.h4r", "archive"},
                                    {"a.b.c", "a.b"},
                                    {"file.", "file"},
                                    {".h4r", ""},
                                    {"name", "name"},
                                    {"", ""},
                                    {"C:/dir.old/file", "C:/dir"},
                                    {"C:\\out\\entry.bin", "C:\\out\\entry"},
                                });
}

TEST(PathEditorTest, StripFileNameKeepsTheDirectoryWithItsSeparator)
{
    // The cut comes right after the last slash or backslash, whichever stands later, so the two
    // may be mixed: "C:\a/b" keeps "C:\a/". Without a separator nothing is left, so a file name
    // can be appended to the result in either case.
    expectEdits(stripFileName, {
                                   {"list.h4l", ""},
                                   {"C:\\a/b", "C:\\a/"},
                                   {"C:/a\\b", "C:/a\\"},
                                   {"C:/out/", "C:/out/"},
                                   {"C:/out/list.h4l", "C:/out/"},
                                   {"/list.h4l", "/"},
                                   {"", ""},
                               });
}

TEST(PathEditorTest, BaseNameKeepsTheLastComponent)
{
    // The two lengths stand on either side of the limit. Trailing separators do not count towards
    // the component: with 255 characters the slash behind it is dropped, while with 256 the whole
    // path stays untouched, trailing slashes included.
    const std::string long255(255, 'n');
    const std::string long256(256, 'n');
    expectEdits(baseName, {
                              {"C:/games/data.h4r", "data.h4r"},
                              {"C:\\games\\data.h4r", "data.h4r"},
                              {"C:/games\\data.h4r", "data.h4r"},
                              {"C:/dir/sub//", "sub"},
                              {"C:/", "C:"},
                              {"data.h4r", "data.h4r"},
                              {"dir/", "dir"},
                              {"///", ""},
                              {"", ""},
                              {"a/b", "b"},
                              // a separator at the very start is a separator too
                              {"/data.h4r", "data.h4r"},
                              {"/data.h4r/", "data.h4r"},
                              {"//data.h4r", "data.h4r"},
                              // a last component must fit 255 characters
                              {"C:/" + long255, long255},
                              {"C:/" + long255 + "/", long255},
                              {"C:/" + long256, "C:/" + long256},
                              {"C:/" + long256 + "//", "C:/" + long256 + "//"},
                          });
}

// The editors take a null path as nothing to edit, and edit a path of any
// length (a deep folder's) on its whole: nothing is cut at 255 bytes.
TEST(PathEditorTest, NullPathsAreNothingAndLongPathsAreWhole)
{
    const std::string folder = "C:/dir/" + std::string(300, 'n') + "/";
    const std::string path = folder + "data.h4r";
    const struct {
        void (*editor)(char*);
        std::string expected;
    } cases[] = {
        {stripExtension, folder + "data"},
        {stripFileName, folder},
        {baseName, "data.h4r"},
    };
    for (const auto& c : cases) {
        c.editor(nullptr);
        EXPECT_EQ(edited(c.editor, path), c.expected);
    }
}

// GoogleTest builds a new fixture object for each test, so scratch_ is made anew every time and
// the tests can share names such as "source" and "target" without meeting each other's files.
class FileHelperTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an empty
    // scratch path.
    void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }

    std::string pathOf(const std::string& name) const { return scratch_.file(name); }

    // Returns the path so that a call can stand directly inside a helper's argument list. A failed
    // write is recorded as a test failure, yet the path is still returned and the test goes on.
    // Loops reuse one name and count on the new content replacing the old.
    std::string write(const std::string& name, const Bytes& bytes) const
    {
        const std::string path = pathOf(name);
        EXPECT_TRUE(writeBytes(path, bytes));
        return path;
    }

    static Bytes read(const std::string& path) { return readBytes(path); }

    ScratchDir scratch_;
};

// Output of the independent gzip command for a file; ok is false when the
// command fails (bad header, bad checksum, truncated input). Windows has no
// gzip command: there zlib's inflate reads the file, checking the header,
// checksum and length the writer puts around its deflate stream, and ok is
// false unless the file is exactly one whole gzip member.
struct CommandOutput {
    // Starts out false, so a command that could not even be started counts as failed.
    bool ok = false;
    Bytes bytes;
};
CommandOutput gzipDecompress(const std::string& path)
{
    CommandOutput result;
#ifdef _WIN32
    result.bytes = gunzipBytes(readBytes(path), &result.ok);
#else
    // The quotes keep spaces in the path together; the path itself must not contain a single
    // quote. Error output is dropped because one test feeds in a damaged file on purpose.
    const std::string command = "gzip -dc '" + path + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    unsigned char block[65536];
    std::size_t got;
    // The pipe is drained to its end before it is closed, so the command can finish writing and
    // its exit status speaks for the whole file. Bytes that came out before an error are kept in
    // the result.
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0)
        result.bytes.insert(result.bytes.end(), block, block + got);
    // The status is zero only for a normal exit with code 0, so a mere warning from gzip, which
    // exits with 2, counts as a failure too.
    result.ok = pclose(pipe) == 0;
#endif
    return result;
}

bool exists(const std::string& path)
{
    // With an error code argument a failed lookup gives false instead of throwing, so a path under
    // a missing directory simply does not exist.
    std::error_code error;
    return fs::exists(path, error);
}

TEST_F(FileHelperTest, FileSizeOfMissingEmptyAndFilledFiles)
{
    // Zero stands for a missing file, an empty file and a null path alike, so a caller cannot tell
    // them apart by this result.
    EXPECT_EQ(fileSize(pathOf("missing").c_str()), 0u);
    EXPECT_EQ(fileSize(write("empty", {}).c_str()), 0u);
    EXPECT_EQ(fileSize(write("five", Bytes(5, 7)).c_str()), 5u);
    EXPECT_EQ(fileSize(write("big", Bytes(70000, 7)).c_str()), 70000u);
    EXPECT_EQ(fileSize(nullptr), 0u);
}

// Sparse files stand in for files of 4 GiB or more: fileSize saturates,
// fileSize64 gives the size, and copyFile refuses before creating a target.
TEST_F(FileHelperTest, FilesOfFourGibibytesOrMoreCannotBeMistakenForSuccess)
{
    // This is 2^32, one more than 32 bits can hold. Cut down to 32 bits, the last row's size would
    // read as 12345 and look like a small file. The first row's size is exactly 0xFFFFFFFF, so
    // that result means "this size or more".
    const std::uint64_t fourGiB = 0x100000000ull;
    const struct {
        std::uint64_t size;
        ui32 reported;
    } cases[] = {
        {fourGiB - 1, 0xFFFFFFFFu},
        {fourGiB, 0xFFFFFFFFu},
        {fourGiB + 12345, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = write("sparse", {});
        // Growing the file this way writes no data, so the rows take little space where the file
        // system supports holes.
        fs::resize_file(path, c.size);
        EXPECT_EQ(fileSize(path.c_str()), c.reported);
        std::uint64_t size = 0;
        EXPECT_TRUE(fileSize64(path.c_str(), size));
        EXPECT_EQ(size, c.size);
        // The row just below 4 GiB is not copied: it is under the refusal limit, and a copy that
        // went through would move almost 4 GiB.
        if (c.size >= fourGiB) {
            const std::string target = pathOf("copy");
            EXPECT_EQ(copyFile(path.c_str(), target.c_str()), 0u);
            EXPECT_FALSE(copyFileChecked(path.c_str(), target.c_str()).ok);
            EXPECT_FALSE(exists(target));
        }
    }
}

TEST_F(FileHelperTest, CopyFileCopiesInBlocksAndReplacesTheTarget)
{
    // The sizes around BlockSize end in a short block, in an exactly full one, and in a second
    // block of a single byte.
    for (std::size_t size : {std::size_t{1}, BlockSize - 1, BlockSize, BlockSize + 1, std::size_t{100000}}) {
        SCOPED_TRACE(size);
        const Bytes data = mixedBytes(size, static_cast<unsigned>(size));
        const std::string source = write("source", data);
        // The old target is longer than each of the sources, so a copy that overwrote it without
        // cutting it off would leave a tail of nines and fail the comparison.
        const std::string target = write("target", Bytes(200000, 9));
        EXPECT_EQ(copyFile(source.c_str(), target.c_str()), size);
        EXPECT_EQ(read(target), data);
    }
}

TEST_F(FileHelperTest, CopyFileOfAnEmptySourceCreatesAnEmptyTargetAndReturnsZero)
{
    const std::string source = write("empty", {});
    const std::string target = pathOf("target");
    // Here zero means success, though it is also what a failed copy returns. Only the created
    // target, or ok from the checked variant below, tells the two apart.
    EXPECT_EQ(copyFile(source.c_str(), target.c_str()), 0u);
    ASSERT_TRUE(exists(target));
    EXPECT_EQ(fs::file_size(target), 0u);
    const StreamResult checked = copyFileChecked(source.c_str(), pathOf("target2").c_str());
    EXPECT_TRUE(checked.ok);
    EXPECT_EQ(checked.bytes, 0u);
}

TEST_F(FileHelperTest, GzipOutputIsReadByTheGzipCommandAndRoundTrips)
{
    // zeros is the number of zero bytes packed ahead of the source, and drop the number of decoded
    // bytes left out when unpacking. Equal values give the source back. The values around 0x8000
    // put the end of the zeros or of the dropped part just before, on or just after a 32 KiB
    // boundary.
    const struct {
        std::size_t size;
        ui32 zeros;
        ui32 drop;
    } cases[] = {
        {0, 0, 0},
        {1, 0, 0},
        {100000, 0, 0},
        {1000, 5, 5},
        {10, 0x8000, 0x8000},
        {10, 0x8001, 0x8001},
        {0, 70000, 70000},
        {50000, 40000, 40000},
        {100000, 0, 0x7FFF},
        {100000, 0, 0x8000},
        {100000, 0, 0x8001},
        {70000, 0, 65536},
        {100, 0, 99},
        {100, 0, 100},
        {100, 0, 1000},
        {40000, 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size) + ", zeros " + std::to_string(c.zeros) +
                     ", drop " + std::to_string(c.drop));
        const Bytes data = mixedBytes(c.size, static_cast<unsigned>(c.size + c.zeros));
        // This is what the packed file must decode to. For the last row it is 40003 bytes, the
        // first three of them zero.
        const Bytes fed = concat({Bytes(c.zeros, 0), data});
        const std::string source = write("source", data);
        const std::string packed = pathOf("packed.gz");
        const std::string unpacked = pathOf("unpacked");

        // The result counts the bytes of the packed file, not those read from the source, so it is
        // above zero even when nothing was fed in.
        const ui32 packedSize = gzipFile(source.c_str(), packed.c_str(), c.zeros);
        EXPECT_GT(packedSize, 0u);
        EXPECT_EQ(packedSize, fs::file_size(packed));
        const CommandOutput command = gzipDecompress(packed);
        EXPECT_TRUE(command.ok);
        EXPECT_EQ(command.bytes, fed);

        // The minimum keeps the start within the data when drop is larger: with 100 bytes and a
        // drop of 1000 it is 100, so the expected output is empty.
        const Bytes expected(fed.begin() + std::min<std::size_t>(c.drop, fed.size()), fed.end());
        EXPECT_EQ(gunzipFile(packed.c_str(), unpacked.c_str(), c.drop), expected.size());
        // When everything is dropped the result is zero, the same as for a failure, so the empty
        // target must be seen to exist.
        EXPECT_TRUE(exists(unpacked));
        EXPECT_EQ(read(unpacked), expected);
    }
}

// The gzip reader passes data that is not a gzip stream through unchanged.
TEST_F(FileHelperTest, GunzipCopiesNonGzipInput)
{
    // The short rows come close to the two-byte gzip mark 1F 8B: one ends after its first byte,
    // another differs in the second. Dropping works on passed-through data as well, so "plain" and
    // its line end with a drop of 2 give five bytes starting at "ain".
    const struct {
        Bytes data;
        ui32 drop;
    } cases[] = {
        {Bytes{'p', 'l', 'a', 'i', 'n', '\r', '\n'}, 0},
        {Bytes{'p', 'l', 'a', 'i', 'n', '\r', '\n'}, 2},
        {Bytes{0x1F}, 0},
        {Bytes{0x1F, 0x8C, 1, 2, 3}, 0},
        {noiseBytes(100000, 7), 0},
        {noiseBytes(100000, 8), 0x8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data.size());
        // Generated noise could happen to start with the gzip mark, and the row would then test
        // decoding instead of copying. The size is checked first so that the one-byte row is not
        // read past its end.
        ASSERT_FALSE(c.data.size() > 1 && c.data[0] == 0x1F && c.data[1] == 0x8B);
        const std::string source = write("plain", c.data);
        const std::string target = pathOf("target");
        const Bytes expected(c.data.begin() + c.drop, c.data.end());
        EXPECT_EQ(gunzipFile(source.c_str(), target.c_str(), c.drop), expected.size());
        EXPECT_EQ(read(target), expected);
    }
}

// A gzip file cut short keeps every byte decoded before the cut, whether the
// cut falls where the output reaches a whole number of 32 KiB blocks or in
// the middle of one, inside the header or inside the trailer.
TEST_F(FileHelperTest, GunzipOfATruncatedStreamKeepsEverythingBeforeTheCut)
{
    const Bytes data = noiseBytes(100000, 3);
    const std::string packed = pathOf("packed.gz");
    ASSERT_GT(gzipFile(write("source", data).c_str(), packed.c_str(), 0), 0u);
    const Bytes gz = read(packed);

    // shortest cut from which inflate decodes at least `wanted` bytes
    auto cutFor = [&](std::size_t wanted) {
        // A binary search works because a longer prefix never decodes to fewer bytes. Prefixes
        // shorter than low are known to give too little, and high is either known to be enough or
        // the whole file.
        std::size_t low = 0, high = gz.size();
        while (low < high) {
            const std::size_t mid = (low + high) / 2;
            if (gunzipBytes(Bytes(gz.begin(), gz.begin() + mid)).size() >= wanted)
                high = mid;
            else
                low = mid + 1;
        }
        return low;
    };
    // The first cuts stop on a block boundary, one byte past it, and inside a block. The fixed
    // gzip header has 10 bytes, so 5 splits it and 10 leaves no compressed data. The trailer has
    // 8, a checksum and a length of four each: the last three cuts remove it all, remove the
    // length, and split the length.
    const std::size_t cuts[] = {
        cutFor(0x8000), cutFor(0x8000) + 1, cutFor(0x10000), cutFor(40000), cutFor(99999),
        5, 10, gz.size() - 8, gz.size() - 4, gz.size() - 1,
    };
    for (std::size_t cut : cuts) {
        SCOPED_TRACE("cut at " + std::to_string(cut) + " of " + std::to_string(gz.size()));
        const Bytes truncated(gz.begin(), gz.begin() + cut);
        // The expected bytes come from inflating the same cut data in memory, and the next check
        // makes sure they are a true prefix of the source.
        const Bytes expected = gunzipBytes(truncated);
        ASSERT_EQ(Bytes(data.begin(), data.begin() + expected.size()), expected);
        const std::string source = write("cut.gz", truncated);
        const std::string target = pathOf("target");
        const StreamResult checked = gunzipFileChecked(source.c_str(), target.c_str(), 0);
        // A cut stream still counts as success, so a caller cannot learn from ok that the end of
        // the data is missing.
        EXPECT_TRUE(checked.ok);
        EXPECT_EQ(checked.bytes, expected.size());
        EXPECT_EQ(read(target), expected);
        EXPECT_EQ(gunzipFile(source.c_str(), target.c_str(), 0), expected.size());
    }
    // One more input byte can release several output bytes, so the search might overshoot the
    // wanted size. These two checks confirm that the cuts really stop at one and two whole blocks;
    // otherwise the boundary case would go untested.
    EXPECT_EQ(gunzipBytes(Bytes(gz.begin(), gz.begin() + cutFor(0x8000))).size(), 0x8000u);
    EXPECT_EQ(gunzipBytes(Bytes(gz.begin(), gz.begin() + cutFor(0x10000))).size(), 0x10000u);
}

// Damage inside the stream (here a wrong checksum) is no failure: every byte
// decoded before it is kept and counted. The checksum comes after all the
// data, so all of them must be there.
TEST_F(FileHelperTest, GunzipOfADamagedStreamKeepsAPrefix)
{
    const Bytes data = mixedBytes(100000, 4);
    const std::string packed = pathOf("packed.gz");
    ASSERT_GT(gzipFile(write("source", data).c_str(), packed.c_str(), 0), 0u);
    Bytes gz = read(packed);
    // The checksum fills the eighth to the fifth byte from the end, so this is its third byte.
    // Flipping all its bits is certain to change it, and the compressed data stays intact.
    gz[gz.size() - 6] ^= 0xFF;
    const std::string source = write("damaged.gz", gz);
    const std::string target = pathOf("target");
    const StreamResult checked = gunzipFileChecked(source.c_str(), target.c_str(), 0);
    EXPECT_TRUE(checked.ok);
    const Bytes got = read(target);
    EXPECT_EQ(checked.bytes, got.size());
    EXPECT_EQ(got, data);
    // The gzip command rejects the same file, which proves that the damage is real and that the
    // helper was lenient about it.
    EXPECT_FALSE(gzipDecompress(source).ok);
}

TEST_F(FileHelperTest, NullAndOverlongPathsAreRefusedWithoutTouchingFiles)
{
    const std::string good = write("good", mixedBytes(1000, 1));
    const std::string goodGz = pathOf("good.gz");
    ASSERT_GT(gzipFile(good.c_str(), goodGz.c_str(), 0), 0u);

    // an existing file whose path is longer than 255 characters
    const std::string longDir = pathOf(std::string(200, 'd'));
    fs::create_directory(longDir);
    const std::string longFile = longDir + "/" + std::string(100, 'f');
    ASSERT_TRUE(writeBytes(longFile, mixedBytes(1000, 1)));
    const std::string longTarget = longDir + "/" + std::string(100, 't');
    const std::string target = pathOf("target");

    EXPECT_EQ(fileSize(longFile.c_str()), 0u);
    // the 64-bit form serves the command line, whose paths may be longer
    std::uint64_t size = 1;
    EXPECT_TRUE(fileSize64(longFile.c_str(), size));
    EXPECT_EQ(size, 1000u);

    const char* g = good.c_str();
    const char* z = goodGz.c_str();
    const char* lf = longFile.c_str();
    const char* lt = longTarget.c_str();
    const char* t = target.c_str();
    EXPECT_EQ(copyFile(nullptr, t), 0u);
    EXPECT_EQ(copyFile(g, nullptr), 0u);
    EXPECT_EQ(copyFile(lf, t), 0u);
    EXPECT_EQ(copyFile(g, lt), 0u);
    EXPECT_EQ(gzipFile(nullptr, t, 0), 0u);
    EXPECT_EQ(gzipFile(g, nullptr, 0), 0u);
    EXPECT_EQ(gzipFile(lf, t, 0), 0u);
    EXPECT_EQ(gzipFile(g, lt, 0), 0u);
    EXPECT_EQ(gunzipFile(nullptr, t, 0), 0u);
    EXPECT_EQ(gunzipFile(z, nullptr, 0), 0u);
    EXPECT_EQ(gunzipFile(lf, t, 0), 0u);
    EXPECT_EQ(gunzipFile(z, lt, 0), 0u);
    EXPECT_FALSE(exists(target));
    EXPECT_FALSE(exists(longTarget));
}

TEST_F(FileHelperTest, MissingSourcesAndUnopenableTargetsCreateNothing)
{
    const std::string good = write("good", mixedBytes(1000, 1));
    const std::string goodGz = pathOf("good.gz");
    ASSERT_GT(gzipFile(good.c_str(), goodGz.c_str(), 0), 0u);
    const std::string missing = pathOf("missing");
    const std::string target = pathOf("target");
    const std::string inMissingDir = pathOf("no/such/dir/target");

    EXPECT_EQ(copyFile(missing.c_str(), target.c_str()), 0u);
    // The five leading zeros need no source to be written, yet they must not bring a target into
    // being when the source is missing.
    EXPECT_EQ(gzipFile(missing.c_str(), target.c_str(), 5), 0u);
    EXPECT_EQ(gunzipFile(missing.c_str(), target.c_str(), 0), 0u);
    EXPECT_FALSE(exists(target));

    EXPECT_EQ(copyFile(good.c_str(), inMissingDir.c_str()), 0u);
    EXPECT_EQ(gzipFile(good.c_str(), inMissingDir.c_str(), 0), 0u);
    EXPECT_EQ(gunzipFile(goodGz.c_str(), inMissingDir.c_str(), 0), 0u);
    // The missing parent directories must not be created along the way either.
    EXPECT_FALSE(exists(pathOf("no")));

    // a target that cannot be made carries the system's reason
    EXPECT_EQ(copyFileChecked(good.c_str(), inMissingDir.c_str()).systemError, ENOENT);
    EXPECT_EQ(gzipFileChecked(good.c_str(), inMissingDir.c_str(), 0).systemError, ENOENT);
}

// A source that opens but cannot be read (a directory) is a failure, and the
// target that was started is removed.
TEST_F(FileHelperTest, ReadFailuresReturnZeroAndLeaveNoTarget)
{
    const std::string directory = pathOf("adir");
    fs::create_directory(directory);
    const std::string target = pathOf("target");
    EXPECT_EQ(copyFile(directory.c_str(), target.c_str()), 0u);
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(gzipFile(directory.c_str(), target.c_str(), 10), 0u);
    EXPECT_FALSE(exists(target));
    EXPECT_EQ(gunzipFile(directory.c_str(), target.c_str(), 0), 0u);
    // A read error is told apart from a stream that is cut short: the latter is ok with the bytes
    // it gave, this is not.
    EXPECT_FALSE(gunzipFileChecked(directory.c_str(), target.c_str(), 0).ok);
    EXPECT_FALSE(exists(target));
}

// File size limits are POSIX's.
#ifndef _WIN32
// Lowers the process's file size limit for its lifetime, so writes past the
// limit fail with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        // The signal's default action ends the process, so it is ignored before the limit goes
        // down.
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit lowered = previous_;
        // Only the soft limit is lowered. The hard limit keeps its value, so the destructor can
        // raise the soft one again without special rights.
        lowered.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        // The limit is restored before the handler. The other way round, a write past the lowered
        // limit could still end the process in between.
        setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    bool active() const { return active_; }

private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool active_ = false;
};
#endif

TEST_F(FileHelperTest, WriteFailuresReturnZeroAndLeaveNoTarget)
{
#ifdef _WIN32
    GTEST_SKIP() << "needs a file size limit and /dev/full";
#else
    const Bytes data = noiseBytes(200000, 5);
    // The input files are made before the limit is lowered, since the source alone is four times
    // as large as the limit allows.
    const std::string source = write("source", data);
    const std::string packed = pathOf("packed.gz");
    ASSERT_GT(gzipFile(source.c_str(), packed.c_str(), 0), 0u);
    const std::string target = pathOf("target");
    {
        // The limit leaves room for the start of the output, so the failure comes after the target
        // was begun and there is something to remove. The inner scope restores the limit, even
        // when an assertion leaves the test early.
        FileSizeLimit limit(50000);
        // Without the lowered limit the calls below would succeed and fail the test for the wrong
        // reason.
        ASSERT_TRUE(limit.active());
        EXPECT_EQ(copyFile(source.c_str(), target.c_str()), 0u);
        EXPECT_FALSE(exists(target));
        EXPECT_EQ(gzipFile(source.c_str(), target.c_str(), 0), 0u);
        EXPECT_FALSE(exists(target));
        // the failed write's own reason, through the copy and through zlib
        const StreamResult copied = copyFileChecked(source.c_str(), target.c_str());
        EXPECT_TRUE(copied.writeFailed);
        EXPECT_EQ(copied.systemError, EFBIG);
        const StreamResult gzipped = gzipFileChecked(source.c_str(), target.c_str(), 0);
        EXPECT_TRUE(gzipped.writeFailed);
        EXPECT_EQ(gzipped.systemError, EFBIG);
        // The size of the output counts here: the packed file unpacks to 200000 bytes, far past
        // the limit.
        EXPECT_EQ(gunzipFile(packed.c_str(), target.c_str(), 0), 0u);
        EXPECT_FALSE(exists(target));
    }

    // A full device fails the writes; it is no regular file and stays.
    if (!exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    EXPECT_EQ(copyFile(source.c_str(), "/dev/full"), 0u);
    EXPECT_EQ(gzipFile(source.c_str(), "/dev/full", 0), 0u);
    EXPECT_EQ(gunzipFile(packed.c_str(), "/dev/full", 0), 0u);
    // small enough to stay buffered until the file is closed
    const std::string small = write("small", Bytes(10, 1));
    const std::string smallPacked = pathOf("small.gz");
    ASSERT_GT(gzipFile(small.c_str(), smallPacked.c_str(), 0), 0u);
    // With so little data the error may not show before the final flush, so a zero here means that
    // the result of closing the target is checked as well.
    EXPECT_EQ(copyFile(small.c_str(), "/dev/full"), 0u);
    EXPECT_EQ(gzipFile(small.c_str(), "/dev/full", 0), 0u);
    EXPECT_EQ(gunzipFile(smallPacked.c_str(), "/dev/full", 0), 0u);
    struct stat status;
    ASSERT_EQ(stat("/dev/full", &status), 0);
    // Cleaning up a failed target by its name alone could delete the device when the test runs
    // with enough rights, so it must still be a character device.
    EXPECT_TRUE(S_ISCHR(status.st_mode));
#endif
}

TEST_F(FileHelperTest, GzipOfAnEmptySourceIsAValidNonEmptyGzipFile)
{
    const std::string packed = pathOf("empty.gz");
    const ui32 size = gzipFile(write("empty", {}).c_str(), packed.c_str(), 0);
    // A 10-byte header and an 8-byte trailer make 18, and even empty content adds a short deflate
    // block between them.
    EXPECT_GE(size, 18u);
    EXPECT_EQ(size, fs::file_size(packed));
    const Bytes gz = read(packed);
    ASSERT_GE(gz.size(), 3u);
    // These are the gzip mark and method 8, deflate. Without the mark the reader would take the
    // file for plain data and copy it.
    EXPECT_EQ(gz[0], 0x1F);
    EXPECT_EQ(gz[1], 0x8B);
    EXPECT_EQ(gz[2], 8);
    const CommandOutput command = gzipDecompress(packed);
    EXPECT_TRUE(command.ok);
    EXPECT_TRUE(command.bytes.empty());
}

} // namespace
