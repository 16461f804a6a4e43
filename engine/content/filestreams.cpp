// Copying, gzip-packing and unpacking whole files and open streams.
#include "content/filestreams.h"

#include "codec/gzipencoder.h"
#include "codec/rangereader.h"
#include "format/paths.h"
#include "platform/streamio.h"
#include "platform/streams.h"
#include "platform/replacingfile.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace qel {

namespace {

// The result of a fresh file that could not be made or put in place:
// nothing, and the system's reason.
StreamResult failedOutput(SystemResult failed)
{
    StreamResult result;
    result.systemError = failed.systemError();
    return result;
}

} // namespace

bool fileSize64(const char* path, std::uint64_t& size)
{
    size = 0;
    if (!path)
        return false;
    FileHandle file;
    return openInputFile(path, file).kind() == InputRefusal::None && streamSize(file.get(), size);
}

ui32 fileSize(const char* path)
{
    std::uint64_t size = 0;
    if (!pathFits(path) || !fileSize64(path, size))
        return 0;
    return size > std::numeric_limits<ui32>::max() ? std::numeric_limits<ui32>::max()
                                                    : static_cast<ui32>(size);
}

namespace {

// Hands exactly size bytes of source, from its position, to sink through
// a RangeReader and makes sure no byte follows them. Failed when reading
// failed (with the system's reason), sink refused a block, progress asked
// to stop, or the source ended early or went on (then changed is set: it
// was written to meanwhile).
SystemResult passExactly(std::FILE* source, std::uint64_t size, const ByteSink& sink, const BlockProgress& progress,
                         bool& changed)
{
    RangeReader reader;
    reader.openRange(source, size, RangePacking::Raw, progress);
    const UnpackResult passed = drainInto(reader, sink);
    if (!passed.ok) {
        // ending early without a read error means the source shrank
        changed = std::feof(source) && !std::ferror(source);
        return SystemResult::failure(passed.systemError);
    }
    unsigned char after = 0;
    std::size_t more = 0;
    const SystemResult read = readFrom(source, &after, 1, more);
    if (more != 0) {
        changed = true;
        return SystemResult::failure(read.systemError());
    }
    return read;
}

} // namespace

// Copies in blocks into a fresh file that replaces target once complete. A
// source of 4 GiB or more is refused before anything is written.
StreamResult copyStreamChecked(std::FILE* source, std::uint64_t size, const char* target,
                               const BlockProgress& progress)
{
    if (!source || !target || size > std::numeric_limits<ui32>::max())
        return StreamResult();
    ReplacingFile out;
    if (const SystemResult opened = out.open(target); !opened)
        return failedOutput(opened);
    StreamResult result = copyStreamInto(source, size, out.stream(), progress);
    if (!result.ok)
        return result;
    if (const SystemResult committed = out.commit(); !committed)
        return failedOutput(committed);
    return result;
}

namespace {

// A sink's write failed: the result says so, with the system's reason.
void noteWriteFailure(StreamResult& result, int systemError)
{
    result.writeFailed = true;
    result.systemError = systemError;
}

// After passExactly failed: the reason of a failed read of source, unless
// the sink failed first.
void noteReadFailure(StreamResult& result, std::FILE* source, int systemError)
{
    if (!result.writeFailed && std::ferror(source))
        result.systemError = systemError;
}

} // namespace

StreamResult copyStreamInto(std::FILE* source, std::uint64_t size, std::FILE* out, const BlockProgress& progress)
{
    StreamResult result;
    if (!source || !out || size > std::numeric_limits<ui32>::max())
        return result;
    const ByteSink write = [out, &result](const unsigned char* data, std::size_t length) {
        const SystemResult written = writeTo(out, data, length);
        if (written)
            return true;
        noteWriteFailure(result, written.systemError());
        return false;
    };
    if (const SystemResult passed = passExactly(source, size, write, progress, result.changed); !passed) {
        noteReadFailure(result, source, passed.systemError());
        return result;
    }
    result.ok = true;
    result.bytes = size;
    return result;
}

namespace {

// Opens source for reading and measures it through that same stream, so
// what is packed afterwards is held against the size of the file opened.
bool openMeasured(const char* source, FileHandle& in, std::uint64_t& size)
{
    if (!pathFits(source))
        return false;
    return openInputFile(source, in).kind() == InputRefusal::None && streamSize(in.get(), size);
}

} // namespace

StreamResult copyFileChecked(const char* source, const char* target, const BlockProgress& progress)
{
    FileHandle in;
    std::uint64_t size = 0;
    if (!pathFits(target) || !openMeasured(source, in, size))
        return StreamResult();
    return copyStreamChecked(in.get(), size, target, progress);
}

ui32 copyFile(const char* source, const char* target)
{
    const StreamResult result = copyFileChecked(source, target);
    return result.ok ? static_cast<ui32>(result.bytes) : 0;
}

// Packs into a fresh file that replaces target once complete.
StreamResult gzipStreamChecked(std::FILE* source, std::uint64_t size, const char* target, ui32 leadingZeros,
                               const BlockProgress& progress)
{
    if (!source || !target)
        return StreamResult();
    ReplacingFile out;
    if (const SystemResult opened = out.open(target); !opened)
        return failedOutput(opened);
    StreamResult result = gzipStreamInto(source, size, out.stream(), leadingZeros, progress);
    if (!result.ok)
        return result;
    if (result.bytes > std::numeric_limits<ui32>::max())
        return StreamResult();
    if (const SystemResult committed = out.commit(); !committed)
        return failedOutput(committed);
    return result;
}

