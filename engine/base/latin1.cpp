// Converting UTF-8 to Latin-1.
#include "base/latin1.h"

#include <vector>

namespace qel {

Latin1Reading latin1FromUtf8(const std::string& text, std::string& latin1, unsigned& unfit)
{
    std::vector<unsigned> codes;
    if (!decodeUtf8(text, codes)) {
        latin1 = text;
        return Latin1Reading::AsGiven;
    }
    std::string out;
    for (const unsigned code : codes) {
        // Returns with latin1 untouched, since the bytes gather in out first.
        if (code > 0xFF) {
            unfit = code;
            return Latin1Reading::Unfit;
        }
        // Latin-1 bytes equal the first 256 code points, so U+00E9 becomes the byte 0xE9.
        out.push_back(static_cast<char>(code));
    }
    latin1 = std::move(out);
    return Latin1Reading::Converted;
}

} // namespace qel
