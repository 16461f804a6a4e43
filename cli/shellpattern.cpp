// Shell patterns matched byte by byte.
#include "shellpattern.h"

namespace {

// Reads the set that starts after the '[' at set against byte. Returns the
// pattern after the closing ']' and whether byte is in the set (matched),
// or null when the set has no ']' (the '[' is then a byte of its own).
const char* readSet(const char* set, unsigned char byte, bool& matched)
{
    const bool negated = *set == '!' || *set == '^';
    if (negated)
        ++set;
    bool inSet = false;
    bool first = true;
    while (first || *set != ']') {
        first = false;
        if (*set == '\0')
            return nullptr;
        if (*set == '\\' && set[1] != '\0')
            ++set;
        const unsigned char low = static_cast<unsigned char>(*set++);
        unsigned char high = low;
        if (set[0] == '-' && set[1] != ']' && set[1] != '\0') {
            const char* end = set + 1;
            if (*end == '\\' && end[1] != '\0')
                ++end;
            high = static_cast<unsigned char>(*end);
            set = end + 1;
        }
        inSet = inSet || (byte >= low && byte <= high);
    }
    matched = inSet != negated;
    return set + 1;
}

} // namespace

// Backtracks only to the last '*' seen: a later '*' can take over anything
// an earlier one would have, so that is enough, and a match costs at most
// pattern length times name length steps.
bool matchesShellPattern(const char* pattern, const char* name)
{
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    for (;;) {
        if (*pattern == '*') {
            while (*pattern == '*')
                ++pattern;
            starPattern = pattern;
            starName = name;
            continue;
        }
        bool step = false;
        const char* next = pattern + 1;
        if (*name != '\0') {
            switch (*pattern) {
            case '\0':
                break;
            case '?':
                step = true;
                break;
            case '[': {
                bool inSet = false;
                const char* afterSet = readSet(pattern + 1, static_cast<unsigned char>(*name), inSet);
                step = afterSet ? inSet : *name == '[';
                if (afterSet)
                    next = afterSet;
                break;
            }
            case '\\':
                step = pattern[1] != '\0' && pattern[1] == *name;
                next = pattern + 2;
                break;
            default:
                step = *pattern == *name;
                break;
            }
        } else if (*pattern == '\0') {
            return true;
        }
        if (step) {
            pattern = next;
            ++name;
            continue;
        }
        if (!starPattern || *starName == '\0')
            return false;
        pattern = starPattern;
        name = ++starName;
    }
}
