// The file answers that are the same on every system, built on the calls
// of the system's own fileio.cpp.
#include "platform/fileio.h"

namespace qel {

SystemResult streamSize(std::FILE* file, std::uint64_t& size)
{
    FileIdentity identity;
    const SystemResult known = identityOf(file, identity);
    if (known)
        size = identity.size;
    return known;
}

} // namespace qel
