// How outputs take their target's place on every system: an existing file
// is replaced whole, also while others read it; a holder that forbids it
// fails the commit with the system's reason after brief retries; long paths
// work; a replacement that is abandoned, refused or killed leaves no
// temporary file behind. The tests that need POSIX alone are in
// fileio_test.cpp.
#include "Bytes.h"
#include "InputFile.h"
#include "ScratchDir.h"
#include "platform/fileio.h"
#include "platform/replacingfile.h"
#include "platform/systemerrors.h"
#include "platform/workingfiles.h"
#include "platform/writtenfiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include "platform/windows/widetext.h"
#include "platform/windows/windowserrors.h"

#include <windows.h>
#endif

using namespace qel;

namespace {

// The ways a file is opened to replace its target: by path, unsynced or
// synced, or by name in an output folder, as extraction opens its files.
enum class Opening { Path, SyncedPath, InFolder };
const Opening everyOpening[] = {Opening::Path, Opening::SyncedPath, Opening::InFolder};

const char* describe(Opening how)
{
    return how == Opening::Path ? "by path" : how == Opening::SyncedPath ? "by path, synced" : "in a folder";
}

bool openBy(Opening how, ReplacingFile& file, OutputFolder& folder, const std::string& target)
{
    if (how != Opening::InFolder)
        return static_cast<bool>(
            file.open(target.c_str(), how == Opening::SyncedPath ? Durability::Synced : Durability::Unsynced));
    const char* name = nullptr;
    return folder.openFor(target.c_str(), name) && file.open(folder, name);
}

// Writes text through a ReplacingFile opened as how and commits it.
bool replaceWith(Opening how, const std::string& target, const std::string& text,
                 ExistingTarget existing = ExistingTarget::Replace, int* error = nullptr)
{
    OutputFolder folder;
    ReplacingFile file;
    const bool committed = openBy(how, file, folder, target) && std::fputs(text.c_str(), file.stream()) >= 0 &&
                           file.commit(existing);
    if (error)
        *error = file.error();
    return committed;
}

// The file at path read through the engine's own input, which takes any
// path the system does; "<none>" when it cannot be opened.
std::string contentOf(const std::string& path)
{
    FileHandle in = openInput(path);
    if (!in)
        return "<none>";
    std::string text;
    char block[256];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, in.get())) > 0)
        text.append(block, got);
    return text;
}

// The names in folder as the engine lists them.
std::set<std::string> namesIn(const std::string& folder)
{
    std::vector<FolderItem> items;
    std::set<std::string> names;
    if (listFolder(folder.c_str(), items)) {
        for (const FolderItem& item : items)
            names.insert(item.name);
    }
    return names;
}

#ifdef _WIN32
// Another program's handle on path: sharing reading, and deleting only
// when letDelete.
HANDLE holdOpen(const std::string& path, bool letDelete)
{
    std::wstring wide;
    static_cast<void>(systemPath(path.c_str(), wide));
    return CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | (letDelete ? FILE_SHARE_DELETE : 0), nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// What a handle reads from its file's start.
std::string readThrough(HANDLE handle)
{
    char buffer[64];
    DWORD got = 0;
    SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    return ReadFile(handle, buffer, sizeof buffer, &got, nullptr) ? std::string(buffer, got) : "<unreadable>";
}

// The environment variable that makes a run of this program the killed
// writer, and names the folder it writes in.
const wchar_t KilledWriterFolder[] = L"QEL_KILLED_WRITER_FOLDER";

// Runs this program again with only test in it and the killed writer's
// folder set; the child's exit code, or -1 when it could not be run.
long runChildTest(const char* test, const std::string& folder)
{
    wchar_t self[4096];
    const DWORD length = GetModuleFileNameW(nullptr, self, sizeof self / sizeof self[0]);
    if (length == 0 || length >= sizeof self / sizeof self[0])
        return -1;
    std::wstring command = L"\"" + std::wstring(self, length) + L"\" --gtest_filter=" + wideFromUtf8(test);
    SetEnvironmentVariableW(KilledWriterFolder, wideFromUtf8(folder).c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    const bool started =
        CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    SetEnvironmentVariableW(KilledWriterFolder, nullptr);
    if (!started)
        return -1;
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return static_cast<long>(code);
}
#endif

} // namespace

// An existing file is replaced whole, and the stream's file key is the one
// the target has afterwards (what extraction records of its files).
TEST(ReplacingFile, ReplacesAnExistingFileAndKeepsTheStreamsKey)
{
    for (const Opening how : everyOpening) {
        SCOPED_TRACE(describe(how));
        ScratchDir dir;
        const std::string target = dir.file("target");
        ASSERT_TRUE(writeText(target, "old contents, longer than the new"));
        OutputFolder folder;
        ReplacingFile file;
        ASSERT_TRUE(openBy(how, file, folder, target));
        ASSERT_GE(std::fputs("new", file.stream()), 0);
        FileKey written;
        const SystemResult known = fileKeyOfStream(file.stream(), written);
        ASSERT_TRUE(known) << known.systemError();
        ASSERT_TRUE(file.commit()) << file.error();
        EXPECT_EQ(file.error(), 0);
        EXPECT_EQ(contentOf(target), "new");
        FileKey named;
        ASSERT_TRUE(fileKeyOf(target.c_str(), false, named));
        EXPECT_TRUE(named == written);
        EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"target"});
    }
}

