// Mode z's context levels, counted by comparisons: each level at both sides
// of every bound and at the ends of the offsets' range.
#include <gtest/gtest.h>

#include "image/z_sample_context.h"

namespace plux {
namespace {

TEST(ZSampleContext, FiveLevelOffsetsAtEveryBound) {
    const struct {
        int offset, level;
    } cases[] = {{-255, 0}, {-4, 0}, {-3, 1}, {-1, 1}, {0, 2}, {1, 3}, {3, 3}, {4, 4}, {255, 4}};
    for (const auto& c : cases) EXPECT_EQ(offsetSign5(c.offset), c.level) << c.offset;
}

TEST(ZSampleContext, SignsAtAndAroundZero) {
    const struct {
        int value, sign;
    } cases[] = {{-255, 2}, {-1, 2}, {0, 0}, {1, 1}, {255, 1}};
    for (const auto& c : cases) EXPECT_EQ(signOf(c.value), c.sign) << c.value;
}

}  // namespace
}  // namespace plux
