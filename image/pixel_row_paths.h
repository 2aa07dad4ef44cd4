// The pixel predictor's fast paths for the decoder's rows: the error levels
// carried from sample to sample in a copy or in vector lanes, and the bias
// context from comparison values prepared for the chunk (context_row_terms.h).
// The rule they stand for is pixel_predictor.h; the pixel predictor's tests
// hold them to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "image/comparison_lanes.h"
#include "image/pixel_predictor.h"
#include "image/simd.h"

namespace plux {

namespace pixel_detail {

// comparisonBits with the four neighbours from the rows above and 2N - NN
// prepared in the lanes comparison_lanes.h defines: the eight values go
// into two vectors whose sign masks are the bits in order; the compares are
// signed 32-bit ones, exact for every p.
// The complement of comparisonBitsAbove: the bits of the values below p.
[[gnu::always_inline]] inline unsigned comparisonBitsBelow(const std::int32_t* aboveLow,
                                                           const std::int32_t* aboveHigh, int w, int ww, int p) {
#if PLUX_SSE2
    // Lanes W, WW, then compareLow's; compareHigh's with 2W - WW shifted
    // into the last (the static_asserts of comparison_lanes.h hold the order).
    const __m128i low = _mm_unpacklo_epi64(_mm_unpacklo_epi32(_mm_cvtsi32_si128(w), _mm_cvtsi32_si128(ww)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(aboveLow)));
    const __m128i high =
        _mm_or_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(aboveHigh)),
                     _mm_slli_si128(_mm_cvtsi32_si128(2 * w - ww), 4 * comparisonHighLane(kCompareCurveW)));
    const __m128i prediction = _mm_set1_epi32(p);
    return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(prediction, low))) |
                                 _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(prediction, high)))
                                     << kComparisonVectorLanes);
#else
    const int n = aboveLow[comparisonLowLane(kCompareN)], ne = aboveLow[comparisonLowLane(kCompareNE)];
    const int nw = aboveHigh[comparisonHighLane(kCompareNW)], nn = aboveHigh[comparisonHighLane(kCompareNN)];
    return static_cast<unsigned>(comparisonBits(w, ww, n, nw, ne, nn, p)) ^ 255u;
#endif
}

[[gnu::always_inline]] inline int comparisonBitsAbove(const std::int32_t* aboveLow, const std::int32_t* aboveHigh,
                                                      int w, int ww, int p) {
    return static_cast<int>(comparisonBitsBelow(aboveLow, aboveHigh, w, ww, p) ^ 255u);
}

}  // namespace pixel_detail

// The error levels as a row loop carries them from sample to sample, in a
// copy of the state's array (written back at the row's end).
struct RowErrorLevelCopy {
    std::int32_t copy[kSubPredictionCount];

    template <int kFirst, int kCount>
    void load(const std::int32_t (&subErrorLevel)[kSubPredictionCount]) {
        for (int k = 0; k < kCount; ++k) copy[kFirst + k] = subErrorLevel[kFirst + k];
    }
    template <int kFirst, int kCount>
    void store(std::int32_t (&subErrorLevel)[kSubPredictionCount]) const {
        for (int k = 0; k < kCount; ++k) subErrorLevel[kFirst + k] = copy[kFirst + k];
    }
};

template <int kFirst, int kCount, class ErrorSum>
inline void stepErrorLevels(RowErrorLevelCopy& levels, const ErrorSum& errorSumOf, std::int32_t (&level)[kCount]) {
    stepErrorLevels<kFirst, kCount>(levels.copy, errorSumOf, level);
}

#if PLUX_SSE2
// The same with the two or three levels of a plane in the low lanes of one
// vector, which can stay in a vector register (the row loop has few general
// registers to spare).
struct RowErrorLevelLanes {
    __m128i lanes;  // lane k: sub-prediction kFirst + k

