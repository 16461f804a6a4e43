// The window's memory for an archive: opens the archive named on the
// command line as the Open slot does (load, debug sizes, list fill, first
// layout and paint) and prints the process's peak resident set. Run it on
// a large archive and on a one-entry one: the difference over the entry
// count is the window's bytes per entry (bench/compare.sh does so with
// QEL_GUI_MEMORY_BENCH set).
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_gui_open_memory ARCHIVE
#include "HermeticSession.h"
#include "view/debugsize.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QApplication>
#include <QFile>
#include <QTreeView>

#include <cstdio>
#include <vector>

#include <sys/resource.h>

using namespace qel;

int main(int argc, char** argv)
{
    HermeticSession session;
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_gui_open_memory ARCHIVE\n");
        return 2;
    }
    qelWindow window;
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    window.archive = new ArchiveDirectory;
    const ui32 count = window.archive->load(QFile::encodeName(QString::fromLocal8Bit(argv[1])).constData());
    std::vector<std::int32_t> debugSizes;
    computeDebugSizes(window.archive->offsets.data(), window.archive->sizes.data(), count, debugSizes);
    window.entryList->setItemCount(count);
    window.entryList->showEntries(window.archive, std::move(debugSizes));
    window.entryList->listView->doItemsLayout();
    QApplication::processEvents();
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%u entries, peak resident %ld KiB\n", count, usage.ru_maxrss);
    return 0;
}
