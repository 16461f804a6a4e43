// Files as the system holds them: bytes read back exactly, offsets past
// 32 bits, deep folders, Latin-1 entry names as file names, and paths in
// the system's other spellings.
#include "ArchiveDirectory.h"
#include "Bytes.h"
#include "ScratchDir.h"
#include "platform/fileio.h"
#include "platform/streamio.h"
#include "platform/streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

using namespace qel;

namespace {

// Bytes a text-mode stream would change: end of file (0x1A), CR LF, lone
// CR and LF, and NUL.
const Bytes awkwardBytes = {'a', 0x1A, 'b', '\r', '\n', 'c', '\n', '\r', 0, 0x1A, '\r', '\n'};

// A refusal is dropped here and shows only as an empty handle, so each caller asserts the handle
// before reading through it.
FileHandle openInput(const std::string& path)
{
    FileHandle file;
    static_cast<void>(openInputFile(path.c_str(), file));
    return file;
}

// A sparse file of offset zero bytes followed by tail.
bool writeSparse(const std::string& path, std::uint64_t offset, const Bytes& tail)
{
    // Shared by the resize below and the final result: a failed resize does not stop the function
    // early, it makes the last line return false.
    std::error_code error;
    if (!writeBytes(path, Bytes()))
        return false;
    // Growing the empty file fills it with zeros without writing them, and its length becomes
    // exactly offset. Append mode then puts tail at that end, so no seek past 32 bits is needed to
    // build the file.
    std::filesystem::resize_file(fsPath(path), offset, error);
    std::FILE* file = openPath(path, "ab");
    const bool written = file && std::fwrite(tail.data(), 1, tail.size(), file) == tail.size();
    // fclose comes before written in the chain so that the stream is closed even after a short
    // write. Its own result counts too, because buffered bytes may reach the disk only then.
    return file && std::fclose(file) == 0 && written && !error;
}

} // namespace

TEST(FileBytes, EveryReadGivesTheBytesAsWritten)
{
    ScratchDir dir;
    const std::string path = dir.file("awkward.bin");
    {
        // no 'b' asked for: the stream is binary all the same
        FileHandle out;
        ASSERT_TRUE(openFile(path.c_str(), "w", out));
        ASSERT_TRUE(writeTo(out.get(), awkwardBytes.data(), awkwardBytes.size()));
        // The close is checked before anything reads the file back, since bytes still held in the
        // stream's buffer would be missing from it.
        ASSERT_TRUE(closeWritten(out));
    }
    EXPECT_EQ(readBytes(path), awkwardBytes) << "as written on disk";

    const FileHandle in = openInput(path);
    ASSERT_TRUE(in);
    // Four bytes more than the file has: 16 are asked for and 12 arrive. Meeting the end is a
    // success for readFrom, and only the count tells how much of the buffer is filled.
    Bytes streamed(awkwardBytes.size() + 4);
    std::size_t got = 0;
    EXPECT_TRUE(readFrom(in.get(), streamed.data(), streamed.size(), got));
    EXPECT_EQ(got, awkwardBytes.size());
    // Cuts off the four spare bytes, which the read never filled, so that the comparison covers
    // file content only.
    streamed.resize(awkwardBytes.size());
    EXPECT_EQ(streamed, awkwardBytes) << "read from a stream";

    Bytes whole;
    std::uint64_t size = 0;
    EXPECT_EQ(readWholeInputFile(path.c_str(), 1000, whole, size).kind(), WholeFileRead::Read);
    EXPECT_EQ(whole, awkwardBytes) << "read whole";

    FileHandle text;
    ASSERT_TRUE(openFile(path.c_str(), "r", text));
    char line[16];
    std::size_t length = 0;
    ASSERT_EQ(readLine(text.get(), line, sizeof line, length).kind(), LineRead::Line);
    // The LF after the CR ended the line and is not part of it, which leaves four bytes: 'a',
    // 0x1A, 'b', CR. The literal is split because in "\x1Ab" the 'b' would be taken as another hex
    // digit.
    EXPECT_EQ(std::string(line, length), std::string("a\x1A" "b\r", 4)) << "a line keeps its CR";
}

