/*
 * Feeds random changes to the tree and to a plain array, then holds single counts, prefix sums and
 * searches to that array. A second test pins the raw entries, so the layout is fixed as well as
 * the answers. The calls work on the caller's 16-bit array, where all zeros stand for an empty
 * tree.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "coding/count_tree.h"

namespace plux::count_tree {
namespace {

// The tree against plain per-symbol counts, for both sizes the models use.
TEST(CountTree, AgreesWithPlainCountsAfterRandomUpdates) {
    for (int symbolCount : {32, 257}) {
        SCOPED_TRACE(symbolCount);
        std::mt19937 random(static_cast<std::uint32_t>(symbolCount));
        std::vector<std::uint16_t> entries(static_cast<std::size_t>(symbolCount), 0);
        std::vector<int> plain(static_cast<std::size_t>(symbolCount), 0);
        for (int round = 0; round < 3000; ++round) {
            const int symbol = static_cast<int>(random() % static_cast<std::uint32_t>(symbolCount));
            // The halving rounds toward zero: 5 drops by 2 to 3, and 1 stays 1, so no count goes
            // negative. The cast below turns -2 into 65534, which subtracts only because 16-bit
            // sums wrap.
            const int delta = plain[symbol] > 0 && random() % 4 == 0 ? -plain[symbol] / 2 : static_cast<int>(1 + random() % 3);
            add(entries.data(), symbolCount, symbol, static_cast<std::uint16_t>(delta));
            plain[symbol] += delta;
        }
        int below = 0;
        for (int s = 0; s < symbolCount; ++s) {
            ASSERT_EQ(countOf(entries.data(), s), plain[s]) << s;
            ASSERT_EQ(sumBelow(entries.data(), s), below) << s;
            // Tries each target a symbol owns. With counts 2, 0, 3, targets 0-1 belong to symbol 0
            // and 2-4 to symbol 2; a zero count owns none, so search must skip it.
            for (int t = below; t < below + plain[s]; ++t) {
                const Hit hit = search(entries.data(), symbolCount, static_cast<std::uint16_t>(t));
                ASSERT_EQ(hit.symbol, s) << t;
                ASSERT_EQ(hit.cumulative, below) << t;
            }
            below += plain[s];
            ASSERT_EQ(sumThrough(entries.data(), s), below) << s;
        }
    }
}

TEST(CountTree, EntriesFollowTheFenwickLayout) {
    std::vector<std::uint16_t> entries(32, 0);
    for (int s = 0; s < 32; ++s) add(entries.data(), 32, s, static_cast<std::uint16_t>(s + 1));
    EXPECT_EQ(entries[0], 1);            // symbol 0 alone
    EXPECT_EQ(entries[1], 2);            // symbol 1
    EXPECT_EQ(entries[2], 2 + 3);        // symbols 1-2
    EXPECT_EQ(entries[6], 6 + 7);        // symbols 5-6
    EXPECT_EQ(entries[8], 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9);  // symbols 1-8
}

}  // namespace
}  // namespace plux::count_tree
