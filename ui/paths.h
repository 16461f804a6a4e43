// Turning paths chosen in dialogs into the engine's 8-bit path strings.
#pragma once

#include <QByteArray>
#include <QString>

// The path in the file system's own 8-bit encoding, or an empty array when
// it does not fit the engine's 255-character buffers.
QByteArray enginePath(const QString& path);
// A chosen directory as a directory prefix: the file system's encoding with
// exactly one trailing separator; empty when it does not fit.
QByteArray directoryPrefix(const QString& directory);