// Feeds leadingZeros zero bytes and then the source to the gzip encoder,
// one block at a time (progress hears of the source's blocks, counted
// after the zeros), and writes its member where out stands. The source is
// read no further than one byte past size: a source that shrank or grew is
// found without packing more of it.
StreamResult gzipStreamInto(std::FILE* source, std::uint64_t size, std::FILE* out, ui32 leadingZeros,
                            const BlockProgress& progress)
{
    StreamResult result;
    if (!source || !out)
        return result;
    std::uint64_t written = 0;
    const ByteSink write = [out, &result, &written](const unsigned char* data, std::size_t length) {
        const SystemResult wrote = writeTo(out, data, length);
        if (wrote) {
            written += length;
            return true;
        }
        noteWriteFailure(result, wrote.systemError());
        return false;
    };
    GzipEncoder encoder;
    if (!encoder.begin(write))
        return result;
    const ByteSink pack = [&encoder](const unsigned char* data, std::size_t length) {
        return encoder.write(data, length);
    };
    const BlockProgress afterZeros = [&progress, leadingZeros](std::uint64_t done) {
        return progress(leadingZeros + done);
    };
    const std::vector<unsigned char> zeros(BlockSize, 0);
    bool ok = true;
    for (ui32 left = leadingZeros; ok && left > 0;) {
        const std::size_t piece = left < BlockSize ? left : BlockSize;
        ok = pack(zeros.data(), piece);
        left -= static_cast<ui32>(piece);
    }
    const SystemResult passed =
        ok ? passExactly(source, size, pack, progress ? afterZeros : BlockProgress(), result.changed)
           : SystemResult::failure(0);
    if (!passed) {
        noteReadFailure(result, source, passed.systemError());
        return result;
    }
    if (!encoder.finish())
        return result;
    result.ok = true;
    result.bytes = written;
    return result;
}

StreamResult gzipFileChecked(const char* source, const char* target, ui32 leadingZeros,
                             const BlockProgress& progress)
{
    FileHandle in;
    std::uint64_t size = 0;
    if (!pathFits(target) || !openMeasured(source, in, size))
        return StreamResult();
    return gzipStreamChecked(in.get(), size, target, leadingZeros, progress);
}

ui32 gzipFile(const char* source, const char* target, ui32 leadingZeros)
{
    const StreamResult result = gzipFileChecked(source, target, leadingZeros);
    return result.ok ? static_cast<ui32>(result.bytes) : 0;
}

// Unpacks with the engine's gzip unpacker (see unpackGzip) into a fresh file
// that replaces target once complete. Damaged or truncated data end the
// output with everything decoded before the damage; a source that cannot be
// read in full or a failed write is a failure.
StreamResult gunzipFileChecked(const char* source, const char* target, ui32 bytesToDrop,
                               const BlockProgress& progress)
{
    StreamResult result;
    if (!pathFits(source) || !pathFits(target))
        return result;
    FileHandle in;
    result.systemError = openInputFile(source, in).systemError();
    if (!in)
        return result;
    std::uint64_t sourceSize = 0;
    const SystemResult measured = streamSize(in.get(), sourceSize);
    result.systemError = measured.systemError();
    if (!measured)
        return result;
    ReplacingFile out;
    if (!out.open(target))
        return result;
    std::FILE* stream = out.stream();
    std::uint64_t dropLeft = bytesToDrop;
    std::uint64_t written = 0;
    const ByteSink sink = [&](const unsigned char* data, std::size_t length) {
        if (dropLeft >= length) {
            dropLeft -= length;
            return true;
        }
        data += dropLeft;
        length -= static_cast<std::size_t>(dropLeft);
        dropLeft = 0;
        written += length;
        return std::fwrite(data, 1, length, stream) == length;
    };
    const UnpackResult unpacked = unpackGzip(in.get(), sourceSize, sink, progress);
    if (!unpacked.ok || !out.commit())
        return result;
    result.ok = true;
    result.bytes = written;
    return result;
}

ui32 gunzipFile(const char* source, const char* target, ui32 bytesToDrop)
{
    const StreamResult result = gunzipFileChecked(source, target, bytesToDrop);
    if (!result.ok || result.bytes > std::numeric_limits<ui32>::max())
        return 0;
    return static_cast<ui32>(result.bytes);
}

SystemResult RangeCopier::copy(std::FILE* from, std::uint64_t offset, std::uint64_t size, std::FILE* to,
                               const BlockProgress& progress)
{
    if (kernelCopies_) {
        const KindResult<RangeCopy> copied = copyFileRange(from, offset, size, to, progress);
        switch (copied.kind()) {
        case RangeCopy::Copied:
            return SystemResult();
        case RangeCopy::Failed:
            return SystemResult::failure(copied.systemError());
        case RangeCopy::Unsupported:
            kernelCopies_ = false;
            break;
        }
    }
    const SystemResult moved = seekStream(from, offset);
    return moved ? copyStreamBytes(from, size, to, progress) : moved;
}

} // namespace qel
