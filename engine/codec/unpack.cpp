// The gzip unpacker: an EntryReader on a gzip range, drained into a sink.
#include "codec/unpack.h"

namespace qel {

UnpackResult unpackGzip(std::FILE* in, std::uint64_t inputBytes, const ByteSink& sink,
                        const BlockProgress& progress)
{
    if (!in || !sink)
        return UnpackResult();
    EntryReader reader;
    reader.openRange(in, inputBytes, RangePacking::Gzip, progress);
    return drainInto(reader, sink);
}

} // namespace qel