// A positioned read leaves the stream where it stood, so reads of the
// stream and positioned reads can take turns.
TEST(FileBytes, APositionedReadLeavesTheStreamWhereItStood)
{
    ScratchDir dir;
    const Bytes data = noiseBytes(100000, 3);
    ASSERT_TRUE(writeBytes(dir.file("data"), data));
    const FileHandle in = openInput(dir.file("data"));
    ASSERT_TRUE(in);
    Bytes head(1000);
    std::size_t got = 0;
    // Only 10 of the 1000 bytes are asked for, so the stream stands at 10, well away from both the
    // start and the range read next.
    ASSERT_TRUE(readFrom(in.get(), head.data(), 10, got));
    ASSERT_EQ(got, 10u);
    Bytes at(500);
    ASSERT_TRUE(readFileAt(in.get(), at.data(), at.size(), 60000));
    EXPECT_EQ(at, Bytes(data.begin() + 60000, data.begin() + 60500));
    std::uint64_t position = 0;
    ASSERT_TRUE(streamPosition(in.get(), position));
    EXPECT_EQ(position, 10u);
    // Goes on from byte 10 without a seek. Had the positioned read moved the stream, these bytes
    // would come from around 60000 instead.
    ASSERT_TRUE(readFrom(in.get(), head.data(), head.size(), got));
    ASSERT_EQ(got, head.size());
    EXPECT_EQ(head, Bytes(data.begin() + 10, data.begin() + 1010));
    // Asks for 500 bytes at 99990, where only 10 are left. Unlike readFrom, readFileAt has no
    // count to hand back, so a range it cannot fill is a failure.
    const SystemResult pastTheEnd = readFileAt(in.get(), at.data(), at.size(), data.size() - 10);
    EXPECT_FALSE(pastTheEnd);
    EXPECT_EQ(pastTheEnd.systemError(), 0) << "the end is no failure of the system's";
}

// Each failed call hands back the reason of that call (an offset no
// position holds, a write to a stream open for reading only), and a later
// call that succeeds carries none.
TEST(FileBytes, AFailedCallCarriesItsOwnReason)
{
    ScratchDir dir;
    const std::string path = dir.file("read-only.bin");
    ASSERT_TRUE(writeBytes(path, awkwardBytes));
    const FileHandle in = openInput(path);
    ASSERT_TRUE(in);

    // 2^63 is one more than the largest signed 64-bit file position.
    const SystemResult beyond = seekStream(in.get(), std::uint64_t(1) << 63);
    EXPECT_FALSE(beyond);
    EXPECT_EQ(beyond.systemError(), EOVERFLOW);

    const SystemResult written = writeTo(in.get(), awkwardBytes.data(), awkwardBytes.size());
    EXPECT_FALSE(written);
    // The exact code is left open; it only has to be nonzero.
    EXPECT_NE(written.systemError(), 0) << "the refusal has its reason";

    std::uint64_t end = 0;
    // Uses the same stream after two refused calls, so a reason left over from either of them
    // would show up here.
    const SystemResult moved = seekStreamEnd(in.get(), end);
    EXPECT_TRUE(moved);
    EXPECT_EQ(moved.systemError(), 0);
    EXPECT_EQ(end, awkwardBytes.size());
}

// Offsets past 2 GiB and 4 GiB, in a sparse file that takes no room.
TEST(FileBytes, OffsetsPastThirtyTwoBitsAreReachedEveryWay)
{
    ScratchDir dir;
    const std::string path = dir.file("sparse");
    // The first offset is 2.5 GiB and 3 bytes, too large for a signed 32-bit number. The second is
    // 5 GiB and 7 bytes, too large for an unsigned one: cut to 32 bits it would be 1 GiB and 7,
    // where the file holds only zeros, so the comparisons below would fail.
    for (const std::uint64_t offset : {(std::uint64_t(5) << 29) + 3, (std::uint64_t(5) << 30) + 7}) {
        SCOPED_TRACE(offset);
        ASSERT_TRUE(writeSparse(path, offset, awkwardBytes));
        const FileHandle in = openInput(path);
        ASSERT_TRUE(in);
        std::uint64_t size = 0;
        ASSERT_TRUE(streamSize(in.get(), size));
        EXPECT_EQ(size, offset + awkwardBytes.size());
        std::uint64_t end = 0;
        ASSERT_TRUE(seekStreamEnd(in.get(), end));
        EXPECT_EQ(end, size);

        Bytes got(awkwardBytes.size());
        // The stream stands at the end after seekStreamEnd, so it has to be moved back before the
        // tail can be read.
        ASSERT_TRUE(seekStream(in.get(), offset));
        std::size_t read = 0;
        ASSERT_TRUE(readFrom(in.get(), got.data(), got.size(), read));
        ASSERT_EQ(read, got.size());
        EXPECT_EQ(got, awkwardBytes) << "seek and read";
        std::uint64_t position = 0;
        ASSERT_TRUE(streamPosition(in.get(), position));
        EXPECT_EQ(position, size);

        // Clears the bytes of the read before, which are the expected ones and would otherwise
        // hide a positioned read that filled nothing.
        got.assign(got.size(), 0);
        ASSERT_TRUE(readFileAt(in.get(), got.data(), got.size(), offset));
        EXPECT_EQ(got, awkwardBytes) << "positioned read";
    }
}

