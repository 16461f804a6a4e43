// The UTF-8 codec: well-formed texts of every sequence length, the one rule
// for texts that are no UTF-8 (Latin-1 as a whole), UTF-16 both ways with
// lone surrogates, Latin-1 names from UTF-8, and on Windows the wide
// conversions the system calls use.
#include "base/latin1.h"
#include "base/utf8.h"

#ifdef _WIN32
#include "platform/windows/widetext.h"
#endif

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qel;

namespace {

struct Utf8Case {
    const char* what;
    std::string text;
    bool utf8;
    std::u16string utf16; // by the rule
    Latin1Reading reading;
    std::string latin1; // Converted and AsGiven
};

// Each invalid text also holds a well-formed "\xC3\xA9" (é), which the rule
// takes as Latin-1 with the rest: "\xC3" and "\xA9" stay two characters.
const std::vector<Utf8Case>& utf8Cases()
{
    static const std::vector<Utf8Case> cases = {
        {"empty", "", true, u"", Latin1Reading::Converted, ""},
        {"ASCII", "data.h4r", true, u"data.h4r", Latin1Reading::Converted, "data.h4r"},
        {"Latin-1 in two bytes", "caf\xC3\xA9", true, u"caf\u00E9", Latin1Reading::Converted, "caf\xE9"},
        {"U+00FF and U+0080", "\xC3\xBF\xC2\x80", true, u"\u00FF\u0080", Latin1Reading::Converted, "\xFF\x80"},
        {"three bytes", "\xE2\x82\xAC", true, u"\u20AC", Latin1Reading::Unfit, ""},
        {"U+FFFF", "\xEF\xBF\xBF", true, u"\uFFFF", Latin1Reading::Unfit, ""},
        {"four bytes: a surrogate pair", "\xF0\x9F\x98\x80", true, u"\U0001F600", Latin1Reading::Unfit, ""},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", true, u"\U0010FFFF", Latin1Reading::Unfit, ""},
        {"a Latin-1 byte", "caf\xE9", false, u"caf\u00E9", Latin1Reading::AsGiven, "caf\xE9"},
        {"a stray continuation byte", "\xC3\xA9\x80", false, u"\u00C3\u00A9\u0080", Latin1Reading::AsGiven,
         "\xC3\xA9\x80"},
        {"overlong '/'", "\xC3\xA9\xC0\xAF", false, u"\u00C3\u00A9\u00C0\u00AF", Latin1Reading::AsGiven,
         "\xC3\xA9\xC0\xAF"},
        {"overlong in three bytes", "\xE0\x80\xAF", false, u"\u00E0\u0080\u00AF", Latin1Reading::AsGiven,
         "\xE0\x80\xAF"},
        {"overlong in four bytes", "\xF0\x8F\xBF\xBF", false, u"\u00F0\u008F\u00BF\u00BF", Latin1Reading::AsGiven,
         "\xF0\x8F\xBF\xBF"},
        {"truncated at the end", "\xC3\xA9\xE2\x82", false, u"\u00C3\u00A9\u00E2\u0082", Latin1Reading::AsGiven,
         "\xC3\xA9\xE2\x82"},
        {"truncated before ASCII", "\xE2\x82x", false, u"\u00E2\u0082x", Latin1Reading::AsGiven, "\xE2\x82x"},
        {"an encoded surrogate", "\xED\xA0\x80", false, u"\u00ED\u00A0\u0080", Latin1Reading::AsGiven,
         "\xED\xA0\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false, u"\u00F4\u0090\u0080\u0080", Latin1Reading::AsGiven,
         "\xF4\x90\x80\x80"},
        {"a byte no sequence starts with", "\xFF", false, u"\u00FF", Latin1Reading::AsGiven, "\xFF"},
    };
    return cases;
}

std::string utf8FromUtf16(const std::u16string& text)
{
    return qel::utf8FromUtf16(text.data(), text.size());
}

} // namespace

TEST(Utf8Codec, EveryTextReadsByTheOneRule)
{
    for (const Utf8Case& c : utf8Cases()) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(isUtf8(c.text), c.utf8);
        std::vector<unsigned> codes;
        EXPECT_EQ(decodeUtf8(c.text, codes), c.utf8);
        EXPECT_EQ(utf16FromUtf8(c.text), c.utf16);
        // back to UTF-8: the text itself, or its bytes as Latin-1 characters
        const std::string utf8 = utf8Of(c.text);
        EXPECT_EQ(utf8, c.utf8 ? c.text : utf8FromLatin1(c.text.data(), c.text.size()));
        EXPECT_EQ(utf8FromUtf16(c.utf16), utf8);
        EXPECT_TRUE(isUtf8(utf8));

        std::string latin1 = "untouched";
        unsigned unfit = 0;
        EXPECT_EQ(latin1FromUtf8(c.text, latin1, unfit), c.reading);
        if (c.reading == Latin1Reading::Unfit)
            EXPECT_GT(unfit, 0xFFu);
        else
            EXPECT_EQ(latin1, c.latin1);
    }
}

// Every Latin-1 byte as UTF-8 and back is itself.
TEST(Utf8Codec, EveryLatin1ByteRoundTrips)
{
    std::string all;
    for (int byte = 1; byte < 256; ++byte)
        all.push_back(static_cast<char>(byte));
    const std::string utf8 = utf8FromLatin1(all.data(), all.size());
    ASSERT_TRUE(isUtf8(utf8));
    std::string back;
    unsigned unfit = 0;
    ASSERT_EQ(latin1FromUtf8(utf8, back, unfit), Latin1Reading::Converted);
    EXPECT_EQ(back, all);
}

// UTF-8 cannot carry a surrogate without its partner: U+FFFD stands in.
TEST(Utf8Codec, LoneSurrogatesInUtf16BecomeTheReplacementCharacter)
{
    struct Case {
        const char* what;
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {"a pair", u"a\U0001F600b", "a\xF0\x9F\x98\x80" "b"},
        {"a high one at the end", std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},
        {"a high one before a letter", std::u16string(1, char16_t(0xD83D)) + u"b", "\xEF\xBF\xBD" "b"},
        {"a low one alone", std::u16string(1, char16_t(0xDE00)), "\xEF\xBF\xBD"},
        {"low before high", std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(utf8FromUtf16(c.utf16), c.utf8);
    }
}

#ifdef _WIN32
// The wide API's texts are the codec's UTF-16, in both directions.
TEST(Utf8Codec, WideTextsOfTheSystemFollowTheCodec)
{
    for (const Utf8Case& c : utf8Cases()) {
        SCOPED_TRACE(c.what);
        const std::wstring wide = wideFromUtf8(c.text);
        EXPECT_EQ(std::u16string(wide.begin(), wide.end()), c.utf16);
        EXPECT_EQ(utf8FromWide(wide), utf8Of(c.text));
    }
    const std::wstring lone{L'a', wchar_t(0xD83D)};
    EXPECT_EQ(utf8FromWide(lone), "a\xEF\xBF\xBD");
}
#endif
