// The row-above terms of the set predictors, summed a chunk of columns at a
// time. The loops are plain integer arithmetic that the compiler vectorises;
// where the processor has 256-bit integer vectors (absolute values, 32-bit
// products and sign extension in one instruction each) a second build of them
// is chosen at run time. Both builds compute the same integers.
#include "image/set_row_terms.h"
#include "image/vector_clones.h"

namespace plux {

PLUX_VECTOR_CLONES
void prepareSetRowTerms(SetRowTerms& t, const RingRows& rows, int first, int count, bool differenceSet,
                        bool analyse) {
    using set_row_detail::prepare;
    if (differenceSet) {
        if (analyse)
            prepare<true, true>(t, rows, first, count);
        else
            prepare<true, false>(t, rows, first, count);
    } else {
        if (analyse)
            prepare<false, true>(t, rows, first, count);
        else
            prepare<false, false>(t, rows, first, count);
    }
}

}  // namespace plux
