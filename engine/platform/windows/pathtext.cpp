// On Windows the engine's paths are UTF-8: a Latin-1 name is spelt with
// the characters U+0000-U+00FF its bytes stand for.
#include "platform/pathtext.h"

#include "platform/windows/widetext.h"

namespace qel {

std::string pathTextOf(const char* text, std::size_t length)
{
    return utf8FromLatin1(text, length);
}

bool latin1TextOf(const std::string& pathText, std::string& latin1)
{
    return latin1FromUtf8(pathText, latin1);
}

} // namespace qel