// A reader that lets the file be deleted (as every POSIX reader does, and
// as the engine opens its inputs) does not stop the replacement, and keeps
// reading the old file.
TEST(ReplacingFile, ReplacesATargetOthersReadWhenTheyLetItBeDeleted)
{
    for (const Opening how : everyOpening) {
        SCOPED_TRACE(describe(how));
        ScratchDir dir;
        const std::string target = dir.file("target");
        ASSERT_TRUE(writeText(target, "old"));
#ifdef _WIN32
        const HANDLE holder = holdOpen(target, true);
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
#else
        FileHandle holder = openInput(target);
        ASSERT_TRUE(holder);
#endif
        int error = 0;
        EXPECT_TRUE(replaceWith(how, target, "new", ExistingTarget::Replace, &error)) << error;
#ifdef _WIN32
        EXPECT_EQ(readThrough(holder), "old");
        CloseHandle(holder);
#else
        char old[8] = "";
        EXPECT_EQ(std::fread(old, 1, sizeof old - 1, holder.get()), 3u);
        EXPECT_STREQ(old, "old");
        holder.reset();
#endif
        EXPECT_EQ(contentOf(target), "new");
        EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"target"});
    }
}

// A program that holds the target without letting it be deleted (an
// editor, a virus scanner) makes the replacement wait briefly: one that
// lets go meanwhile sees it done, one that stays makes the commit fail
// with the system's reason, the old file whole and no temporary left.
// POSIX has no such holders.
TEST(ReplacingFile, ATargetHeldWithoutLettingItBeDeletedIsWaitedForBriefly)
{
#ifndef _WIN32
    GTEST_SKIP() << "only Windows lets a reader forbid that a file is replaced";
#else
    // a holder stays for 1.3 seconds of retries: once per way of naming
    for (const Opening how : {Opening::Path, Opening::InFolder}) {
        for (const bool letsGo : {false, true}) {
            SCOPED_TRACE(describe(how));
            SCOPED_TRACE(letsGo ? "lets go" : "holds on");
            ScratchDir dir;
            const std::string target = dir.file("target");
            ASSERT_TRUE(writeText(target, "old"));
            HANDLE holder = holdOpen(target, false);
            ASSERT_NE(holder, INVALID_HANDLE_VALUE);
            std::thread lettingGo;
            OutputFolder folder;
            ReplacingFile file;
            ASSERT_TRUE(openBy(how, file, folder, target));
            ASSERT_GE(std::fputs("new", file.stream()), 0);
            // the holder lets go a little after the first try, well within
            // the retries' second
            const SystemResult committed = file.commit(ExistingTarget::Replace, [&] {
                if (letsGo) {
                    lettingGo = std::thread([&holder] {
                        Sleep(30);
                        CloseHandle(holder);
                        holder = INVALID_HANDLE_VALUE;
                    });
                }
                return true;
            });
            if (lettingGo.joinable())
                lettingGo.join();
            if (holder != INVALID_HANDLE_VALUE)
                CloseHandle(holder);
            EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"target"});
            if (letsGo) {
                EXPECT_TRUE(committed) << file.error();
                EXPECT_EQ(contentOf(target), "new");
                continue;
            }
            EXPECT_FALSE(committed);
            EXPECT_EQ(file.error(), windowsErrorBase + ERROR_SHARING_VIOLATION);
            EXPECT_FALSE(systemErrorText(file.error()).empty());
            EXPECT_EQ(contentOf(target), "old");
        }
    }
