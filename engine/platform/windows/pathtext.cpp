// On Windows the engine's paths are UTF-8: a Latin-1 name is spelt with
// the characters U+0000-U+00FF its bytes stand for.
#include "platform/pathtext.h"

#include "base/latin1.h"

namespace qel {

std::string pathTextOf(const char* text, std::size_t length)
{
    return utf8FromLatin1(text, length);
}

// A path text that is no UTF-8 names, through wideFromUtf8, the file of its
// bytes taken as Latin-1, and so does that Latin-1 name.
bool latin1TextOf(const std::string& pathText, std::string& latin1)
{
    unsigned unfit = 0;
    return latin1FromUtf8(pathText, latin1, unfit) != Latin1Reading::Unfit;
}

} // namespace qel
