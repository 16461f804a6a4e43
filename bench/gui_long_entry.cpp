// How often the window repaints while the Build and Extract commands handle
// one entry of 300 MB, for a packed type (packed in the build, unpacked in
// the extraction) and a stored one (copied both ways). During each command
// a timer asks the entry list to repaint whenever events are handled; the
// bench prints the command's time, the number of repaints while its
// progress dialog was up, and the longest time without one, counted from
// the answer to the command's folder or file dialog to its final box.
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_gui_long_entry
#include "Bytes.h"
#include "DialogAnswerer.h"
#include "HermeticSession.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace qel;

namespace {

constexpr std::size_t LargeMegabytes = 300;

// Text-like data, which packs about as fast as the game's own resources.
bool writeLargeFile(const std::string& path)
{
    static const char* const words[] = {"castle ", "hero ", "dragon ", "gold ", "the ", "of ",
                                        "march\r\n", "sword ", "spell ", "tower ", "river ", "a "};
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return false;
    std::string block;
    unsigned state = 99;
    bool ok = true;
    for (std::size_t m = 0; ok && m < LargeMegabytes; ++m) {
        block.clear();
        while (block.size() < (1u << 20)) {
            state = state * 1103515245u + 12345u;
            block += words[(state >> 16) % 12];
        }
        ok = std::fwrite(block.data(), 1, 1u << 20, out) == 1u << 20;
    }
    return std::fclose(out) == 0 && ok;
}

// Runs slot with its file dialog answered by path and its final box
// closed, and watches the repaints of the entry list meanwhile.
class RepaintWatch : public QObject {
public:
    RepaintWatch(qelWindow& window, const char* slot, const QString& path) : window_(window)
    {
        QWidget* viewport = window_.entryList->listView->viewport();
        viewport->installEventFilter(this);
        ModalRecorder answer(path);
        answer.onPass = [this](QWidget* modal) {
            progressShown_ = qobject_cast<QProgressDialog*>(modal) != nullptr;
            if (qobject_cast<QFileDialog*>(modal)) {
                clock_.start();
            } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seconds = static_cast<double>(clock_.nsecsElapsed()) / 1e9;
                longestGapMs = std::max(longestGapMs, seconds * 1e3 - lastPaintMs_);
                message = box->text();
            } else if (progressShown_) {
                window_.entryList->listView->viewport()->update();
            }
        };
        QMetaObject::invokeMethod(&window_, slot);
        viewport->removeEventFilter(this);
    }

    double seconds = 0;
    int repaints = 0;
    double longestGapMs = 0;
    QString message;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && progressShown_) {
            const double now = static_cast<double>(clock_.nsecsElapsed()) / 1e6;
            longestGapMs = std::max(longestGapMs, now - lastPaintMs_);
            lastPaintMs_ = now;
            ++repaints;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    qelWindow& window_;
    QElapsedTimer clock_;
    bool progressShown_ = false;
    double lastPaintMs_ = 0;
};

void report(const char* what, const RepaintWatch& watch)
{
    std::printf("%-34s %8.2f s %9d %14.1f   %s\n", what, watch.seconds, watch.repaints, watch.longestGapMs,
                qPrintable(watch.message));
}

} // namespace

int main(int argc, char** argv)
{
    HermeticSession session;
    QApplication application(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    qelWindow window;
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();

    std::printf("one entry of %zu MB\n%-34s %10s %9s %14s\n", LargeMegabytes, "command", "time", "repaints",
                "longest gap ms");
    struct Kind {
        const char* label;
        const char* file;
        const char* archive;
    };
    for (const Kind& kind : {Kind{"packed type", "sound.large.mp3", "packed.h4r"},
                             Kind{"stored type", "bink.large.bik", "stored.h4r"}}) {
        const std::string folder = QFile::encodeName(dir.path()).toStdString() + "/";
        if (!writeLargeFile(folder + kind.file))
            return 1;
        const std::string listText = std::string("[H4R File List]\r\n") + kind.archive + "\r\n1\r\n" + kind.file +
                                     "\r\n[End]";
        const std::string listPath = folder + kind.archive + ".h4l";
        if (!writeText(listPath, listText))
            return 1;

        const RepaintWatch build(window, "build", QFile::decodeName(listPath.c_str()));
        report((std::string("build, ") + kind.label).c_str(), build);

        const RepaintWatch open(window, "createSelection", dir.filePath(QString::fromLatin1(kind.archive)));
        QMetaObject::invokeMethod(&window, "selectAll");
        const QString out = dir.filePath(QStringLiteral("out"));
        QDir().mkpath(out);
        const RepaintWatch extract(window, "extractSelection", out);
        report((std::string("extract, ") + kind.label).c_str(), extract);

        QMetaObject::invokeMethod(&window, "deleteSelection");
        QDir(out).removeRecursively();
        QFile::remove(dir.filePath(QString::fromLatin1(kind.archive)));
        QFile::remove(QFile::decodeName((folder + kind.file).c_str()));
    }
    return 0;
}
