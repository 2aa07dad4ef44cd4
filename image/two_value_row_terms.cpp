// The rows-above part of the two-value test, a chunk of columns at a time;
// built twice like the context row terms, both giving the same integers.
#include "image/two_value_row_terms.h"

#include <cstring>

#include "image/context_row_terms.h"
#include "image/simd.h"

namespace plux {

namespace {

// Eight 32-bit lanes: eight columns a round.
using Wide = simd::Int32x8;
constexpr int kLanes = 8;

[[gnu::always_inline]] inline Wide load(const std::int32_t* p) {
    Wide v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

[[gnu::always_inline]] inline void put(std::int32_t* out, const Wide& v) { std::memcpy(out, &v, sizeof v); }

// Entries i .. i+7. Compares give all-ones lanes where they hold, so the
// selects and the mask need no bool logic.
[[gnu::always_inline]] inline void termsOfEight(TwoValueRowTerms& t, const std::int32_t* up,
                                                const std::int32_t* up2, int i) {
    const Wide nn = load(up2 + i), ne = load(up + i + 2), n = load(up + i + 1), nw = load(up + i);
    const Wide neIsFirst = ne == nn, nIsFirst = n == nn, nwIsFirst = nw == nn;
    // The first of NE, N, NW (in the test's order) that differs from NN; NW
    // where none does, which is NN then.
    const Wide second = neIsFirst ? (nIsFirst ? nw : n) : ne;
    // NE is NN or the second value by construction; N and NW must be one of
    // the two, else the entry is all ones (-1).
    const Wide twoValues = (nIsFirst | (n == second)) & (nwIsFirst | (nw == second));
    put(t.first + i, nn);
    put(t.second + i, second);
    put(t.mask + i, (neIsFirst & 4) | (nIsFirst & 8) | (nwIsFirst & 16) | ~twoValues);
}

}  // namespace

PLUX_VECTOR_CLONES
void prepareTwoValueRowTerms(TwoValueRowTerms& t, const ContextRowTerms& above, int count) {
    const std::int32_t* up = above.twoValueUp;
    const std::int32_t* up2 = above.twoValueUp2;
    if (count >= kLanes) {
        // Vectors to the chunk's end, the last one overlapping the one
        // before where the count is no multiple of eight (its entries are
        // the same integers again). It reads up to entry count + 1 of `up`
        // and count - 1 of `up2`, as the plain expressions do.
        int i = 0;
        for (; i + kLanes <= count; i += kLanes) termsOfEight(t, up, up2, i);
        if (i < count) termsOfEight(t, up, up2, count - kLanes);
        return;
    }
    // Selects on all-ones masks, no bool logic.
    for (int i = 0; i < count; ++i) {
        const std::int32_t nn = up2[i], ne = up[i + 2], n = up[i + 1], nw = up[i];
        const std::int32_t neIsFirst = -static_cast<std::int32_t>(ne == nn);
        const std::int32_t nIsFirst = -static_cast<std::int32_t>(n == nn);
        const std::int32_t nwIsFirst = -static_cast<std::int32_t>(nw == nn);
        // The first of NE, N, NW (in the test's order) that differs from NN.
        std::int32_t second = nwIsFirst != 0 ? nn : nw;
        second = nIsFirst != 0 ? second : n;
        second = neIsFirst != 0 ? second : ne;
        // NE is NN or the second value by construction; N and NW must be one
        // of the two, else the entry is all ones (-1).
        const std::int32_t twoValues = (nIsFirst | -static_cast<std::int32_t>(n == second)) &
                                       (nwIsFirst | -static_cast<std::int32_t>(nw == second));
        t.first[i] = nn;
        t.second[i] = second;
        t.mask[i] = (neIsFirst & 4) | (nIsFirst & 8) | (nwIsFirst & 16) | ~twoValues;
    }
}

}  // namespace plux
