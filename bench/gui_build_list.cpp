// Builds an archive from a list of 150,000 small files twice over: once
// through the window's Build command (file dialog answered, progress
// dialogs shown, events handled inside every entry) and once with the
// engine's calls alone, in the same order. Prints both times, the time per
// entry and their ratio; the runs take turns, and each figure is the best
// of two. The data are removed afterwards.
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_gui_build_list
#include "ArchiveDirectory.h"
#include "Bytes.h"
#include "DialogAnswerer.h"
#include "HermeticSession.h"
#include "ops/buildarchive.h"
#include "qelWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <string>

using namespace qel;

namespace {

constexpr int FileCount = 150000;

// Text-like files of 100 to 1,100 bytes; every tenth of a stored type.
bool writeFiles(const std::string& directory, std::string& listText)
{
    static const char* const words[] = {"castle ", "hero ", "dragon ", "gold ", "the ", "of ",
                                        "march\r\n", "sword ", "spell ", "tower ", "river ", "a "};
    listText = "[H4R File List]\r\nbench.h4r\r\n" + std::to_string(FileCount) + "\r\n";
    unsigned state = 12345;
    std::string data;
    for (int i = 0; i < FileCount; ++i) {
        const std::string name = (i % 10 == 0 ? "bink.clip" : "strings.text") + std::to_string(i) +
                                 (i % 10 == 0 ? ".bik" : ".txt");
        state = state * 1103515245u + 12345u;
        const std::size_t size = 100 + (state >> 8) % 1000;
        data.clear();
        while (data.size() < size) {
            state = state * 1103515245u + 12345u;
            data += words[(state >> 16) % 12];
        }
        std::FILE* out = std::fopen((directory + name).c_str(), "wb");
        if (!out)
            return false;
        const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
        if (std::fclose(out) != 0 || !written)
            return false;
        listText += name + "\r\n";
    }
    listText += "[End]";
    return true;
}

// The build as the Build command runs it, without its dialogs.
bool engineBuild(const std::string& listPath)
{
    return buildArchive(listPath.c_str(), BuildArchiveOptions()).status == BuildOutcome::Status::Built;
}

// The Build slot with its file dialog answered and its final box closed.
// The time runs from the dialog's answer to the box, so the file dialog's
// listing of the folder is not counted; negative when the box did not tell
// a finished build.
double windowBuild(qelWindow& window, const QString& listPath)
{
    QElapsedTimer timer;
    double elapsed = 0;
    ModalRecorder answer(listPath);
    answer.pollEvery(5);
    answer.onPass = [&](QWidget* modal) {
        if (qobject_cast<QFileDialog*>(modal))
            timer.start();
        else if (qobject_cast<QMessageBox*>(modal))
            elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    };
    QMetaObject::invokeMethod(&window, "build");
    const bool built =
        !answer.messages.isEmpty() && answer.messages.last().text == QStringLiteral("The file was build !");
    return built ? elapsed : -1;
}

double seconds(QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv)
{
    HermeticSession session;
    QApplication application(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const std::string directory = QFile::encodeName(dir.path()).toStdString() + "/";
    std::string listText;
    if (!writeFiles(directory, listText))
        return 1;
    const std::string listPath = directory + "bench.h4l";
    if (!writeText(listPath, listText))
        return 1;

    qelWindow window;
    window.show();
    QApplication::processEvents();
    double engineBest = 1e300;
    double windowBest = 1e300;
    QElapsedTimer timer;
    for (int run = 0; run < 2; ++run) {
        timer.restart();
        if (!engineBuild(listPath)) {
            std::fprintf(stderr, "engine build failed\n");
            return 1;
        }
        engineBest = std::min(engineBest, seconds(timer));
        const double windowSeconds = windowBuild(window, QFile::decodeName(listPath.c_str()));
        if (windowSeconds < 0) {
            std::fprintf(stderr, "window build failed\n");
            return 1;
        }
        windowBest = std::min(windowBest, windowSeconds);
    }
    std::printf("%d files of 100 to 1,100 bytes, every tenth stored\n", FileCount);
    std::printf("engine only:   %7.2f s, %6.1f us per entry\n", engineBest, engineBest * 1e6 / FileCount);
    std::printf("Build command: %7.2f s, %6.1f us per entry\n", windowBest, windowBest * 1e6 / FileCount);
    std::printf("ratio:         %7.2f (goal <= 1.5)\n", windowBest / engineBest);
    return 0;
}
