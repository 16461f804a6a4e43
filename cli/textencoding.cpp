// Arguments, paths and entry names as UTF-8 texts for a terminal or JSON.
#include "textencoding.h"

#include "system.h"

#include "base/latin1.h"
#include "base/utf8.h"

#include <cstdio>

using namespace qel;

std::string argumentText(const std::string& argument)
{
    return utf8Of(argument);
}

std::string latin1Argument(const std::string& argument)
{
    std::string latin1;
    unsigned unfit = 0;
    return latin1FromUtf8(argument, latin1, unfit) == Latin1Reading::Unfit ? argument : latin1;
}

std::string shownPath(const std::string& path)
{
    std::string out;
    for (const char c : withSystemSeparators(path)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass unchanged, which keeps multi-byte UTF-8 characters whole; a
        // newline becomes \x0A.
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string quotedArgument(const std::string& argument)
{
    // The conversion comes first because shownPath copies high bytes as they are and would leave a
    // Latin-1 argument in Latin-1.
    return "\"" + shownPath(argumentText(argument)) + "\"";
}

std::string jsonArgument(const std::string& argument)
{
    std::string out = "\"";
    for (char c : argumentText(argument)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            // The escape takes six characters and the terminator, so eight bytes are enough.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

std::string displayText(const char* latin1)
{
    std::string out;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(latin1); *c; ++c) {
        // Here each byte is one character, so 0x80 to 0x9F are control codes too and are escaped.
        // 0xE9 is encoded as the two bytes C3 A9.
        if (*c < 0x20 || (*c >= 0x7F && *c < 0xA0)) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", *c);
            out += escaped;
        } else {
            appendUtf8(out, *c);
        }
    }
    return out;
}

std::string jsonString(const char* latin1)
{
    std::string out = "\"";
    // Reading through unsigned char keeps bytes from 0x80 up positive; as negative values they
    // would pass the test for control bytes below 0x20.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(latin1); *c; ++c) {
        if (*c == '"' || *c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(*c));
        } else if (*c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", *c);
            out += escaped;
        } else {
            appendUtf8(out, *c);
        }
    }
    out.push_back('"');
    return out;
}

std::string quotedName(const char* latin1)
{
    return "\"" + displayText(latin1) + "\"";
}