    template <int kFirst, int kCount>
    void load(const std::int32_t (&subErrorLevel)[kSubPredictionCount]) {
        static_assert(kCount == 2 || kCount == 3);
        lanes = _mm_setr_epi32(subErrorLevel[kFirst], subErrorLevel[kFirst + 1],
                               kCount == 3 ? subErrorLevel[kFirst + 2] : 0, 0);
    }
    template <int kFirst, int kCount>
    void store(std::int32_t (&subErrorLevel)[kSubPredictionCount]) const {
        alignas(16) std::int32_t lane[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lane), lanes);
        for (int k = 0; k < kCount; ++k) subErrorLevel[kFirst + k] = lane[k];
    }
};

template <int kFirst, int kCount, class ErrorSum>
inline void stepErrorLevels(RowErrorLevelLanes& levels, const ErrorSum& errorSumOf, std::int32_t (&level)[kCount]) {
    static_assert(kCount == 2 || kCount == 3);
    __m128i sums = _mm_unpacklo_epi32(_mm_cvtsi32_si128(errorSumOf(kFirst)), _mm_cvtsi32_si128(errorSumOf(kFirst + 1)));
    if constexpr (kCount == 3) sums = _mm_unpacklo_epi64(sums, _mm_cvtsi32_si128(errorSumOf(kFirst + 2)));
    // Lane arithmetic wraps; the scalar sums it stands for stay far inside
    // int32 (a level is at most 4 times the largest sum, 8 * 32768).
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(levels.lanes, levels.lanes), levels.lanes), sums);
    // Truncating division by 4: negative lanes get 3 added before the
    // arithmetic shift. A level lies within +-2^20 (blendPlane2 shows why),
    // so its bits 31 and 30 are both its sign: the top two bits, shifted
    // down, are that 3 or 0.
    levels.lanes = _mm_srai_epi32(_mm_add_epi32(sum, _mm_srli_epi32(sum, 30)), 2);
    level[0] = _mm_cvtsi128_si32(sum);
    level[1] = _mm_cvtsi128_si32(_mm_shuffle_epi32(sum, 0x55));
    if constexpr (kCount == 3) level[2] = _mm_cvtsi128_si32(_mm_shuffle_epi32(sum, 0xAA));
}
#endif

// The decoder row's carrier of plane kPlane's levels: plane 0's two in
// vector lanes, plane 2's three in a copy (measured on keong_macan, plane 2's
// in lanes cost about 2 M instructions more, plane 0's save 1 M to 2 M).
template <int kPlane>
#if PLUX_SSE2
using RowErrorLevels = std::conditional_t<kPlane == 0, RowErrorLevelLanes, RowErrorLevelCopy>;
#else
using RowErrorLevels = RowErrorLevelCopy;
#endif

// correctPredictionWith with the comparisons' rows-above values prepared
// (comparisonBitsAbove); instead of `biasContext` it sets `cell` to the
// context's statistics, where the row loop counts the residual.
template <int kPlane>
inline int correctPredictionAbove(PredictorState& state, const BiasTables& bias, const PlaneRows& rows, int x, int p,
                                  int above, const std::int32_t* compareLow, const std::int32_t* compareHigh,
                                  BiasCell*& cell) {
    const std::int16_t* s0 = rows.samples.row0;
    const int w = s0[x - 1], ww = s0[x - 2];
    const int nw = rows.samples.row1[x - 1];
    const int activity = std::abs(w - nw) + std::abs(w - ww) + std::abs(int{rows.errors[0][x - 1]}) + above;
    const std::size_t modelClass = pixel_detail::planeModelIndex<kPlane>(activity);
    state.modelClass = static_cast<int>(modelClass);

    // The context modelClass + 32 * (below ^ 255) is modelClass + 32 * 255 -
    // 32 * below: the address needs no complement, and unsigned indices (the
    // model class 0..23, below 0..255) no sign extension. Both pointers lie
    // inside the 8192 cells.
    const std::size_t below = pixel_detail::comparisonBitsBelow(compareLow, compareHigh, w, ww, p);
    BiasCell* const allAtOrAbove = bias.cells + (std::size_t{32 * 255} + modelClass);
    cell = allAtOrAbove - 32 * below;
    return biasCorrectedPrediction(*cell, p);
}

}  // namespace plux
