// Times the selection commands of the main window on generated archives of
// 50,000, 100,000 and 200,000 entries with a mix of the twenty types, in
// shuffled directory order, with the list in offset order and sorted by
// Nr, Name and Type: "Select nothing", each type in turn (the selection
// grows more scattered with every type), "Select pointers", "Inverse
// selection". Then "Select nothing", "Inverse selection", a type and
// "Select pointers" from every other row selected, the most ranges a
// selection of the list can have. A command is timed with the repaint that
// follows it, in CPU seconds of the process, since the machine running it
// is often shared; each figure is the best of the runs given as the first
// argument (default 1).
// Run offscreen: QT_QPA_PLATFORM=offscreen bench_gui_select_sorted [runs]
#include "ArchiveBuilder.h"
#include "GuiBenchArchive.h"
#include "HermeticSession.h"
#include "view/debugsize.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

using namespace qel;

namespace {

const std::size_t Sizes[3] = {50000, 100000, 200000};

// The orders the list is measured in: a title and the column sorted by,
// ascending; Offset is the order the list opens in.
struct Sort {
    const char* title;
    int column;
};
const Sort Sorts[4] = {{"Offset", 0}, {"Nr", 1}, {"Name", 3}, {"Type", 4}};

double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One row of a table: the command and its CPU seconds at each size.
struct Row {
    std::string label;
    double seconds[3];
};
using Table = std::vector<Row>;

// Runs slot and the repaint it causes; returns the CPU seconds taken.
double timeSlot(qelWindow& window, const char* slot)
{
    const double start = cpuSeconds();
    QMetaObject::invokeMethod(&window, slot);
    QApplication::processEvents();
    return cpuSeconds() - start;
}

// Records seconds as the figure of label at size index, keeping the best.
void record(Table& table, std::size_t& next, const std::string& label, std::size_t size, double seconds)
{
    if (next == table.size())
        table.push_back(Row{label, {1e300, 1e300, 1e300}});
    Row& row = table[next++];
    row.seconds[size] = std::min(row.seconds[size], seconds);
}

// Opens the archive at path as the Open slot does, with the list sorted by
// sort, and runs the commands, adding their figures to table.
void measure(const QString& path, const Sort& sort, std::size_t size, Table& table)
{
    qelWindow window;
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    const QByteArray encoded = QFile::encodeName(path);
    window.archive = new ArchiveDirectory;
    const ui32 count = window.archive->load(encoded.constData());
    std::vector<std::int32_t> debugSizes;
    computeDebugSizes(window.archive->offsets.data(), window.archive->sizes.data(), count, debugSizes);
    window.entryList->setItemCount(count);
    window.entryList->showEntries(window.archive, std::move(debugSizes));
    window.entryList->listView->sortByColumn(sort.column, Qt::AscendingOrder);
    QApplication::processEvents();

    std::size_t next = 0;
    record(table, next, "selectNothing", size, timeSlot(window, "selectNothing"));
    for (int type = 0; type < 20; ++type) {
        const std::string slot = "selectDataType" + std::to_string(type);
        record(table, next, slot + " (" + TypeNames[type] + ")", size, timeSlot(window, slot.c_str()));
    }
    record(table, next, "selectPointer", size, timeSlot(window, "selectPointer"));
    record(table, next, "inverseSelection", size, timeSlot(window, "inverseSelection"));

    // every other row, as a hand selection of the rows would leave it
    std::vector<unsigned char> flags(count, 0);
    const QAbstractItemModel* model = window.entryList->listView->model();
    for (int row = 0; row < model->rowCount(); row += 2)
        flags[model->index(row, 1).data().toUInt()] = 1;
    const char* const fromEveryOther[] = {"selectNothing", "inverseSelection", "selectDataType15", "selectPointer"};
    for (const char* slot : fromEveryOther) {
        window.entryList->setEntrySelection(flags);
        QApplication::processEvents();
        record(table, next, std::string("every other row, ") + slot, size, timeSlot(window, slot));
    }
}

void print(const Sort& sort, const Table& table)
{
    std::printf("\nSorted by %s\n", sort.title);
    std::printf("%-48s %9s %9s %9s %7s\n", "command", "50k s", "100k s", "200k s", "200/100");
    double worst[3] = {0, 0, 0};
    for (const Row& row : table) {
        std::printf("%-48s %9.3f %9.3f %9.3f %7.2f\n", row.label.c_str(), row.seconds[0], row.seconds[1],
                    row.seconds[2], row.seconds[1] > 0 ? row.seconds[2] / row.seconds[1] : 0.0);
        if (row.label.rfind("every other", 0) != 0)
            for (int i = 0; i < 3; ++i)
                worst[i] = std::max(worst[i], row.seconds[i]);
    }
    std::printf("%-48s %9.3f %9.3f %9.3f\n", "slowest of the scenario", worst[0], worst[1], worst[2]);
}

} // namespace

int main(int argc, char** argv)
{
    HermeticSession session;
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    QString paths[3];
    for (std::size_t size = 0; size < 3; ++size) {
        paths[size] = dir.filePath(QStringLiteral("bench_%1.h4r").arg(Sizes[size]));
        writeBytes(QFile::encodeName(paths[size]).toStdString(),
                   ArchiveBuilder::directoryFirst(benchdata::makeEntries(Sizes[size], true)));
    }
    std::printf("CPU seconds per command with its repaint, best of %d run(s)\n", runs);
    for (const Sort& sort : Sorts) {
        Table table;
        for (int run = 0; run < runs; ++run)
            for (std::size_t size = 0; size < 3; ++size)
                measure(paths[size], sort, size, table);
        print(sort, table);
        std::fflush(stdout);
    }
    return 0;
}