// The format's offsets are 32-bit: an entry's data may lie up to 4 GiB in.
TEST(FileBytes, AnEntryPastTwoGibibytesIsExtracted)
{
    ScratchDir dir;
    // 3.75 GiB and one byte: it fits ui32 but would be negative as a signed 32-bit number. The
    // 70000 bytes of data still end below 4 GiB.
    const ui32 offset = 0xF0000001u;
    const Bytes data = patternBytes(70000, 4);
    ASSERT_TRUE(writeSparse(dir.file("data.h4r"), offset, data));
    ArchiveDirectory directory;
    ASSERT_TRUE(directory.allocate(1));
    directory.selected[0] = 1;
    directory.offsets[0] = offset;
    directory.sizes[0] = static_cast<ui32>(data.size());
    directory.types[0] = 7;
    directory.compressions[0] = 1;
    std::strcpy(directory.names[0].data(), "bink.far.h4d");
    // The length leaves out the terminating NUL that strcpy adds, and must be kept in step with
    // the name.
    directory.nameLengths[0] = 12;
    const FileHandle archive = openInput(dir.file("data.h4r"));
    ASSERT_TRUE(archive);
    char output[PathBufferSize] = "";
    ASSERT_TRUE(directory.extractEntry(archive.get(), 0, dir.prefix().c_str(), output));
    // The file gets the entry's name with the final h4d turned into bik; the dot inside the name
    // stays.
    EXPECT_EQ(readBytes(dir.file("bink.far.bik")), data);
}

// A path past Windows' old 260-character limit.
TEST(FilePaths, DeepFoldersAreMadeWrittenAndRead)
{
    ScratchDir dir;
    std::string folder = dir.path();
    // Each round adds 23 characters, so the length passes 300 while every single folder name stays
    // short. The limit under test is the one on the whole path.
    while (folder.size() < 300)
        folder += "/a-folder-of-some-depth";
    // One call makes all the missing levels, not just the last.
    const SystemResult made = makeFolders(folder.c_str());
    ASSERT_TRUE(made) << made.systemError();
    EXPECT_TRUE(isFolder(folder.c_str()));
    const std::string path = folder + "/file.bin";
    {
        FileHandle out;
        ASSERT_TRUE(openFile(path.c_str(), "wb", out));
        ASSERT_TRUE(writeTo(out.get(), awkwardBytes.data(), awkwardBytes.size()));
        ASSERT_TRUE(closeWritten(out));
    }
    Bytes whole;
    std::uint64_t size = 0;
    EXPECT_EQ(readWholeInputFile(path.c_str(), 1000, whole, size).kind(), WholeFileRead::Read);
    EXPECT_EQ(whole, awkwardBytes);
    std::vector<FolderItem> items;
    ASSERT_TRUE(listFolder(folder.c_str(), items));
    // Exactly one item: the listing leaves out "." and "..".
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].name, "file.bin");
    EXPECT_EQ(items[0].kind, FolderItem::Kind::File);
}

