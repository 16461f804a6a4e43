// Turning paths chosen in dialogs into the engine's 8-bit path strings,
// and back.
#pragma once

#include <QByteArray>
#include <QString>

// The path in the engine's encoding (the file system's bytes on POSIX,
// UTF-8 on Windows), or an empty array when
// it does not fit the engine's 255-character buffers.
QByteArray enginePath(const QString& path);
// A chosen directory as a directory prefix: the file system's encoding with
// exactly one trailing separator; empty when it does not fit.
QByteArray directoryPrefix(const QString& directory);
// A path the engine names (a file it failed on) as a text to show.
QString pathFromEngine(const char* path);
