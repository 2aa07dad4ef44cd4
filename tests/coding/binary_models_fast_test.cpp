// The binary models' fast forms against their plain rules: the squash table
// against the interpolated knots at every input and past both limits, the
// counter's in-place update against the unpacked one over every count and
// probabilities at and between both ends.
#include <gtest/gtest.h>

#include <cstdint>

#include "coding/binary_models.h"

namespace plux {
namespace {

TEST(BinaryModelsFast, SquashTableIsTheInterpolation) {
    for (int d = -3 * kLogisticLimit; d <= 3 * kLogisticLimit; ++d) ASSERT_EQ(squash(d), squashByKnots(d)) << d;
}

// The update as first written: unpack, move, repack.
template <int kLimit>
std::uint32_t unpackedUpdate(std::uint32_t state, int bit) {
    const std::int32_t p = static_cast<std::int32_t>(state >> 10);
    const int n = static_cast<int>(state & 1023u);
    const std::int64_t delta = (bit ? (1 << 22) - 1 : 0) - p;
    const std::int32_t next = p + static_cast<std::int32_t>((delta * binary_models_detail::kCounterRates[n]) >> 16);
    return (static_cast<std::uint32_t>(next) << 10) | static_cast<std::uint32_t>(n < kLimit ? n + 1 : n);
}

template <int kLimit>
void expectUpdatesAgree() {
    const std::uint32_t probabilities[] = {0, 1, 2, 1000, 1u << 21, (1u << 22) - 1000, (1u << 22) - 2, (1u << 22) - 1};
    for (int n = 0; n <= kLimit; ++n)
        for (const std::uint32_t p : probabilities)
            for (int bit = 0; bit < 2; ++bit) {
                BitCounter c;
                c.state = (p << 10) | static_cast<std::uint32_t>(n);
                updateCounter<kLimit>(c, bit);
                ASSERT_EQ(c.state, unpackedUpdate<kLimit>((p << 10) | static_cast<std::uint32_t>(n), bit))
                    << "n " << n << " p " << p << " bit " << bit;
            }
}

TEST(BinaryModelsFast, InPlaceCounterUpdateIsTheUnpackedOne) {
    expectUpdatesAgree<255>();
    expectUpdatesAgree<1023>();
}

}  // namespace
}  // namespace plux
