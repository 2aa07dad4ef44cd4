/*
 * Pins the exact text of the two report lines, where bpb is coded bits per input byte: 500 * 8 /
 * 1000 gives 4.000.
 */
#include "driver/result_line.h"

#include <gtest/gtest.h>

namespace plux {
namespace {

TEST(ResultLine, SizesAreShownWhole) {
    // Cut to 32 bits, 4294967306 would read as 10.
    const struct { std::uint64_t input, coded; const char* line; } cases[] = {
        {1000, 500, "\n\n1000 -> 500 = 4.000bpb\n"},
        {3, 1, "\n\n3 -> 1 = 2.667bpb\n"},
        // Past 32 bits nothing wraps.
        {5'000'000'000, 4'294'967'306, "\n\n5000000000 -> 4294967306 = 6.872bpb\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(resultLine(c.input, c.coded), c.line);
}

TEST(ResultLine, Dimensions) {
    EXPECT_EQ(dimensionsLine(512, 0), "Dimensions: 512 x 0\n");
}

}  // namespace
}  // namespace plux
