#include "paths.h"

#include "ArchiveDirectory.h"

#include <QFile>

using namespace qel;

QByteArray enginePath(const QString& path)
{
    QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty() || static_cast<std::size_t>(encoded.size()) >= PathBufferSize)
        return QByteArray();
    return encoded;
}

QByteArray directoryPrefix(const QString& directory)
{
    QByteArray encoded = QFile::encodeName(directory);
    if (encoded.isEmpty())
        return QByteArray();
    while (encoded.size() > 1 && (encoded.endsWith('/') || encoded.endsWith('\\')))
        encoded.chop(1);
    if (!encoded.endsWith('/') && !encoded.endsWith('\\'))
        encoded.append('/');
    if (static_cast<std::size_t>(encoded.size()) >= PathBufferSize)
        return QByteArray();
    return encoded;
}
