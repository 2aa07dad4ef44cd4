// The rows-above part of the two-value test, a chunk of columns at a time;
// built twice like the context row terms, both giving the same integers.
#include "image/two_value_row_terms.h"
#include "image/vector_clones.h"

namespace plux {

PLUX_VECTOR_CLONES
void prepareTwoValueRowTerms(TwoValueRowTerms& t, const ContextRowTerms& above, int count) {
    const std::int32_t* up = above.twoValueUp;
    const std::int32_t* up2 = above.twoValueUp2;
    // Selects on all-ones masks, no bool logic: the loop vectorises.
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
