// The gzip unpacker behind extraction and gunzipFile: it inflates gzip data
// read from a stream straight into a byte sink, without a temporary file.
#pragma once

#include "fileio.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>

// Receives unpacked bytes in order; returning false stops the unpacking as
// a failure (a write that failed).
using ByteSink = std::function<bool(const unsigned char* data, std::size_t length)>;

struct UnpackResult {
    // False when the input could not be read (a read error, or fewer than
    // inputBytes bytes), the sink failed, memory could not be had, or
    // progress asked to stop.
    bool ok = false;
    // Unpacked bytes handed to the sink.
    std::uint64_t bytes = 0;
    // True when the input was exactly one or more complete gzip members,
    // each with a right CRC-32 and length trailer, and nothing else.
    bool clean = false;
    // True when the input started with the gzip magic (else it was copied).
    bool gzip = false;
};

// Reads inputBytes bytes from in (at its current position) and unpacks them
// the way zlib's gzip file reader does: several gzip members one after the
// other are all unpacked, bytes after a complete member that do not start
// another member are ignored, input that does not start with the gzip magic
// is passed through unchanged, and damaged or truncated data end the output
// keeping everything decoded before the damage (then ok stays true and
// clean false).
UnpackResult unpackGzip(std::FILE* in, std::uint64_t inputBytes, const ByteSink& sink,
                        const BlockProgress& progress = {});
