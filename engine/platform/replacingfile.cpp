// A ReplacingFile's own functions and the part of its state that is the
// same on every system; the system's replacingfile.cpp does the rest.
#include "platform/replacingfile.h"

#include "platform/replacingstate.h"
#include "platform/streamio.h"

#include <cerrno>

namespace qel {

ReplacingFile::ReplacingFile() : state_(State::make()) {}

// The temporary file goes before the system's state does.
ReplacingFile::~ReplacingFile()
{
    state_->discard();
}

SystemResult ReplacingFile::open(const char* target, Durability durability)
{
    return state_->result(state_->open(target, durability));
}

SystemResult ReplacingFile::open(OutputFolder& folder, const char* name)
{
    return state_->result(state_->open(*folder.state_, name));
}

std::FILE* ReplacingFile::stream() const
{
    return state_->stream_.get();
}

SystemResult ReplacingFile::commit(ExistingTarget existing, const std::function<bool()>& lastCheck)
{
    return state_->result(state_->commit(existing, lastCheck));
}

void ReplacingFile::discard()
{
    state_->discard();
}

int ReplacingFile::error() const
{
    return state_->error_;
}

SystemResult ReplacingFile::State::result(bool done) const
{
    return done ? SystemResult() : SystemResult::failure(error_);
}

bool ReplacingFile::State::fail(int code)
{
    error_ = code;
    discard();
    return false;
}

void ReplacingFile::State::useStream(std::FILE* file)
{
    if (!buffer_)
        buffer_.reset(new char[StreamBufferSize]);
    setvbuf(file, buffer_.get(), _IOFBF, StreamBufferSize);
    stream_.reset(file);
}

bool ReplacingFile::State::flushForCommit()
{
    if (!stream_)
        return fail(EBADF);
    const SystemResult flushed = flushStream(stream_.get());
    if (!flushed)
        return fail(flushed.systemError());
    // the write that failed set its errno long ago; the stream kept only
    // the fact
    if (std::ferror(stream_.get()))
        return fail(EIO);
    return true;
}

} // namespace qel
