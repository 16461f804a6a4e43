// qel-cli list: the window's ten columns as text or as JSON.
#include "commands.h"
#include "console.h"
#include "selection.h"

#include "debugsize.h"
#include "openarchive.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int ColumnCount = 10;
const char* const ColumnTitles[ColumnCount] = {
    "Offset", "Nr", "Path", "Name", "Type", "Size", "Unpacked size", "Date", "Compression", "Debug size",
};
// Numbers are right-aligned, texts left-aligned.
constexpr bool RightAligned[ColumnCount] = {true, true, false, false, false, true, true, false, false, true};

std::string rightJustified(std::string text, std::size_t width, char fill)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), fill);
    return text;
}

// The date as local time, YYYY.MM.DD hh:mm:ss, as the window shows it.
std::string dateText(ui32 seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local))
        return std::string();
    char text[64];
    std::snprintf(text, sizeof text, "%04d.%02d.%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

std::string compressionText(ui32 code)
{
    if (code == CompressionStored)
        return "No";
    if (code == CompressionGzip)
        return "Yes";
    return std::to_string(code);
}

const char* typeName(const ArchiveDirectory& a, ui32 entry)
{
    return dataTypeName(a.types[entry]);
}

// The cell texts of the window's entry list; names and paths fit for a
// terminal.
std::string cellText(const ArchiveDirectory& a, ui32 entry, int column, std::int32_t debugSize)
{
    switch (column) {
    case 0:
        return rightJustified(std::to_string(a.offsets[entry]), 11, ' ');
    case 1:
        return rightJustified(std::to_string(entry), 5, '0');
    case 2:
        return displayText(a.paths[entry].data());
    case 3:
        return displayText(a.names[entry].data());
    case 4:
        return typeName(a, entry);
    case 5:
        return std::to_string(a.sizes[entry]);
    case 6:
        return std::to_string(a.unpackedSizes[entry]);
    case 7:
        return dateText(a.dates[entry]);
    case 8:
        return compressionText(a.compressions[entry]);
    case 9:
        return debugSize < 1 ? std::string() : rightJustified(std::to_string(debugSize), 8, ' ');
    default:
        return std::string();
    }
}

// Characters a UTF-8 text takes on the terminal (one per character).
std::size_t displayWidth(const std::string& text)
{
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

void appendCell(std::string& line, const std::string& text, std::size_t width, bool right, bool last)
{
    const std::size_t pad = width - displayWidth(text);
    if (right)
        line.append(pad, ' ');
    line += text;
    if (!right && !last)
        line.append(pad, ' ');
    if (!last)
        line += "  ";
}

void printTable(const ArchiveDirectory& a, const std::vector<ui32>& rows, const std::vector<std::int32_t>& debug)
{
    std::size_t widths[ColumnCount];
    for (int c = 0; c < ColumnCount; ++c)
        widths[c] = displayWidth(ColumnTitles[c]);
    for (ui32 entry : rows) {
        for (int c = 0; c < ColumnCount; ++c)
            widths[c] = std::max(widths[c], displayWidth(cellText(a, entry, c, debug[entry])));
    }
    std::string out;
    auto emitRow = [&](auto textOf) {
        for (int c = 0; c < ColumnCount; ++c)
            appendCell(out, textOf(c), widths[c], RightAligned[c], c == ColumnCount - 1);
        out += '\n';
        if (out.size() > (1u << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    };
    emitRow([](int c) { return std::string(ColumnTitles[c]); });
    for (ui32 entry : rows)
        emitRow([&](int c) { return cellText(a, entry, c, debug[entry]); });
    std::fwrite(out.data(), 1, out.size(), stdout);
}

void printJson(const ArchiveDirectory& a, const std::vector<ui32>& rows, const std::vector<std::int32_t>& debug)
{
    std::string out = "[";
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const ui32 i = rows[k];
        out += k == 0 ? "\n" : ",\n";
        out += "{\"offset\":" + std::to_string(a.offsets[i]);
        out += ",\"number\":" + std::to_string(i);
        out += ",\"path\":" + jsonString(a.paths[i].data());
        out += ",\"name\":" + jsonString(a.names[i].data());
        out += ",\"type\":" + jsonString(typeName(a, i));
        out += ",\"size\":" + std::to_string(a.sizes[i]);
        out += ",\"unpacked_size\":" + std::to_string(a.unpackedSizes[i]);
        out += ",\"date\":" + std::to_string(a.dates[i]);
        out += ",\"compression\":" + std::to_string(a.compressions[i]);
        out += ",\"debug_size\":" + std::to_string(debug[i]) + "}";
        if (out.size() > (1u << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    out += rows.empty() ? "]\n" : "\n]\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
}

} // namespace

int runList(const ListOptions& options)
{
    ArchiveDirectory archive;
    if (!openArchiveOrReport(archive, options.archive))
        return ExitFatal;
    std::vector<std::int32_t> debugSizes;
    if (!computeDebugSizes(archive.offsets.data(), archive.sizes.data(), archive.entryCount, debugSizes)) {
        reportError(options.archive, "not enough memory for the debug sizes");
        return ExitFatal;
    }
    std::vector<std::string> unmatched;
    applySelection(archive, options.selection, unmatched);
    std::vector<ui32> rows;
    for (ui32 i = 0; i < archive.entryCount; ++i) {
        if (archive.selected[i])
            rows.push_back(i);
    }
    if (options.json)
        printJson(archive, rows, debugSizes);
    else
        printTable(archive, rows, debugSizes);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        reportError("standard output", "could not be written");
        return ExitFatal;
    }
    return ExitSuccess;
}
