// Gives a GUI test or bench process configuration, cache, data, state and
// runtime folders of its own, in a temporary folder removed at its end.
// Qt's file dialog keeps its history in the user's configuration folder and
// fontconfig its cache in the user's cache folder: without this, a run
// writes into the home of whoever starts it, and one run's history (folders
// long deleted) is where the next run's dialogs open.
//
// Construct it first in main, before the QApplication: the folders are
// passed through the environment, which Qt and fontconfig read when they
// first need them.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

class HermeticSession {
public:
    HermeticSession()
    {
        if (!root_.isValid()) {
            std::fprintf(stderr, "no temporary folder for the session: %s\n", qPrintable(root_.errorString()));
            std::exit(1);
        }
        for (const char* variable : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            point(variable, QString::fromLatin1(variable).toLower());
        // Qt refuses a runtime folder that others can enter.
        const QString runtime = point("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    HermeticSession(const HermeticSession&) = delete;
    HermeticSession& operator=(const HermeticSession&) = delete;

private:
    // Makes the folder name in the session's root and sets variable to it.
    QString point(const char* variable, const QString& name)
    {
        const QString folder = root_.filePath(name);
        QDir().mkpath(folder);
        qputenv(variable, QFile::encodeName(folder));
        return folder;
    }

    QTemporaryDir root_;
};
