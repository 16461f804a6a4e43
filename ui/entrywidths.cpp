// Width estimates of the entry list's cells from their characters' advances.
#include "entrywidths.h"

#include "view/entrycolumns.h"

#include <algorithm>
#include <utility>

using namespace qel;

namespace {

double textAdvance(const char* text, const CharAdvances& advances)
{
    double sum = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c)
        sum += advances[*c];
    return sum;
}

} // namespace

// The few widest are kept in a short list sorted widest first; an entry
// joins behind those of equal width, so that the earlier entry wins a tie.
std::vector<ui32> widestEntries(const ArchiveDirectory& directory, const std::vector<std::int32_t>& debugSizes,
                                int column, const CharAdvances& advances, std::size_t count)
{
    if (count == 0 || column < 0 || column >= EntryColumn::Count)
        return {};
    std::vector<std::pair<double, ui32>> widest;
    widest.reserve(count + 1);
    char buffer[EntryTextBufferSize];
    for (ui32 entry = 0; entry < directory.entryCount; ++entry) {
        const double advance =
            textAdvance(entryColumnText(directory, entry, column, debugSizes[entry], buffer), advances);
        if (widest.size() == count && advance <= widest.back().first)
            continue;
        const auto place = std::upper_bound(widest.begin(), widest.end(), advance,
                                            [](double x, const std::pair<double, ui32>& y) { return x > y.first; });
        widest.insert(place, {advance, entry});
        if (widest.size() > count)
            widest.pop_back();
    }
    std::vector<ui32> result;
    result.reserve(widest.size());
    for (const auto& candidate : widest)
        result.push_back(candidate.second);
    return result;
}
