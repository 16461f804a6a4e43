// The entry list on an archive of 100,001 entries: every column sorts in
// both directions, numbers by value and texts by text, with ties in entry
// order, and every column is wide enough for every one of its cells,
// although the widest values lie at the bottom of the list's first order.
#include "ArchiveBuilder.h"
#include "DialogAnswerer.h"
#include "GuiTestMain.h"
#include "view/debugsize.h"
#include "entrylistview.h"
#include "qelWindow.h"
#include "qelwidget.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <memory>
#include <string>

using namespace qel;

namespace {

constexpr ui32 EntryCount = 100001;
constexpr ui32 Last = EntryCount - 1;

// Every tenth entry is a pointer entry (offset 0, shown at the top). The
// others lie one after another in entry order, with gaps after some, data
// that overlap the next entry's after others, and pairs at equal offsets,
// so debug sizes are positive, negative and 0. Sizes and dates repeat, for
// ties. The two last entries carry the widest offsets, sizes, debug size,
// path, name, type and compression code, and entry 100000 the widest
// number: all of them at the bottom when the list is ordered by offset.
std::vector<FixtureEntry> manyEntries()
{
    std::vector<FixtureEntry> entries(EntryCount);
    std::uint32_t offset = 1000;
    for (ui32 i = 0; i < EntryCount; ++i) {
        FixtureEntry& e = entries[i];
        e.date = 1000000000u + (i * 37u) % 1000u * 3600u;
        if (i % 10 == 0) {
            e.name = "sound.ptr" + std::to_string(i);
            e.path = "sound.target";
            continue;
        }
        e.name = (i % 3 ? "bitmap_raw.e" : "font.e") + std::to_string(i);
        e.path = "data/bitmap_raw";
        e.size = 1 + (i * 7919u) % 5000u;
        e.unpackedSize = e.size * 2;
        e.compression = i % 2 ? 3 : 1;
        e.offset = offset;
        if (i % 50 == 1)
            offset += e.size / 2; // overlaps the next entry: negative debug size
        else if (i % 50 != 2)     // entries 50k+2 and 50k+3 share an offset
            offset += e.size + (i % 3 == 0 ? i % 17 : 0);
    }
    FixtureEntry& beforeLast = entries[Last - 1];
    beforeLast.offset = 1000000000u;
    beforeLast.size = 4000000000u;
    beforeLast.unpackedSize = 4294967295u;
    FixtureEntry& last = entries[Last];
    last.offset = 2147000000u;
    last.size = 5;
    last.unpackedSize = 5;
    last.name = "combat_header_table_cache." + std::string(200, 'W');
    last.path = "battlefields/" + std::string(180, 'M');
    last.compression = 4294967295u;
    return entries;
}

// The list's view with the region a selection covers open to the test,
// both as the list works it out and as QTreeView does.
class RegionProbe : public EntryListView {
public:
    using EntryListView::visualRegionForSelection;
    QRegion treeRegion(const QItemSelection& selection) const
    {
        return QTreeView::visualRegionForSelection(selection);
    }
};

} // namespace

