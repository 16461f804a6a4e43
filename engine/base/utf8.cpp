// The UTF-8 and UTF-16 codec.
#include "base/utf8.h"

namespace qel {

namespace {

constexpr unsigned Replacement = 0xFFFD;

// Shared by both directions: sequenceAt refuses a surrogate encoded as UTF-8, and utf8FromUtf16
// replaces one left without its partner.
bool isSurrogate(unsigned code)
{
    return code >= 0xD800 && code <= 0xDFFF;
}

// The code point of the well-formed sequence that starts text[at] in code,
// and its length in bytes; 0 when none starts there. A lead byte says how
// many continuation bytes follow, each adding six bits; only the shortest
// form is valid.
std::size_t sequenceAt(const std::string& text, std::size_t at, unsigned& code)
{
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 1;
    unsigned least = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        // Continuation bytes cannot lead, 0xC0 and 0xC1 could only start overlong forms, and leads
        // from 0xF5 up would pass U+10FFFF.
        return 0;
    }
    // Must come before the loop, which reads text[at + k] unchecked; at lies inside text, so the
    // subtraction cannot wrap.
    if (text.size() - at < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = static_cast<unsigned char>(text[at + k]);
        if ((next & 0xC0) != 0x80)
            return 0;
        // For E2 82 AC, code goes from 0x2 to 0x82 to 0x20AC.
        code = code << 6 | (next & 0x3F);
    }
    // The lead alone does not settle these: E0 80 80 gives 0, below least, and F4 90 80 80 gives
    // 0x110000.
    if (code < least || code > 0x10FFFF || isSurrogate(code))
        return 0;
    return length;
}

void appendUtf16(std::u16string& out, unsigned code)
{
    if (code < 0x10000) {
        out.push_back(static_cast<char16_t>(code));
        return;
    }
    // The remaining 20 bits split into two halves of ten: U+1F600 leaves 0xF600, which gives D83D
    // and DE00.
    code -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
}

} // namespace

bool decodeUtf8(const std::string& text, std::vector<unsigned>& codes)
{
    codes.clear();
    for (std::size_t at = 0; at < text.size();) {
        unsigned code = 0;
        const std::size_t length = sequenceAt(text, at, code);
        if (length == 0)
            return false;
        codes.push_back(code);
        at += length;
    }
    return true;
}

bool isUtf8(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        unsigned code = 0;
        const std::size_t length = sequenceAt(text, at, code);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

void appendUtf8(std::string& out, unsigned code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
        return;
    }
    // The number of continuation bytes, which also indexes leadMarks: U+20AC takes 2 and becomes
    // E2 82 AC.
    int more = code < 0x800 ? 1 : code < 0x10000 ? 2 : 3;
    const unsigned char leadMarks[] = {0, 0xC0, 0xE0, 0xF0};
    out.push_back(static_cast<char>(leadMarks[more] | (code >> (6 * more))));
    // The test sees more before the decrement and the body after it, so the last byte takes the
    // lowest six bits.
    while (more-- > 0)
        out.push_back(static_cast<char>(0x80 | ((code >> (6 * more)) & 0x3F)));
}

std::string utf8FromLatin1(const char* text, std::size_t length)
{
    std::string utf8;
    utf8.reserve(length);
    // The cast to unsigned char keeps bytes from 0x80 up from turning negative where char is
    // signed.
    for (std::size_t i = 0; i < length; ++i)
        appendUtf8(utf8, static_cast<unsigned char>(text[i]));
    return utf8;
}

std::string utf8Of(const std::string& text)
{
    return isUtf8(text) ? text : utf8FromLatin1(text.data(), text.size());
}

std::u16string utf16FromUtf8(const std::string& text)
{
    std::u16string utf16;
    // Enough for either path: a sequence of four bytes makes two units, shorter ones and Latin-1
    // bytes one each.
    utf16.reserve(text.size());
    if (!isUtf8(text)) {
        for (const char c : text)
            utf16.push_back(static_cast<unsigned char>(c));
        return utf16;
    }
    for (std::size_t at = 0; at < text.size();) {
        unsigned code = 0;
        // The isUtf8 check above guarantees a length above 0 here; a 0 would keep the loop from
        // ending.
        at += sequenceAt(text, at, code);
        appendUtf16(utf16, code);
    }
    return utf16;
}

std::string utf8FromUtf16(const char16_t* text, std::size_t length)
{
    std::string utf8;
    utf8.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned unit = text[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600.
            appendUtf8(utf8, 0x10000 + ((unit - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else {
            // Only this one unit is used up, so whatever follows an unpaired high surrogate is
            // still read on its own.
            appendUtf8(utf8, isSurrogate(unit) ? Replacement : unit);
        }
    }
    return utf8;
}

} // namespace qel
