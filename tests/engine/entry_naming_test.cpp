// The names create and update give entries: a name handed in is read as
// Latin-1 (converted from UTF-8 where it is UTF-8), and one that extraction
// could not write back is refused with the rule it breaks.
#include "format/entrynaming.h"
#include "platform/filenamerules.h"

#include <gtest/gtest.h>

#include <string>

using namespace qel;

namespace {

// True when part occurs in text.
bool mentions(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST(EntryNaming, DataFileNamesAreLatin1AndExtractBack)
{
    const std::string stem250(250, 'x');
    struct Case {
        std::string file;
        std::string entry; // empty: refused
        std::string said;  // part of the refusal's sentence
    };
    const Case cases[] = {
        {"in/strings.caf\xC3\xA9.txt", "strings.caf\xE9.h4d", ""},
        // no UTF-8: taken as the Latin-1 it is, as extract writes it
        {"in/strings.caf\xE9.txt", "strings.caf\xE9.h4d", ""},
        {"in\xC3\xA9/a\xC3\xA9.txt", "a\xE9.h4d", ""},
        {"in/strings.\xE6\x97\xA5\xE6\x9C\xAC.txt", "", "\"\xE6\x97\xA5\" (U+65E5), which Latin-1"},
        {"in/strings.a\rb.txt", "", "its name holds a control byte (\\x0D)"},
        {"in/strings.a\tb.txt", "", "its name holds a control byte (\\x09)"},
        {"in/strings.a\nb.txt", "", "its name holds a control byte (\\x0A)"},
        {"in/strings.a|b.txt", "", "its name holds '|'"},
        // a '\' is part of a POSIX file name, and ends a folder's on Windows
        windowsFileNames ? Case{"in/a\\b.txt", "b.h4d", ""}
                         : Case{"in/a\\b.txt", "", "its name holds a path separator ('\\')"},
        {"in/x.H4D", "", "ends in .h4d"},
        // the longest: 254 bytes, 250 before the last '.'
        {"in/" + stem250 + ".txt", stem250 + ".h4d", ""},
        {"in/" + stem250 + ".eeee", "", "is 255 bytes in Latin-1, 250 of them before its last '.'; at most 254"},
        {"in/" + stem250 + "x.t", "", "251 of them before its last '.'; at most 254 are taken, 250 before"},
        {"in/" + stem250 + "x", "", "is 251 bytes in Latin-1, 251 of them"},
        // a character counts once, as the byte Latin-1 gives it: 255 bytes on disk
        {"in/" + std::string(249, 'x') + "\xC3\xA9.txt", std::string(249, 'x') + "\xE9.h4d", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        DataFileNames names;
        const NameFault fault = nameDataFile(c.file, names);
        if (c.entry.empty()) {
            EXPECT_NE(fault.kind, NameFault::Kind::None);
            EXPECT_TRUE(mentions(describeNameFault(fault), c.said)) << describeNameFault(fault);
        } else {
            EXPECT_EQ(fault.kind, NameFault::Kind::None) << describeNameFault(fault);
            EXPECT_EQ(names.entryName, c.entry);
        }
    }
}

TEST(EntryNaming, PointerNamesAndPathsAreLatin1AndExtractBack)
{
    struct Case {
        std::string name;
        std::string path;
        std::string entryName; // empty: refused
        std::string entryPath;
        std::string said;
    };
    const Case cases[] = {
        {"font.caf\xC3\xA9.fnt", "fonts/caf\xC3\xA9.fnt", "font.caf\xE9.h4d", "fonts/caf\xE9.h4d", ""},
        {"font.a", "odd|path.fnt", "font.h4d", "odd|path.h4d", ""},
        {"font\t.a", "fonts/a", "", "", "its name holds a control byte (\\x09)"},
        {"font.a", "fonts/\ra", "", "", "its path holds a control byte (\\x0D)"},
        {"font.a", "fonts/\n", "", "", "its path holds a control byte (\\x0A)"},
        {"font.a", "\xE6\x97\xA5", "", "", "its path holds \"\xE6\x97\xA5\" (U+65E5)"},
        {"font|a", "fonts/a", "", "", "its name holds '|'"},
        // builds as a line, but extraction's line "a.h4d|ppp...h4d" is too long
        {"a", std::string(250, 'p'), "", "", "is 252 characters in Latin-1, 260 once .h4d"},
        {"a", std::string(244, 'p'), "a.h4d", std::string(244, 'p') + ".h4d", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + "=" + c.path.substr(0, 20));
        PointerNames names;
        const NameFault fault = namePointer(c.name, c.path, names);
        if (c.entryName.empty()) {
            EXPECT_NE(fault.kind, NameFault::Kind::None);
            EXPECT_TRUE(mentions(describeNameFault(fault), c.said)) << describeNameFault(fault);
        } else {
            EXPECT_EQ(fault.kind, NameFault::Kind::None) << describeNameFault(fault);
            EXPECT_EQ(names.entryName, c.entryName);
            EXPECT_EQ(names.entryPath, c.entryPath);
        }
    }
}
