// Opening an input file in a test that needs only the stream, not why an
// open failed.
#pragma once

#include "platform/fileio.h"

#include <string>

inline qel::FileHandle openInput(const std::string& path)
{
    qel::InputRefusal refusal = qel::InputRefusal::None;
    int systemError = 0;
    return qel::openInputFile(path.c_str(), refusal, systemError);
}
