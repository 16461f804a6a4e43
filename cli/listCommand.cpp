// qel-cli list: the window's ten columns as text or as JSON.
#include "commands.h"
#include "console.h"
#include "selection.h"

#include "view/debugsize.h"
#include "view/entrycolumns.h"
#include "view/entryorder.h"
#include "format/openarchive.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

using namespace qel;

// The position of a name is the EntryColumn number it stands for; sortColumn returns the index as
// the column.
const char* const SortFields[] = {
    "offset", "number", "path", "name", "type", "size", "unpacked_size", "date", "compression", "debug_size",
};
// This compares the counts only: two names in the wrong order would compile and sort by each
// other's column.
static_assert(std::size(SortFields) == SortFieldCount, "one field per column, in column order");

namespace {

// The column of a --sort field (EntryColumn numbers follow the fields).
int sortColumn(const std::string& field)
{
    for (int column = 0; column < SortFieldCount; ++column) {
        if (field == SortFields[column])
            return column;
    }
    // A field that matches none sorts by entry number, which is directory order.
    return EntryColumn::Number;
}

// The selected entries in the order asked for: directory order, or the
// window's order of a column, turned round with reverse.
std::vector<ui32> rowsToShow(const ArchiveDirectory& a, const std::vector<std::int32_t>& debug, const ListOptions& o)
{
    std::vector<ui32> order;
    if (o.sort.empty()) {
        order.resize(a.entryCount);
        for (ui32 i = 0; i < a.entryCount; ++i)
            order[i] = i;
    } else {
        orderEntries(a, debug, sortColumn(o.sort), true, order);
    }
    // Reversing the finished order also turns round entries of equal value.
    if (o.reverse)
        std::reverse(order.begin(), order.end());
    std::vector<ui32> rows;
    for (ui32 entry : order) {
        // selected is filled by applySelection, so runList calls that first. Filtering after the
        // sort keeps the rows in order.
        if (a.selected[entry])
            rows.push_back(entry);
    }
    return rows;
}

// The cell texts of the window's entry list, fit for a terminal.
std::string cellText(const ArchiveDirectory& a, ui32 entry, int column, std::int32_t debugSize)
{
    char buffer[EntryTextBufferSize];
    return displayText(entryColumnText(a, entry, column, debugSize, buffer));
}

// Characters a UTF-8 text takes on the terminal (one per character).
std::size_t displayWidth(const std::string& text)
{
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are left out. For é, bytes C3 A9,
    // C3 & C0 is C0 and counts, A9 & C0 is 80 and does not: width 1.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void appendCell(std::string& line, const std::string& text, std::size_t width, bool right, bool last)
{
    // width must be at least the text's own width, or this unsigned difference wraps to a huge
    // padding; printTable measures every cell beforehand for that. A right-aligned "abc" in width
    // 6 becomes three spaces, abc and, unless it is last, the two spaces of the gap.
    const std::size_t pad = width - displayWidth(text);
    if (right)
        line.append(pad, ' ');
    line += text;
    if (!right && !last)
        line.append(pad, ' ');
    if (!last)
        line += "  ";
}

// Goes over the rows twice, first for the widths and then to write, making each cell text again
// instead of keeping them all in memory.
void printTable(const ArchiveDirectory& a, const std::vector<ui32>& rows, const std::vector<std::int32_t>& debug)
{
    std::size_t widths[EntryColumn::Count];
    for (int c = 0; c < EntryColumn::Count; ++c)
        widths[c] = displayWidth(entryColumnTitle(c));
    for (ui32 entry : rows) {
        for (int c = 0; c < EntryColumn::Count; ++c)
            widths[c] = std::max(widths[c], displayWidth(cellText(a, entry, c, debug[entry])));
    }
    std::string out;
    auto emitRow = [&](auto textOf) {
        for (int c = 0; c < EntryColumn::Count; ++c)
            appendCell(out, textOf(c), widths[c], isNumericColumn(c), c == EntryColumn::Count - 1);
        out += '\n';
        // Text is passed on once it exceeds 65536 bytes, so a long list does not pile up in
        // memory. The result of writeOut can be ignored: it keeps the first failure for
        // finishOutput.
        if (out.size() > (1u << 16)) {
            writeOut(out.data(), out.size());
            out.clear();
        }
    };
    emitRow([](int c) { return std::string(entryColumnTitle(c)); });
    for (ui32 entry : rows)
        emitRow([&](int c) { return cellText(a, entry, c, debug[entry]); });
    writeOut(out.data(), out.size());
}

void printJson(const ArchiveDirectory& a, const std::vector<ui32>& rows, const std::vector<std::int32_t>& debug)
{
    std::string out = "[";
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const ui32 i = rows[k];
        // The separator goes before each object, so none follows the last.
        out += k == 0 ? "\n" : ",\n";
        out += "{\"offset\":" + std::to_string(a.offsets[i]);
        out += ",\"number\":" + std::to_string(i);
        out += ",\"path\":" + jsonString(a.paths[i].data());
        out += ",\"name\":" + jsonString(a.names[i].data());
        out += ",\"type\":" + jsonString(dataTypeName(a.types[i]));
        out += ",\"size\":" + std::to_string(a.sizes[i]);
        out += ",\"unpacked_size\":" + std::to_string(a.unpackedSizes[i]);
        out += ",\"date\":" + std::to_string(a.dates[i]);
        out += ",\"compression\":" + std::to_string(a.compressions[i]);
        out += ",\"debug_size\":" + std::to_string(debug[i]) + "}";
        if (out.size() > (1u << 16)) {
            writeOut(out.data(), out.size());
            out.clear();
        }
    }
    // Without rows the output is [] on one line.
    out += rows.empty() ? "]\n" : "\n]\n";
    writeOut(out.data(), out.size());
}

} // namespace

int runList(const ListOptions& options)
{
    ArchiveDirectory archive;
    if (!openArchiveOrReport(archive, options.archive))
        return ExitFatal;
    std::vector<std::int32_t> debugSizes;
    // The gap after an entry depends on its neighbour in offset order, so the sizes are worked out
    // over the whole archive, whatever is selected.
    if (!computeDebugSizes(archive.offsets.data(), archive.sizes.data(), archive.entryCount, debugSizes)) {
        reportError(options.archive, "not enough memory for the debug sizes");
        return ExitFatal;
    }
    std::vector<std::string> unmatched;
    const ui32 selected = applySelection(archive, options.selection, unmatched);
    for (const std::string& name : unmatched)
        reportError(options.archive, "no entry is named " + quotedArgument(name));
    // an empty archive listed whole is no problem; a selection that finds
    // nothing is, as for extract
    const bool foundNothing = namesEntries(options.selection) && selected == 0;
    if (foundNothing)
        reportNothingSelected(archive, options.archive, "list");
    const std::vector<ui32> rows = rowsToShow(archive, debugSizes, options);
    if (options.json)
        printJson(archive, rows, debugSizes);
    else
        printTable(archive, rows, debugSizes);
    // After a name not found or an empty selection the table or JSON has still been printed;
    // standard error and this code tell of the problem.
    return unmatched.empty() && !foundNothing ? ExitSuccess : ExitProblems;
}
