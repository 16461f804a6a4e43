// Reading UTF-8 and converting it to Latin-1.
#include "base/latin1.h"

namespace qel {

// A lead byte says how many continuation bytes follow; each continuation
// byte adds six bits. The shortest form is the only valid one.
bool decodeUtf8(const std::string& text, std::vector<unsigned>& codes)
{
    // When decoding fails, codes keeps the code points read before the bad byte, so callers must
    // not use it after false.
    codes.clear();
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        unsigned code = lead;
        std::size_t more = 0;
        if (lead >= 0xF0 && lead <= 0xF4) {
            code = lead & 0x07;
            more = 3;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            code = lead & 0x0F;
            more = 2;
        } else if (lead >= 0xC2 && lead < 0xE0) {
            code = lead & 0x1F;
            more = 1;
        } else if (lead >= 0x80) {
            // Stray continuation bytes 80 to BF end up here, and so do C0, C1 and F5 to FF, which
            // start no valid sequence.
            return false;
        }
        for (std::size_t k = 1; k <= more; ++k) {
            if (i + k >= text.size())
                return false;
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        const unsigned least[] = {0, 0x80, 0x800, 0x10000};
        // The lead byte test alone lets some bad forms through: E0 80 AF decodes to 0x2F, below
        // the 0x800 that three bytes must reach, and F4 90 80 80 gives 0x110000.
        if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        codes.push_back(code);
        i += more + 1;
    }
    return true;
}

void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
        return;
    }
    int more = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    const unsigned char leadMarks[] = {0, 0xC0, 0xE0, 0xF0};
    // For U+00E9, more is 1: the lead is C0 | 3 = C3, and the loop then adds 80 | 29 = A9.
    out.push_back(static_cast<char>(leadMarks[more] | (code >> (6 * more))));
    // The test lowers more before the body uses it, so the last byte is shifted by 0.
    while (more-- > 0)
        out.push_back(static_cast<char>(0x80 | ((code >> (6 * more)) & 0x3F)));
}

Latin1Reading latin1FromUtf8(const std::string& text, std::string& latin1, unsigned& unfit)
{
    std::vector<unsigned> codes;
    if (!decodeUtf8(text, codes)) {
        latin1 = text;
        return Latin1Reading::AsGiven;
    }
    std::string out;
    for (const unsigned code : codes) {
        if (code > 0xFF) {
            unfit = code;
            return Latin1Reading::Unfit;
        }
        out.push_back(static_cast<char>(code));
    }
    // Filling latin1 only here leaves it untouched when a character is unfit.
    latin1 = std::move(out);
    return Latin1Reading::Converted;
}

} // namespace qel
