#include "view/debugsize.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <utility>
#include <vector>

using namespace qel;

namespace {

// The exchange procedure as written: order the offsets (signed 32-bit) by
// swapping key[p] and key[q] whenever key[p] > key[q], then give each entry
// the distance to the data of the entry after it, and the last one 0.
std::vector<std::int32_t> exchangeDebugSizes(const std::vector<ui32>& offsets,
                                             const std::vector<ui32>& sizes)
{
    const std::size_t n = offsets.size();
    std::vector<std::int32_t> key(n);
    std::vector<std::size_t> order(n);
    for (std::size_t p = 0; p < n; ++p) {
        key[p] = static_cast<std::int32_t>(offsets[p]);
        order[p] = p;
    }
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = p + 1; q < n; ++q)
            if (key[p] > key[q]) {
                std::swap(key[p], key[q]);
                std::swap(order[p], order[q]);
            }
    std::vector<std::int32_t> debug(n, 0);
    for (std::size_t p = 0; p + 1 < n; ++p) {
        const std::size_t c = order[p];
        const std::size_t x = order[p + 1];
        debug[c] = static_cast<std::int32_t>(offsets[x] - offsets[c] - sizes[c]);
    }
    if (n > 0)
        debug[order[n - 1]] = 0;
    return debug;
}

std::vector<std::int32_t> fastDebugSizes(const std::vector<ui32>& offsets, const std::vector<ui32>& sizes)
{
    std::vector<std::int32_t> debug;
    EXPECT_TRUE(computeDebugSizes(offsets.data(), sizes.data(), static_cast<ui32>(offsets.size()), debug));
    return debug;
}

} // namespace

struct DebugSizeCase {
    const char* name;
    std::vector<ui32> offsets;
    std::vector<ui32> sizes;
    std::vector<std::int32_t> expected;
};

void PrintTo(const DebugSizeCase& c, std::ostream* out)
{
    *out << c.name;
}

class DebugSizeExamples : public testing::TestWithParam<DebugSizeCase> {};

TEST_P(DebugSizeExamples, MatchesHandComputedValues)
{
    const DebugSizeCase& c = GetParam();
    EXPECT_EQ(fastDebugSizes(c.offsets, c.sizes), c.expected);
    EXPECT_EQ(exchangeDebugSizes(c.offsets, c.sizes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebugSizeExamples,
    testing::Values(
        DebugSizeCase{"Empty", {}, {}, {}},
        DebugSizeCase{"SingleEntry", {40}, {5}, {0}},
        DebugSizeCase{"GapAfterFirst", {12, 40}, {20, 5}, {8, 0}},
        // the exchange order is 2, 1, 0, 3: entry 0, not entry 1, is last
        // among the two at offset 50, so entry 1 gets minus its size
        DebugSizeCase{"TiesFollowExchangeOrder", {50, 50, 0, 60}, {10, 4, 0, 1}, {0, -4, 50, 0}},
        DebugSizeCase{"OverlapShowsNegative", {10, 12}, {5, 1}, {-3, 0}},
        // 0xFFFFFFF0 reads as -16 and comes first; 8 - (-16) - 4 = 20
        DebugSizeCase{"HighOffsetsAreNegative", {8, 0xFFFFFFF0u}, {2, 4}, {0, 20}},
        DebugSizeCase{"DifferenceWraps", {0x80000000u, 16}, {4, 2}, {-2147483636, 0}},
        // minus a size above 2^31 wraps to a positive value
        DebugSizeCase{"HugeTwinSizeWraps", {8, 8, 20}, {0x80000001u, 1, 0}, {0x7FFFFFFF, 11, 0}},
        DebugSizeCase{"PointersAtZeroThenData", {0, 0, 0, 100}, {0, 0, 0, 7}, {0, 0, 100, 0}}),
    [](const testing::TestParamInfo<DebugSizeCase>& info) { return info.param.name; });

// Random directories with few distinct offsets (many ties, offsets on both
// sides of 2^31, sizes that wrap) against the procedure as written.
TEST(DebugSizeTest, MatchesExchangeProcedureOnRandomInput)
{
    std::mt19937 random(20240611);
    const ui32 specialValues[] = {0, 1, 2, 100, 0x7FFFFFFFu, 0x80000000u, 0x80000001u, 0xFFFFFFFFu};
    auto pick = [&random](ui32 bound) { return std::uniform_int_distribution<ui32>(0, bound - 1)(random); };
    for (int round = 0; round < 4000; ++round) {
        const ui32 n = 1 + pick(round < 3000 ? 16 : 300);
        std::vector<ui32> pool(1 + pick(6));
        for (ui32& value : pool)
            value = pick(3) == 0 ? specialValues[pick(8)] : pick(200);
        std::vector<ui32> offsets(n), sizes(n);
        for (ui32 i = 0; i < n; ++i) {
            offsets[i] = pool[pick(static_cast<ui32>(pool.size()))];
            sizes[i] = pick(4) == 0 ? specialValues[pick(8)] : pick(50);
        }
        ASSERT_EQ(fastDebugSizes(offsets, sizes), exchangeDebugSizes(offsets, sizes))
            << "round " << round << ", " << n << " entries";
    }
}