#endif
}

// A target path of 240-255 bytes deep in folders: the temporary file's
// full path beside it passes the 259 characters older Windows calls take.
TEST(ReplacingFile, WorksBesideATargetWithAPathNearItsLimit)
{
    ScratchDir dir;
    std::string folder = dir.path();
    const std::string part(40, 'd');
    while (folder.size() + 1 + part.size() + 1 + 12 < PathBufferSize - 8)
        folder += "/" + part;
    const SystemResult made = makeFolders(folder.c_str());
    ASSERT_TRUE(made) << made.systemError();
    const std::string target = folder + "/" + std::string(PathBufferSize - 1 - folder.size() - 1, 't');
    ASSERT_GE(target.size(), 240u);
    ASSERT_LE(target.size(), 255u);
    for (const Opening how : everyOpening) {
        SCOPED_TRACE(describe(how));
        for (const char* text : {"first", "second"}) {
            int error = 0;
            ASSERT_TRUE(replaceWith(how, target, text, ExistingTarget::Replace, &error)) << error;
            EXPECT_EQ(contentOf(target), text);
        }
        EXPECT_EQ(namesIn(folder), std::set<std::string>{target.substr(folder.size() + 1)});
    }
}

// Whatever ends a replacement short (destroyed uncommitted, discarded, a
// kept target, a last check's refusal) leaves the old file and nothing
// beside it.
TEST(ReplacingFile, AnAbandonedOrRefusedReplacementLeavesNothing)
{
    enum class End { Destroyed, Discarded, KeptTarget, CalledOff };
    for (const Opening how : everyOpening) {
        for (const End end : {End::Destroyed, End::Discarded, End::KeptTarget, End::CalledOff}) {
            SCOPED_TRACE(describe(how));
            SCOPED_TRACE(static_cast<int>(end));
            ScratchDir dir;
            const std::string target = dir.file("target");
            ASSERT_TRUE(writeText(target, "old"));
            {
                OutputFolder folder;
                ReplacingFile file;
                ASSERT_TRUE(openBy(how, file, folder, target));
                ASSERT_GE(std::fputs("half written", file.stream()), 0);
                ASSERT_EQ(std::fflush(file.stream()), 0);
                if (end == End::Discarded)
                    file.discard();
                if (end == End::KeptTarget) {
                    EXPECT_FALSE(file.commit(ExistingTarget::Keep));
                    EXPECT_EQ(file.error(), EEXIST);
                }
                if (end == End::CalledOff) {
                    EXPECT_FALSE(file.commit(ExistingTarget::Replace, [] { return false; }));
                    EXPECT_EQ(file.error(), ECANCELED);
                }
                if (end != End::Destroyed) {
                    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"target"});
                }
            }
            EXPECT_EQ(contentOf(target), "old");
            EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"target"});
        }
    }
}

// A keeping commit never replaces: a file there at the open, one that
// came while the new file was written, or one that came after the last
// look, right before the rename, stays as it is; a free name is taken.
TEST(ReplacingFile, AKeepingCommitRefusesAnExistingTarget)
{
    enum class There { Nothing, AtOpen, Meanwhile, AtLastCheck };
    for (const Opening how : everyOpening) {
        for (const There there : {There::Nothing, There::AtOpen, There::Meanwhile, There::AtLastCheck}) {
            SCOPED_TRACE(describe(how));
            SCOPED_TRACE(static_cast<int>(there));
            ScratchDir dir;
            const std::string target = dir.file("target");
            if (there == There::AtOpen) {
                ASSERT_TRUE(writeText(target, "user's"));
            }
            OutputFolder folder;
            ReplacingFile file;
            ASSERT_TRUE(openBy(how, file, folder, target));
            ASSERT_GE(std::fputs("new", file.stream()), 0);
            if (there == There::Meanwhile) {
                ASSERT_TRUE(writeText(target, "user's"));
            }
            const SystemResult committed = file.commit(ExistingTarget::Keep, [&] {
                return there != There::AtLastCheck || writeText(target, "user's");
            });
            EXPECT_EQ(static_cast<bool>(committed), there == There::Nothing);
            EXPECT_EQ(committed.systemError(), there == There::Nothing ? 0 : EEXIST);
            EXPECT_EQ(contentOf(target), there == There::Nothing ? "new" : "user's");
            EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"target"});
        }
    }
}

