// The encoder's chunk passes: sub-predictions and squared errors, error sums,
// the error-level recurrence with the blend, then the comparison bits, the
// activity and the two-value decision. All but the recurrence are plain
// loops of integer arithmetic and selects that the compiler vectorises;
// built twice like the set row terms, both builds giving the same integers.
#include "image/enc_chunk_samples.h"

#include "image/plane_coder.h"
#include "image/vector_clones.h"

namespace plux {

namespace {

using pixel_detail::blendPlane0;
using pixel_detail::blendPlane2;

// Plane 0's sub-predictions are 0 and 1, plane 2's 2, 3 and 4.
template <int kPlane>
inline constexpr int kSubCount = kPlane == 0 ? 2 : (kPlane == 2 ? 3 : 0);
template <int kPlane>
inline constexpr int kFirstSub = kPlane == 0 ? 0 : 2;

// The plane sample a cross-plane sub-prediction adds to its set's
// prediction (predictPlaneWith), or null for an own one.
template <int kPlane>
const std::int16_t* crossPlane(const PlaneRows& rows, int slot) {
    if constexpr (kPlane == 0) return slot == 1 ? rows.plane1.row0 : nullptr;
    return slot == 0 ? rows.plane0.row0 : (slot == 1 ? rows.plane1.row0 : nullptr);
}

// The sub-predictions, their squared errors (stored where the rows below and
// the samples to the right read them) and their eight-cell error sums.
template <int kPlane>
[[gnu::always_inline]] inline void sumSquaredErrors(ChunkSamples& c, const PlaneRows& rows,
                                                    const ChunkSetPredictions& sets, const ContextRowTerms& t,
                                                    int first, int count) {
    const std::int16_t* samples = rows.sampleOut + first;
    for (int slot = 0; slot < kSubCount<kPlane>; ++slot) {
        const int j = kFirstSub<kPlane> + slot;
        std::int32_t* sub = c.subPrediction[slot];
        const std::int32_t* set = sets.value[slot];
        const std::int16_t* cross = crossPlane<kPlane>(rows, slot);
        if (cross != nullptr) {
            cross += first;
            for (int i = 0; i < count; ++i) sub[i] = set[i] + cross[i];
        } else {
            for (int i = 0; i < count; ++i) sub[i] = set[i];
        }
        std::int16_t* squares = rows.squareOut[j] + first;
        for (int i = 0; i < count; ++i) squares[i] = storedSquare(samples[i], sub[i]);
        // W and WW of the first columns are the last ones of the chunk before
        // (or column 0 and the margin, which this row never writes).
        const std::int32_t* above = t.squares[j];
        std::int32_t* sum = c.errorSum[slot];
        for (int i = 0; i < count; ++i) sum[i] = squares[i - 1] + squares[i - 2] + above[i];
    }
}

// predictPlaneWith along the chunk: the error levels are a recurrence from
// column to column, so this loop is serial.
template <int kPlane>
[[gnu::always_inline]] inline void blendSubPredictions(ChunkSamples& c, PredictorState& state,
                                                       const ChunkSetPredictions& sets, int count) {
    if constexpr (kPlane == 1) {
        for (int i = 0; i < count; ++i) c.planePrediction[i] = sets.value[0][i];
    } else if constexpr (kPlane == 0) {
        std::int32_t levelA = state.subErrorLevel[0], levelB = state.subErrorLevel[1];
        for (int i = 0; i < count; ++i) {
            const std::int32_t a = 3 * levelA + c.errorSum[0][i];
            const std::int32_t b = 3 * levelB + c.errorSum[1][i];
            c.planePrediction[i] = blendPlane0(c.subPrediction[0][i], c.subPrediction[1][i], a, b);
            levelA = a / 4;
            levelB = b / 4;
        }
        state.subErrorLevel[0] = levelA;
        state.subErrorLevel[1] = levelB;
    } else {
        std::int32_t levelA = state.subErrorLevel[2], levelB = state.subErrorLevel[3];
        std::int32_t levelC = state.subErrorLevel[4];
        for (int i = 0; i < count; ++i) {
            const std::int32_t a = 3 * levelA + c.errorSum[0][i];
            const std::int32_t b = 3 * levelB + c.errorSum[1][i];
            const std::int32_t cc = 3 * levelC + c.errorSum[2][i];
            c.planePrediction[i] =
                blendPlane2(c.subPrediction[0][i], c.subPrediction[1][i], c.subPrediction[2][i], a, b, cc);
            levelA = a / 4;
            levelB = b / 4;
            levelC = cc / 4;
        }
        state.subErrorLevel[2] = levelA;
        state.subErrorLevel[3] = levelB;
        state.subErrorLevel[4] = levelC;
    }
    for (int slot = 0; slot < kSubCount<kPlane>; ++slot)
        state.subPrediction[kFirstSub<kPlane> + slot] = c.subPrediction[slot][count - 1];
}

// correctPredictionWith's parts that do not need the residual just coded:
// the activity less |E(W)| and the eight comparison bits against p.
template <int kPlane>
[[gnu::always_inline]] inline void compareNeighbours(ChunkSamples& c, const PlaneRows& rows,
                                                     const ContextRowTerms& t, int first, int count) {
    const std::int16_t* s0 = rows.samples.row0 + first;
    const std::int16_t* s1 = rows.samples.row1 + first;
    const std::int16_t* s2 = rows.samples.row2 + first;
    for (int i = 0; i < count; ++i) {
        const int w = s0[i - 1], ww = s0[i - 2];
        const int n = s1[i], nw = s1[i - 1], ne = s1[i + 1];
        const int nn = s2[i];
        const int p = c.planePrediction[i];
        c.activity[i] = std::abs(w - nw) + std::abs(w - ww) + t.activity[i];
        int bits = 2 * w - ww >= p;
        bits = 2 * bits + (2 * n - nn >= p);
        bits = 2 * bits + (nn >= p);
        bits = 2 * bits + (nw >= p);
        bits = 2 * bits + (n >= p);
        bits = 2 * bits + (ne >= p);
        bits = 2 * bits + (ww >= p);
        bits = 2 * bits + (w >= p);
        c.context[i] = 8 * kPlane + 32 * bits;
    }
}

// findTwoValues and encodeTwoValue's choice of symbol, for every column:
// the second value is the first neighbour (in the test's order) that differs
// from the first, and the test passes when every neighbour is one of the two.
template <int kPlane>
[[gnu::always_inline]] inline void decideTwoValues(ChunkSamples& c, const PlaneRows& rows,
                                                   const ContextRowTerms& t, int first, int count) {
    using namespace chunk_samples_detail;
    const std::int16_t* own = rows.samples.row0 + first;
    const std::int16_t* reference = (kPlane == 1 ? rows.samples.row1 : rows.plane1.row0) + first;
    for (int i = 0; i < count; ++i) {
        const int w = own[i - 1] - reference[i - 1], ww = own[i - 2] - reference[i - 2];
        const int target = own[i] - reference[i];
        const int ne = t.twoValueAbove[0][i], n = t.twoValueAbove[1][i], nw = t.twoValueAbove[2][i];
        const int firstValue = t.twoValueAbove[3][i];  // NN
        int second = nw == firstValue ? firstValue : nw;
        second = n == firstValue ? second : n;
        second = ne == firstValue ? second : ne;
        second = ww == firstValue ? second : ww;
        second = w == firstValue ? second : w;
        // Every flag an int select, no bool logic: the loop then vectorises.
        const auto isFirst = [&](int value, int flag) { return value == firstValue ? flag : 0; };
        const auto isOneOfTwo = [&](int value) { return isFirst(value, 1) | (value == second ? 1 : 0); };
        const int twoValues = isOneOfTwo(w) & isOneOfTwo(ww) & isOneOfTwo(ne) & isOneOfTwo(n) & isOneOfTwo(nw);
        const int mask = isFirst(w, 1) + isFirst(ww, 2) + isFirst(ne, 4) + isFirst(n, 8) + isFirst(nw, 16);
        const int symbol = target == firstValue ? 0 : (target == second ? 1 : 2);
        const int decision = mask + 32 * kPlane + (symbol << kSymbolShift) +
                             (second != firstValue ? kSecondValueBit : 0);
        c.twoValue[i] = twoValues != 0 ? decision : kNoTwoValues;
    }
}

template <int kPlane>
[[gnu::always_inline]] inline void prepare(ChunkSamples& c, PredictorState& state, const PlaneRows& rows,
                                           const ChunkSetPredictions& sets, const ContextRowTerms& t, int first,
                                           int count) {
    c.firstColumn = first;
    sumSquaredErrors<kPlane>(c, rows, sets, t, first, count);
    blendSubPredictions<kPlane>(c, state, sets, count);
    compareNeighbours<kPlane>(c, rows, t, first, count);
    decideTwoValues<kPlane>(c, rows, t, first, count);
}

}  // namespace

PLUX_VECTOR_CLONES
void prepareChunkSamples(ChunkSamples& c, PredictorState& state, const PlaneRows& rows,
                         const ChunkSetPredictions& sets, const ContextRowTerms& context, int plane, int first,
                         int count) {
    switch (plane) {
        case 0: prepare<0>(c, state, rows, sets, context, first, count); break;
        case 1: prepare<1>(c, state, rows, sets, context, first, count); break;
        default: prepare<2>(c, state, rows, sets, context, first, count); break;
    }
}

}  // namespace plux