// Latin-1 entry names become files of those characters, in a folder whose
// own name is beyond Latin-1 (given as the engine's path text, UTF-8 on
// Windows).
TEST(FilePaths, Latin1NamesBecomeTheirCharactersInAnyFolder)
{
    ScratchDir dir;
    const std::string folder = dir.file("\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0"); // "Папка"
    ASSERT_TRUE(makeFolders(folder.c_str()));
    const Bytes data = bytesOf("content");
    // Eight filler bytes, then the same seven bytes twice, so the entries lie at 8 and 15.
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), concat({Bytes(8, 0), data, data})));
    ArchiveDirectory directory;
    ASSERT_TRUE(directory.allocate(2));
    const char* names[] = {"bink.caf\xE9.h4d", "bink.\xC5ngstr\xF6m.h4d"};
    for (ui32 i = 0; i < 2; ++i) {
        directory.selected[i] = 1;
        directory.offsets[i] = 8 + i * static_cast<ui32>(data.size());
        directory.sizes[i] = static_cast<ui32>(data.size());
        directory.types[i] = 7;
        directory.compressions[i] = 1;
        std::strcpy(directory.names[i].data(), names[i]);
        // Latin-1 has one byte per character, so strlen gives 13 and 17 here.
        directory.nameLengths[i] = static_cast<std::uint16_t>(std::strlen(names[i]));
    }
    const FileHandle archive = openInput(dir.file("data.h4r"));
    ASSERT_TRUE(archive);
    char output[PathBufferSize] = "";
    for (ui32 i = 0; i < 2; ++i)
        ASSERT_TRUE(directory.extractEntry(archive.get(), i, (folder + "/").c_str(), output)) << i;
#ifdef _WIN32
    // On Windows the names are compared as wide characters, which shows that each Latin-1 byte
    // became the character it stands for.
    const std::set<std::wstring> expected = {L"bink.caf\u00E9.bik", L"bink.\u00C5ngstr\u00F6m.bik"};
    std::set<std::wstring> found;
    for (const auto& item : std::filesystem::directory_iterator(fsPath(folder)))
        found.insert(item.path().filename().native());
#else
    // Elsewhere the name's bytes are expected unchanged, not converted to UTF-8.
    const std::set<std::string> expected = {"bink.caf\xE9.bik", "bink.\xC5ngstr\xF6m.bik"};
    const std::set<std::string> found = listDirectory(folder);
#endif
    EXPECT_EQ(found, expected);
    // Each extraction overwrites output, so it holds the second entry's path here.
    EXPECT_EQ(readBytes(std::string(output)), data) << "the path handed back names the file";
}

// Windows' own spellings of a path: '\' between folders, a drive letter.
TEST(FilePaths, BackslashAndDrivePathsAreOpenedAndExtractedInto)
{
#ifndef _WIN32
    GTEST_SKIP() << "drive letters and '\\' as separator are Windows'";
#else
    ScratchDir dir;
    // Drops the four characters that stand before the drive letter in the native path; the
    // assertion below stops the test if the letter is not first afterwards.
    std::string native = std::filesystem::absolute(fsPath(dir.path()).native().substr(4)).u8string();
    ASSERT_EQ(native[1], ':') << native;
    // Leaves no '/' in the path, so that the calls below get backslashes only.
    for (char& c : native)
        c = c == '/' ? '\\' : c;
    const Bytes data = bytesOf("drive");
    ASSERT_TRUE(writeBytes(dir.file("data.h4r"), concat({Bytes(8, 0), data})));
    const FileHandle archive = openInput(native + "\\data.h4r");
    ASSERT_TRUE(archive);
    ArchiveDirectory directory;
    ASSERT_TRUE(directory.allocate(1));
    directory.selected[0] = 1;
    directory.offsets[0] = 8;
    directory.sizes[0] = static_cast<ui32>(data.size());
    directory.types[0] = 7;
    directory.compressions[0] = 1;
    std::strcpy(directory.names[0].data(), "bink.x.h4d");
    directory.nameLengths[0] = 10;
    ASSERT_TRUE(makeFolders((native + "\\out\\deeper").c_str()));
    char output[PathBufferSize] = "";
    // The prefix ends in a separator because the file name is put directly after it.
    ASSERT_TRUE(directory.extractEntry(archive.get(), 0, (native + "\\out\\deeper\\").c_str(), output));
    // Read back through ScratchDir's own spelling, which shows that both spellings lead to the
    // same folder.
    EXPECT_EQ(readBytes(dir.file("out/deeper/bink.x.bik")), data);
#endif
}