class TestEntryList : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;
    std::unique_ptr<qelWindow> window;
    std::vector<FixtureEntry> entries;

    QTreeView* view() const { return window->entryList->listView; }
    QAbstractItemModel* model() const { return view()->model(); }
    QString cell(int row, int column) const { return model()->index(row, column).data().toString(); }
    ui32 entryAt(int row) const { return cell(row, 1).toUInt(); }

    // Compares the sort keys of two rows in column: the entry's value in a
    // numeric column, the cell text in a text column; an empty debug size
    // has no key and compares above every other.
    int compareRows(int column, int first, int second) const
    {
        auto valueOf = [&](int row) -> qint64 {
            const ui32 entry = entryAt(row);
            switch (column) {
            case 0: return entries[entry].offset;
            case 1: return entry;
            case 5: return entries[entry].size;
            case 6: return entries[entry].unpackedSize;
            case 7: return entries[entry].date;
            default: {
                const QString text = cell(row, column);
                return text.isEmpty() ? std::numeric_limits<qint64>::max() : text.trimmed().toLongLong();
            }
            }
        };
        if ((column >= 2 && column <= 4) || column == 8)
            return cell(first, column).compare(cell(second, column));
        const qint64 x = valueOf(first);
        const qint64 y = valueOf(second);
        return x < y ? -1 : x > y ? 1 : 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        entries = manyEntries();
        const QString path = dir.filePath(QStringLiteral("many.h4r"));
        QVERIFY(writeBytes(QFile::encodeName(path).toStdString(),
                                          ArchiveBuilder::directoryFirst(entries)));
        window = std::make_unique<qelWindow>();
        window->show();
        chooseInFileDialog(path);
        QVERIFY(QMetaObject::invokeMethod(window.get(), "createSelection"));
        QCOMPARE(model()->rowCount(), int(EntryCount));

        // overlapping data and shared offsets give negative debug sizes,
        // which show no value
        std::vector<std::int32_t> debugSizes;
        const ArchiveDirectory& archive = *window->archive;
        QVERIFY(computeDebugSizes(archive.offsets.data(), archive.sizes.data(), EntryCount, debugSizes));
        QVERIFY(std::count_if(debugSizes.begin(), debugSizes.end(), [](std::int32_t d) { return d < 0; }) > 1000);
    }

    void cleanupTestCase() { window.reset(); }

    // Runs first, while the list is in its first order (by offset).
    void columnsFitEveryCell()
    {
        const QFontMetrics metrics(view()->font());
        QHeaderView* header = view()->header();
        for (int column = 0; column < 10; ++column) {
            int widestRow = 0;
            int widest = -1;
            for (int row = 0; row < model()->rowCount(); ++row) {
                const int advance = metrics.horizontalAdvance(cell(row, column));
                if (advance > widest) {
                    widest = advance;
                    widestRow = row;
                }
            }
            const QByteArray where = "column " + QByteArray::number(column);
            // the fixture puts the widest cell of every column but the
            // date's far below the rows a sampling sizer would look at
            if (column != 7)
                QVERIFY2(widestRow > 50000, where.constData());
            const int width = header->sectionSize(column);
            QVERIFY2(width >= widest, where.constData());
            QVERIFY2(width >= view()->sizeHintForIndex(model()->index(widestRow, column)).width(), where.constData());
            QVERIFY2(width >= header->sectionSizeHint(column), where.constData());
        }
        QCOMPARE(cell(int(Last), 1), QStringLiteral("100000"));
        QCOMPARE(cell(int(Last), 8), QStringLiteral("4294967295"));
    }

    // A window far wider than the columns leaves the space right of the
    // last one empty: every column keeps its fitted width.
    void columnsKeepTheirWidthInAWideWindow()
    {
        QHeaderView* header = view()->header();
        std::vector<int> fitted;
        int total = 0;
        for (int column = 0; column < 10; ++column) {
            fitted.push_back(header->sectionSize(column));
            total += fitted.back();
        }
        const QSize before = window->size();
        window->resize(total + 1500, before.height());
        QTRY_VERIFY(view()->viewport()->width() > total + 1000);
        for (int column = 0; column < 10; ++column)
            QCOMPARE(header->sectionSize(column), fitted[static_cast<std::size_t>(column)]);
        window->resize(before);
    }

    // A change of the selection repaints the rows of it on screen as
    // QTreeView places them, whatever lies elsewhere: with the top row cut
    // part way and the bottom one too, and at the end of the list.
    void selectionRepaintCoversShownRows()
    {
        RegionProbe probe;
        probe.setModel(model());
        probe.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        probe.resize(500, 301);
        probe.show();
        QVERIFY(QTest::qWaitForWindowExposed(&probe));
        const int rowHeight = probe.visualRect(model()->index(0, 0)).height();
        QVERIFY(rowHeight > 2);
        auto range = [this](int top, int bottom) {
            return QItemSelectionRange(model()->index(top, 0), model()->index(bottom, 9));
        };
        for (int scroll : {50000 * rowHeight + rowHeight / 2, -1}) {
            if (scroll < 0)
                probe.scrollToBottom();
            else
                probe.verticalScrollBar()->setValue(scroll);
            const int first = probe.indexAt(QPoint(0, 0)).row();
            const QModelIndex bottom = probe.indexAt(QPoint(0, probe.viewport()->height() - 1));
            const int last = bottom.isValid() ? bottom.row() : int(Last);
            const QByteArray where = "rows " + QByteArray::number(first) + " to " + QByteArray::number(last);
            QItemSelection selection;
            selection.append(range(0, 0));
            selection.append(range(10, first - 1));
            for (int row = first - 2; row <= last + 2 && row <= int(Last); row += 2)
                selection.append(range(row, row));
            if (last + 4 <= int(Last))
                selection.append(range(last + 4, int(Last)));
            const QRegion region = probe.visualRegionForSelection(selection);
            QVERIFY2(!region.isEmpty(), where.constData());
            QVERIFY2(region == probe.treeRegion(selection), where.constData());
            const QItemSelection straddling{range(first - 1, first), range(last, last + 1 <= int(Last) ? last + 1 : last)};
            QVERIFY2(probe.visualRegionForSelection(straddling) == probe.treeRegion(straddling), where.constData());
        }
    }

    void everyColumnSorts_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        const char* const titles[] = {"Offset", "Nr",   "Path",          "Name", "Type",
                                      "Size",   "Unpacked size", "Date", "Compression", "Debug size"};
        for (int column = 0; column < 10; ++column) {
            QTest::addRow("%s ascending", titles[column]) << column << int(Qt::AscendingOrder);
            QTest::addRow("%s descending", titles[column]) << column << int(Qt::DescendingOrder);
        }
    }

    // Adjacent rows are in order of their keys, equal keys in entry order;
    // rows without a debug size come last in both orders; the selection
    // stays with its entries.
    void everyColumnSorts()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        window->entryList->setEntrySelection({});
        window->entryList->selectEntries({7, 99999, Last});
        view()->sortByColumn(column, Qt::SortOrder(order));

        const bool ascending = order == Qt::AscendingOrder;
        int ties = 0;
        int withoutValue = 0;
        for (int row = 1; row < model()->rowCount(); ++row) {
            const QByteArray where = "row " + QByteArray::number(row);
            const bool hasValue = column != 9 || !cell(row, column).isEmpty();
            const bool previousHasValue = column != 9 || !cell(row - 1, column).isEmpty();
            int step = compareRows(column, row - 1, row);
            if (hasValue && previousHasValue && !ascending)
                step = -step;
            QVERIFY2(step <= 0, where.constData());
            if (step == 0) {
                ++ties;
                QVERIFY2(entryAt(row - 1) < entryAt(row), where.constData());
            }
            withoutValue += !hasValue;
        }
        if (column != 1 && column != 3)
            QVERIFY(ties > 0);
        if (column == 9)
            QVERIFY(withoutValue > 10000);

        std::vector<unsigned char> flags;
        QCOMPARE(window->entryList->entrySelection(flags), 3u);
        QVERIFY(flags[7] && flags[99999] && flags[Last]);
    }
};

QEL_GUI_TEST_MAIN(TestEntryList)
#include "test_entry_list.moc"
