// Times sorting the entry list by each of its ten columns, in both orders,
// and fitting the column widths, on a generated archive of 200,000 entries
// in shuffled directory order, with three selections that have to follow
// the sort. A
// sort is timed as a click on a column title starts it, up to the repaint.
// Each figure is the best of three runs.
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_gui_sort_fit
#include "ArchiveBuilder.h"
#include "DialogAnswerer.h"
#include "GuiBenchArchive.h"
#include "HermeticSession.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace qel;

namespace {

const char* const ColumnTitles[10] = {"Offset", "Nr",   "Path",        "Name",      "Type",
                                      "Size",   "Unpacked size", "Date", "Compression", "Debug size"};

double since(QElapsedTimer& timer)
{
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    HermeticSession session;
    QApplication application(argc, argv);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const std::size_t count = 200000;
    const QString path = dir.filePath(QStringLiteral("bench_sort.h4r"));
    // entries with gaps and overlaps, in shuffled directory order
    writeBytes(QFile::encodeName(path).toStdString(),
               ArchiveBuilder::directoryFirst(benchdata::makeEntries(count, true, benchdata::Layout::Overlapping, 11)));

    qelWindow window;
    window.resize(1000, 700);
    window.show();
    chooseInFileDialog(path);
    QMetaObject::invokeMethod(&window, "createSelection");
    QApplication::processEvents();
    QHeaderView* header = window.entryList->listView->header();
    std::printf("%u entries\n", window.entryList->itemCount);

    QElapsedTimer timer;
    double fit = 1e300;
    for (int run = 0; run < 3; ++run) {
        timer.restart();
        window.entryList->fitColumns();
        fit = std::min(fit, since(timer));
    }
    std::printf("%-40s %10.1f ms\n", "fit the ten column widths", fit);

    // what the selection holds while the list is sorted: nothing, the
    // entries of one type (about 1 in 20, scattered as a type selection
    // leaves them), and every other entry, the most ranges a selection of
    // this list can have
    std::vector<std::vector<unsigned char>> selections(3);
    QMetaObject::invokeMethod(&window, "selectDataType15");
    window.entryList->entrySelection(selections[1]);
    selections[2].assign(count, 0);
    for (std::size_t i = 0; i < count; i += 2)
        selections[2][i] = 1;
    std::printf("\n%-16s %-11s %14s %14s %14s\n", "column", "order", "none sel. ms", "one type ms",
                "every other ms");
    double worst[3] = {0, 0, 0};
    for (int column = 0; column < 10; ++column) {
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            double best[3] = {1e300, 1e300, 1e300};
            for (int selected = 0; selected < 3; ++selected) {
                window.entryList->setEntrySelection(selections[static_cast<std::size_t>(selected)]);
                for (int run = 0; run < 3; ++run) {
                    // start from another order so that every run really
                    // sorts; setting the indicator is what a click does
                    header->setSortIndicator(column == 1 ? 3 : 1, order);
                    QApplication::processEvents();
                    timer.restart();
                    header->setSortIndicator(column, order);
                    QApplication::processEvents();
                    best[selected] = std::min(best[selected], since(timer));
                }
                worst[selected] = std::max(worst[selected], best[selected]);
            }
            std::printf("%-16s %-11s %14.1f %14.1f %14.1f\n", ColumnTitles[column],
                        order == Qt::AscendingOrder ? "ascending" : "descending", best[0], best[1], best[2]);
        }
    }
    std::printf("%-28s %14.1f %14.1f %14.1f\n", "slowest sort", worst[0], worst[1], worst[2]);
    return 0;
}
