// The gzip unpacker behind extraction and gunzipFile: it inflates gzip data
// read from a stream straight into a byte sink, without a temporary file.
// It pushes what an EntryReader pulls.
#pragma once

#include "content/entryreader.h"
#include "platform/fileio.h"

#include <cstdint>
#include <cstdio>

namespace qel {

// Reads inputBytes bytes from in (at its current position) and unpacks them
// the way zlib's gzip file reader does: several gzip members one after the
// other are all unpacked, bytes after a complete member that do not start
// another member are ignored, input that does not start with the gzip magic
// is passed through unchanged, and damaged or truncated data end the output
// keeping everything decoded before the damage (then ok stays true and
// clean false).
UnpackResult unpackGzip(std::FILE* in, std::uint64_t inputBytes, const ByteSink& sink,
                        const BlockProgress& progress = {});

} // namespace qel
