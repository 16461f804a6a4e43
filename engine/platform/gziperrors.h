// Why zlib's gzip writer failed. zlib leaves the reason of a failed write
// of its file where the C library puts it, so it is asked for right after
// the call that failed.
#pragma once

struct gzFile_s;

namespace qel {

// True when the gzip writer file (or, for a null file, the zlib code
// that gzclose returned) failed writing its file; systemError is then the
// system's reason, else 0. Anything else, such as memory, gives false.
bool gzipWriteFailed(gzFile_s* file, int code, int& systemError);

} // namespace qel
