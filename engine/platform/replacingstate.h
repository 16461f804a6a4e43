// Inside the platform: what a ReplacingFile keeps and does, the system's
// part behind a portable one. replacingfile.cpp holds the class's own
// functions and the portable part; each system's replacingfile.cpp derives
// its state from this one and makes it.
#pragma once

#include "platform/fileio.h"
#include "platform/replacingfile.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>

namespace qel {

struct ReplacingFile::State {
    static constexpr std::size_t StreamBufferSize = 1 << 16;

    // The system's own state; defined in its replacingfile.cpp.
    static std::unique_ptr<State> make();

    virtual ~State() = default;
    virtual bool open(const char* target, Durability durability) = 0;
    virtual bool open(OutputFolder::State& folder, const char* name) = 0;
    virtual bool commit(ExistingTarget existing, const std::function<bool()>& lastCheck) = 0;
    // Closes the stream and removes the temporary file.
    virtual void discard() = 0;

    // Records why open() or commit() failed and removes the temporary file.
    bool fail(int code);
    // What open() or commit() hands back for the system's part's answer.
    SystemResult result(bool done) const;
    // Makes file, open on the temporary file, the stream written, with a
    // buffer of its own: that spares the stream the status call it would
    // make to size one on the first write.
    void useStream(std::FILE* file);
    // Hands all that the stream holds to the file before a commit; false
    // (through fail) when that or an earlier write failed, or no file is
    // open.
    bool flushForCommit();

    std::unique_ptr<char[]> buffer_; // outlives stream_, which writes through it
    FileHandle stream_;
    int error_ = 0;
};

} // namespace qel
