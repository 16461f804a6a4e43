// An argument quoted for a Windows command line, so that the program's
// CommandLineToArgvW (and the C library's parser) hands it back as it is:
// the tests start qel-cli.exe, and the console-event helper its child,
// through CreateProcessW, which takes one line.
#pragma once

#include <cstddef>
#include <string>

// Backslashes are doubled only before a '"' or the closing quote; an
// argument without blanks or quotes goes as it is.
inline std::wstring quotedForCommandLine(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}
