// Opening an input file in a test that needs only the stream, not why an
// open failed.
#pragma once

#include "platform/fileio.h"

#include <string>

inline qel::FileHandle openInput(const std::string& path)
{
    qel::FileHandle file;
    static_cast<void>(qel::openInputFile(path.c_str(), file));
    return file;
}
