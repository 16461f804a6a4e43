// The file answers that are the same on every system, built on the calls
// of the system's own fileio.cpp.
#include "platform/fileio.h"

namespace qel {

bool streamSize(std::FILE* file, std::uint64_t& size, int& systemError)
{
    FileIdentity identity;
    if (!identityOf(file, identity, systemError))
        return false;
    size = identity.size;
    return true;
}

} // namespace qel
