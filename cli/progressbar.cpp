// The progress bar, drawn with a carriage return over its own line.
#include "progressbar.h"

#include "system.h"

#include <algorithm>
#include <cstdio>

// Draws a one-line bar by rewriting the same terminal line, each redraw starting with a carriage
// return. The constructor settles once whether drawing is allowed; show then draws and marks the
// bar as drawn, and clear, which the destructor also runs, erases it only while that mark is set.
ProgressBar::ProgressBar(const char* label, bool quiet) : label_(label), enabled_(!quiet && standardErrorIsTerminal())
{
}

ProgressBar::~ProgressBar()
{
    clear();
}

void ProgressBar::show(std::uint64_t done, std::uint64_t total)
{
    if (!enabled_)
        return;
    const auto now = std::chrono::steady_clock::now();
    // The first draw and one with done at or past total skip the time limit, so the full bar is
    // not lost.
    if (drawn_ && now - lastDrawn_ < std::chrono::milliseconds(100) && done < total)
        return;
    lastDrawn_ = now;
    constexpr int Width = 30;
    // A total of 0 counts as complete. 15 of 40 gives 0.375: 11 of 30 cells filled and 37%, both
    // rounded down.
    const double fraction = total == 0 ? 1.0 : static_cast<double>(done > total ? total : done) / total;
    const int filled = static_cast<int>(fraction * Width);
    char bar[Width + 1];
    for (int i = 0; i < Width; ++i)
        bar[i] = i < filled ? '#' : '.';
    bar[Width] = '\0';
    char line[128];
    // snprintf returns the length of the uncut text, which a long label can push past 127, so the
    // write below caps it.
    const int length =
        std::snprintf(line, sizeof line, "\r%s [%s] %3d%%", label_.c_str(), bar, static_cast<int>(fraction * 100));
    // a bar that cannot be drawn on standard error has nowhere to be told
    if (length > 0)
        static_cast<void>(writeStream(stderr, line, std::min(static_cast<std::size_t>(length), sizeof line - 1)));
    drawn_ = true;
}

void ProgressBar::clear()
{
    if (!drawn_)
        return;
    static const char eraseLine[] = "\r\033[K";
    static_cast<void>(writeStream(stderr, eraseLine, sizeof eraseLine - 1));
    drawn_ = false;
}
