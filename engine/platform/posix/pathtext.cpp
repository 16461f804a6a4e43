// POSIX paths are bytes: a Latin-1 name is its own path text.
#include "platform/pathtext.h"

namespace qel {

std::string pathTextOf(const char* text, std::size_t length)
{
    return std::string(text, length);
}

bool latin1TextOf(const std::string& pathText, std::string& latin1)
{
    latin1 = pathText;
    return true;
}

} // namespace qel
