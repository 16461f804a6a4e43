#include "paths.h"

#include "ArchiveDirectory.h"

#include <QFile>

using namespace qel;

namespace {

// The engine's paths are the file system's bytes on POSIX and UTF-8 on
// Windows, where the 8-bit code page would lose every character it lacks.
QByteArray engineBytes(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

} // namespace

QByteArray enginePath(const QString& path)
{
    QByteArray encoded = engineBytes(path);
    if (encoded.isEmpty() || static_cast<std::size_t>(encoded.size()) >= PathBufferSize)
        return QByteArray();
    return encoded;
}

QByteArray directoryPrefix(const QString& directory)
{
    QByteArray encoded = engineBytes(directory);
    if (encoded.isEmpty())
        return QByteArray();
    while (encoded.size() > 1 && isSeparator(encoded.back()))
        encoded.chop(1);
    if (!isSeparator(encoded.back()))
        encoded.append('/');
    if (static_cast<std::size_t>(encoded.size()) >= PathBufferSize)
        return QByteArray();
    return encoded;
}

QString pathFromEngine(const char* path)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(path);
#else
    return QFile::decodeName(path);
#endif
}
