// Debug sizes in O(n log n), equal to those of the quadratic exchange sort.
#include "view/debugsize.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

namespace qel {

namespace {

// Reads a 32-bit pattern as a two's-complement signed number.
std::int32_t asSigned(ui32 value)
{
    return static_cast<std::int32_t>(value);
}

// Counts marked positions; prefix(i) is the number of marks at positions
// 0..i-1.
class FenwickTree {
public:
    explicit FenwickTree(std::size_t size) : tree_(size + 1, 0) {}

    void mark(std::size_t position)
    {
        for (std::size_t i = position + 1; i < tree_.size(); i += i & (~i + 1))
            ++tree_[i];
    }

    ui32 prefix(std::size_t end) const
    {
        ui32 sum = 0;
        for (std::size_t i = end; i > 0; i -= i & (~i + 1))
            sum += tree_[i];
        return sum;
    }

private:
    std::vector<ui32> tree_;
};

// For one group of equal offsets, given in directory order as
// members[0..k-1], and the tree of every entry with a smaller offset, finds
// the member the exchange sort leaves last. The queue is followed backwards
// from its last place: undoing r rotations of a queue of j members moves a
// place t to (t + r) mod j, and the member that joined when the queue grew to
// j members sits at place j-1.
ui32 lastOfGroup(const std::pair<std::int32_t, ui32>* members, std::size_t k,
                 const FenwickTree& smaller, ui32 smallerTotal)
{
    std::size_t place = k - 1;
    for (std::size_t j = k; j > 0; --j) {
        const ui32 member = members[j - 1].second;
        const ui32 before = smaller.prefix(member + 1);
        const ui32 upTo = j < k ? smaller.prefix(members[j].second) : smallerTotal;
        place = (place + (upTo - before)) % j;
        if (place == j - 1)
            return member;
    }
    return members[0].second;
}

} // namespace

bool computeDebugSizes(const ui32* offsets, const ui32* sizes, ui32 count,
                       std::vector<std::int32_t>& debugSizes)
{
    debugSizes.clear();
    if (count == 0)
        return true;
    try {
        debugSizes.assign(count, 0);
        // sorting by (offset, entry) keeps each group in directory order
        std::vector<std::pair<std::int32_t, ui32>> order(count);
        for (ui32 i = 0; i < count; ++i)
            order[i] = {asSigned(offsets[i]), i};
        std::sort(order.begin(), order.end());

        FenwickTree smaller(count);
        ui32 smallerTotal = 0;
        std::size_t start = 0;
        while (start < count) {
            std::size_t end = start + 1;
            while (end < count && order[end].first == order[start].first)
                ++end;
            const ui32 last = end - start == 1
                ? order[start].second
                : lastOfGroup(&order[start], end - start, smaller, smallerTotal);
            for (std::size_t m = start; m < end; ++m) {
                const ui32 entry = order[m].second;
                if (entry != last)
                    debugSizes[entry] = asSigned(0u - sizes[entry]);
            }
            if (end < count) {
                const ui32 next = order[end].second;
                debugSizes[last] = asSigned(offsets[next] - offsets[last] - sizes[last]);
            }
            for (std::size_t m = start; m < end; ++m)
                smaller.mark(order[m].second);
            smallerTotal += static_cast<ui32>(end - start);
            start = end;
        }
    } catch (const std::bad_alloc&) {
        std::vector<std::int32_t>().swap(debugSizes);
        return false;
    } catch (const std::length_error&) {
        std::vector<std::int32_t>().swap(debugSizes);
        return false;
    }
    return true;
}

} // namespace qel