// The working files of a rewrite are gone once it is done with them, and
// nothing else beside the archive is touched.
TEST(WorkingFiles, LeaveNothingBesideTheArchive)
{
    ScratchDir dir;
    ASSERT_TRUE(writeText(dir.file("archive.h4r"), "archive"));
    {
        WorkingFiles files(dir.file("archive.h4r"));
        WorkingFile* first = nullptr;
        WorkingFile* second = nullptr;
        const SystemResult tookFirst = files.take(first);
        const SystemResult tookSecond = files.take(second);
        ASSERT_TRUE(tookFirst && tookSecond) << tookFirst.systemError() << " " << tookSecond.systemError();
        ASSERT_TRUE(first && second);
        ASSERT_NE(first, second);
        const Bytes data = patternBytes(100000, 7);
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), first->stream.get()), data.size());
        ASSERT_EQ(std::fseek(first->stream.get(), 0, SEEK_SET), 0);
        Bytes back(data.size());
        ASSERT_EQ(std::fread(back.data(), 1, back.size(), first->stream.get()), back.size());
        EXPECT_EQ(back, data);
        files.giveBack(first);
        WorkingFile* again = nullptr;
        EXPECT_TRUE(files.take(again));
        EXPECT_EQ(again, first);
    }
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"archive.h4r"});
}

// The writer run as a child of the next test: it opens a replacement of a
// file, a new file and a working file, writes them and is killed.
TEST(KilledWriter, WritesAndIsKilled)
{
#ifndef _WIN32
    GTEST_SKIP() << "the POSIX writer is forked and killed in fileio_test.cpp";
#else
    const char* folder = std::getenv("QEL_KILLED_WRITER_FOLDER");
    if (!folder)
        GTEST_SKIP() << "run only as the child of ReplacingFile.AKilledProcessLeavesNoTemporaryOrWorkingFile";
    const std::string prefix = std::string(folder) + "/";
    ReplacingFile replacing;
    ReplacingFile fresh;
    OutputFolder outputFolder;
    ReplacingFile freshInFolder;
    WorkingFiles working(prefix + "old");
    WorkingFile* workingFile = nullptr;
    static_cast<void>(working.take(workingFile));
    ASSERT_TRUE(replacing.open((prefix + "old").c_str(), Durability::Synced));
    ASSERT_TRUE(fresh.open((prefix + "new").c_str()));
    ASSERT_TRUE(openBy(Opening::InFolder, freshInFolder, outputFolder, prefix + "extracted"));
    ASSERT_TRUE(workingFile);
    const Bytes block(1 << 20, 'x');
    for (std::FILE* stream : {replacing.stream(), fresh.stream(), freshInFolder.stream(), workingFile->stream.get()}) {
        ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), stream), block.size());
        ASSERT_EQ(std::fflush(stream), 0);
    }
    ASSERT_EQ(namesIn(folder).size(), 5u);
    TerminateProcess(GetCurrentProcess(), 9);
#endif
}

// A process killed while it writes leaves the old file and no other name:
// the system deletes its temporary and working files with its handles.
TEST(ReplacingFile, AKilledProcessLeavesNoTemporaryOrWorkingFile)
{
#ifndef _WIN32
    GTEST_SKIP() << "the POSIX writer is forked and killed in fileio_test.cpp";
#else
    ScratchDir dir;
    ASSERT_TRUE(writeText(dir.file("old"), "old"));
    EXPECT_EQ(runChildTest("KilledWriter.WritesAndIsKilled", dir.path()), 9);
    EXPECT_EQ(listDirectory(dir.path()), std::set<std::string>{"old"});
    EXPECT_EQ(contentOf(dir.file("old")), "old");
#endif
}
