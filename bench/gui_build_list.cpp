// The window's Build command beside `qel-cli build -j 1` and beside the
// engine's build as the window runs it, on lists of 50,000, 100,000 and
// 200,000 small files, in one run. The window's Build makes and deletes one
// packed file per entry; qel-cli packs as it likes; the three archives must
// be the same, byte for byte. Prints each time, the time per entry and the
// ratios; each figure is the best of the runs asked for (1 by default). The
// data are removed afterwards.
//
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_gui_build_list [runs [qel-cli]]
// (qel-cli defaults to the one built beside this bench).
#include "Bytes.h"
#include "DialogAnswerer.h"
#include "HermeticSession.h"
#include "ops/buildarchive.h"
#include "qelWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace qel;

namespace {

const int Sizes[] = {50000, 100000, 200000};
constexpr int MostFiles = 200000;

std::string fileName(int i)
{
    return (i % 10 == 0 ? "bink.clip" : "strings.text") + std::to_string(i) + (i % 10 == 0 ? ".bik" : ".txt");
}

// Text-like files of 100 to 1,100 bytes; every tenth of a stored type. The
// lists take the first files of them.
bool writeFiles(const std::string& directory)
{
    static const char* const words[] = {"castle ", "hero ", "dragon ", "gold ", "the ", "of ",
                                        "march\r\n", "sword ", "spell ", "tower ", "river ", "a "};
    unsigned state = 12345;
    std::string data;
    for (int i = 0; i < MostFiles; ++i) {
        state = state * 1103515245u + 12345u;
        const std::size_t size = 100 + (state >> 8) % 1000;
        data.clear();
        while (data.size() < size) {
            state = state * 1103515245u + 12345u;
            data += words[(state >> 16) % 12];
        }
        std::FILE* out = std::fopen((directory + fileName(i)).c_str(), "wb");
        if (!out)
            return false;
        const bool written = std::fwrite(data.data(), 1, data.size(), out) == data.size();
        if (std::fclose(out) != 0 || !written)
            return false;
    }
    return true;
}

// The list of the first count files, building archiveName.
bool writeList(const std::string& listPath, const std::string& archiveName, int count)
{
    std::string text = "[H4R File List]\r\n" + archiveName + "\r\n" + std::to_string(count) + "\r\n";
    for (int i = 0; i < count; ++i)
        text += fileName(i) + "\r\n";
    text += "[End]";
    return writeText(listPath, text);
}

double seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// qel-cli build -j 1 of the list, as a modder runs it; negative when it
// failed.
double cliBuild(const QString& cli, const std::string& listPath)
{
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(cli, {QStringLiteral("build"), QStringLiteral("-j"), QStringLiteral("1"), QStringLiteral("--quiet"),
                        QFile::decodeName(listPath.c_str())});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "qel-cli build failed: %s\n", process.readAllStandardError().constData());
        return -1;
    }
    return seconds(timer);
}

// The engine's build with the options the window gives it (one line after
// the other, through packed files), without the window; negative when it
// failed.
double engineBuild(const std::string& listPath)
{
    BuildArchiveOptions options;
    options.removePackedFiles = true;
    QElapsedTimer timer;
    timer.start();
    return buildArchive(listPath.c_str(), options).status == BuildOutcome::Status::Built ? seconds(timer) : -1;
}

// The Build slot with its file dialog answered and its final box closed.
// The time runs from the dialog's answer to the box, so the file dialog's
// listing of the folder is not counted; negative when the box did not tell
// a finished build.
double windowBuild(qelWindow& window, const std::string& listPath)
{
    QElapsedTimer timer;
    double elapsed = 0;
    ModalRecorder answer(QFile::decodeName(listPath.c_str()));
    answer.pollEvery(5);
    answer.onPass = [&](QWidget* modal) {
        if (qobject_cast<QFileDialog*>(modal))
            timer.start();
        else if (qobject_cast<QMessageBox*>(modal))
            elapsed = seconds(timer);
    };
    QMetaObject::invokeMethod(&window, "build");
    const bool built =
        !answer.messages.isEmpty() && answer.messages.last().text == QStringLiteral("The file was build !");
    return built ? elapsed : -1;
}

struct Figures {
    double cli = 1e300;
    double engine = 1e300;
    double window = 1e300;
};

// One run of the three builds of the list, each into an archive of its
// own name, compared byte for byte; false after saying what failed.
bool runOnce(qelWindow& window, const QString& cli, const std::string& directory, const std::string& listPath,
             const std::string& archive, Figures& best)
{
    const double cliSeconds = cliBuild(cli, listPath);
    if (cliSeconds < 0 || std::rename((directory + archive).c_str(), (directory + "cli.h4r").c_str()) != 0)
        return false;
    const double engineSeconds = engineBuild(listPath);
    if (engineSeconds < 0 || std::rename((directory + archive).c_str(), (directory + "engine.h4r").c_str()) != 0) {
        std::fprintf(stderr, "engine build failed\n");
        return false;
    }
    const double windowSeconds = windowBuild(window, listPath);
    if (windowSeconds < 0) {
        std::fprintf(stderr, "window build failed\n");
        return false;
    }
    const Bytes built = readBytes(directory + archive);
    const bool same = built == readBytes(directory + "cli.h4r") && built == readBytes(directory + "engine.h4r");
    std::remove((directory + archive).c_str());
    std::remove((directory + "cli.h4r").c_str());
    std::remove((directory + "engine.h4r").c_str());
    if (!same) {
        std::fprintf(stderr, "the three archives differ\n");
        return false;
    }
    best.cli = std::min(best.cli, cliSeconds);
    best.engine = std::min(best.engine, engineSeconds);
    best.window = std::min(best.window, windowSeconds);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    HermeticSession session;
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const int runs = arguments.size() > 1 ? std::max(1, arguments[1].toInt()) : 1;
    const QString cli = arguments.size() > 2 ? arguments[2] : QStringLiteral(QEL_CLI_PATH);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const std::string directory = QFile::encodeName(dir.path()).toStdString() + "/";
    if (!writeFiles(directory))
        return 1;

    qelWindow window;
    window.show();
    QApplication::processEvents();
    std::printf("small files of 100 to 1,100 bytes, every tenth stored; best of %d run%s; the three archives of a\n"
                "size are compared byte for byte\n",
                runs, runs == 1 ? "" : "s");
    std::printf("%8s  %18s  %18s  %18s  %9s  %9s\n", "entries", "qel-cli build -j 1", "engine as window",
                "Build command", "Build/cli", "Build/eng");
    for (const int count : Sizes) {
        const std::string archive = "bench" + std::to_string(count) + ".h4r";
        const std::string listPath = directory + "bench" + std::to_string(count) + ".h4l";
        if (!writeList(listPath, archive, count))
            return 1;
        Figures best;
        for (int run = 0; run < runs; ++run) {
            if (!runOnce(window, cli, directory, listPath, archive, best))
                return 1;
        }
        const auto cell = [count](double s) {
            char text[32];
            std::snprintf(text, sizeof text, "%6.2f s %5.1f us", s, s * 1e6 / count);
            return std::string(text);
        };
        std::printf("%8d  %18s  %18s  %18s  %9.2f  %9.2f\n", count, cell(best.cli).c_str(), cell(best.engine).c_str(),
                    cell(best.window).c_str(), best.window / best.cli, best.window / best.engine);
        std::fflush(stdout);
    }
    return 0;
}
