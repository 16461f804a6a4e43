// Times opening and selecting in the main window on generated archives of
// 100,000 and 200,000 entries: the steps of Open one by one (load, debug
// sizes, list fill, first layout), the Open slot itself with its file dialog
// answered, and every selection command, then the ratio 200k/100k. Each
// figure is the best of three runs.
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_gui_open_select
#include "ArchiveBuilder.h"
#include "GuiBenchArchive.h"
#include "DialogAnswerer.h"
#include "HermeticSession.h"
#include "view/debugsize.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace qel;
using benchdata::makeEntries;

namespace {

double since(QElapsedTimer& timer)
{
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

using Figures = std::vector<std::pair<std::string, double>>;

// Opens the archive at path step by step as the Open slot does, then runs
// the slot itself and every selection command.
Figures measure(const QString& path)
{
    Figures figures;
    qelWindow window;
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    const QByteArray encoded = QFile::encodeName(path);

    QElapsedTimer timer;
    QElapsedTimer total;
    total.start();
    timer.start();
    window.archive = new ArchiveDirectory;
    const ui32 count = window.archive->load(encoded.constData());
    figures.emplace_back("load", since(timer));
    std::vector<std::int32_t> debugSizes;
    computeDebugSizes(window.archive->offsets.data(), window.archive->sizes.data(), count, debugSizes);
    figures.emplace_back("debug size", since(timer));
    window.entryList->setItemCount(count);
    window.entryList->showEntries(window.archive, std::move(debugSizes));
    figures.emplace_back("list fill", since(timer));
    window.entryList->listView->doItemsLayout();
    QApplication::processEvents();
    figures.emplace_back("first layout and paint", since(timer));
    figures.emplace_back("open total", since(total));

    window.entryList->clearItems();
    delete window.archive;
    window.archive = nullptr;
    chooseInFileDialog(path);
    timer.restart();
    QMetaObject::invokeMethod(&window, "createSelection");
    window.entryList->listView->doItemsLayout();
    QApplication::processEvents();
    figures.emplace_back("open slot, file dialog included", since(timer));

    auto command = [&](const std::string& label, const char* slot) {
        timer.restart();
        QMetaObject::invokeMethod(&window, slot);
        QApplication::processEvents();
        figures.emplace_back(label, since(timer));
    };
    command("selectAll", "selectAll");
    command("inverseSelection (all -> none)", "inverseSelection");
    command("selectDataType15 (sound)", "selectDataType15");
    command("selectDataType0 (unknown), adding", "selectDataType0");
    command("inverseSelection (many ranges)", "inverseSelection");
    command("selectPointer, adding", "selectPointer");
    command("selectNothing", "selectNothing");
    command("selectPointer", "selectPointer");
    command("selectAll (from pointers)", "selectAll");
    command("selectNothing (from all)", "selectNothing");
    double worst = 0;
    for (int type = 0; type < 20; ++type) {
        const std::string slot = "selectDataType" + std::to_string(type);
        timer.restart();
        QMetaObject::invokeMethod(&window, slot.c_str());
        QApplication::processEvents();
        worst = std::max(worst, since(timer));
    }
    figures.emplace_back("selectDataType0..19 one after another, slowest", worst);

    timer.restart();
    window.entryList->listView->sortByColumn(3, Qt::DescendingOrder);
    QApplication::processEvents();
    figures.emplace_back("sort by Name, half selected", since(timer));
    command("selectNothing, sorted by Name", "selectNothing");
    command("selectDataType12 (font), sorted by Name", "selectDataType12");
    command("selectPointer, sorted by Name", "selectPointer");
    command("inverseSelection, sorted by Name", "inverseSelection");

    std::vector<unsigned char> flags;
    timer.restart();
    const ui32 selected = window.entryList->entrySelection(flags);
    figures.emplace_back("entrySelection", since(timer));
    std::printf("  %u entries loaded, %u selected at the end\n", count, selected);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    // With glibc, a fixed threshold keeps it from raising it after the first large
    // free, which would hand the smaller archive warm, reused memory while
    // the larger one still gets fresh pages: both sizes now pay the same
    // first-touch cost that a freshly started program pays.
#ifdef __GLIBC__
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
    HermeticSession session;
    QApplication application(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    for (bool shuffled : {false, true}) {
        std::map<std::size_t, Figures> results;
        std::map<std::size_t, QString> paths;
        for (std::size_t count : {100000u, 200000u}) {
            paths[count] = dir.filePath(QStringLiteral("bench_%1.h4r").arg(count));
            writeBytes(QFile::encodeName(paths[count]).toStdString(),
                                      ArchiveBuilder::directoryFirst(makeEntries(count, shuffled)));
        }
        // the best of three runs, since the machine is shared; the sizes take
        // turns so that both meet the same state of the memory allocator
        for (int run = 0; run < 3; ++run)
            for (std::size_t count : {100000u, 200000u}) {
                const Figures figures = measure(paths[count]);
                if (run == 0)
                    results[count] = figures;
                for (std::size_t i = 0; i < figures.size(); ++i)
                    results[count][i].second = std::min(results[count][i].second, figures[i].second);
            }
        for (const auto& path : paths)
            QFile::remove(path.second);
        std::printf("\n%s directory, 10%% pointer entries at offset 0\n",
                    shuffled ? "Shuffled" : "Offset-ordered");
        std::printf("%-48s %10s %10s %7s\n", "step", "100k ms", "200k ms", "ratio");
        const Figures& small = results[100000];
        const Figures& large = results[200000];
        for (std::size_t i = 0; i < small.size(); ++i)
            std::printf("%-48s %10.1f %10.1f %7.2f\n", small[i].first.c_str(), small[i].second,
                        large[i].second, small[i].second > 0 ? large[i].second / small[i].second : 0.0);
    }
    return 0;
}
