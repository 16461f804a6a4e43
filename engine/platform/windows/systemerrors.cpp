// The system's reasons described: errno values, and Windows' own codes
// carried above windowsErrorBase.
#include "platform/systemerrors.h"

#include "platform/windows/widetext.h"
#include "platform/windows/windowserrors.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace qel {

namespace {

// Windows' sentence for one of its codes, without the line end it ends in.
std::string windowsErrorText(DWORD code)
{
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes Windows store a buffer's address here, hence the cast
    // below. On failure it stays null, which LocalFree accepts.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string sentence = length > 0 ? utf8FromWide(text, length) : std::string();
    LocalFree(text);
    while (!sentence.empty() && (sentence.back() == '\n' || sentence.back() == '\r' || sentence.back() == ' ' ||
                                 sentence.back() == '.'))
        sentence.pop_back();
    // Windows has no text for some codes; the number then still tells them apart.
    if (sentence.empty())
        sentence = "Windows error " + std::to_string(code);
    return sentence;
}

} // namespace

int readOnlyFileError()
{
    return windowsErrorBase + ERROR_FILE_READ_ONLY;
}

// A read-only file, and a file that another program holds, are told in
// words of qel's own: Windows' sentences for those codes speak of "the
// specified file" or "the process" and are not given by every version.
std::string systemErrorText(int systemError)
{
    if (systemError == readOnlyFileError())
        return "the file is read-only";
    // Windows' own sentence names the process but not who holds the file
    if (systemError == windowsErrorBase + ERROR_SHARING_VIOLATION ||
        systemError == windowsErrorBase + ERROR_LOCK_VIOLATION)
        return "another program (such as the game) has the file open and does not let it be changed";
    if (systemError >= windowsErrorBase)
        return windowsErrorText(static_cast<DWORD>(systemError - windowsErrorBase));
    return std::strerror(systemError);
}

} // namespace qel
