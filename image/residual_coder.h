// The residual coder, the second of the two per-sample coders of the image
// codec (the first is two_value_coder.h): magnitude bucket through one of the
// magnitude models, the offset inside the bucket uniformly, the sign with
// adaptive counts under a context of neighbouring residuals.
//
// Everything here runs once per sample, so it is inline and templated over
// the coder and the model (the codec uses ArithCoder and MagnitudeModel; tests
// record the calls). The statistics live as long as the codec.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "coding/arith.h"
#include "coding/order0.h"
#include "image/damaged_stream.h"

namespace plux {

// ---- Magnitude buckets -----------------------------------------------------

constexpr int kBucketCount = 20;
constexpr int kMaxBucket = kBucketCount - 1;

// The magnitude models code a bucket among 32 symbols (only 0 to kMaxBucket
// occur: every call passes kMaxBucket as the largest). Coded once per
// residual, they keep their counts in a flat table of the buckets alone.
constexpr int kMagnitudeSymbols = 32;
template <class Coder>
using BasicMagnitudeModel = BasicOrder0Model<Coder, FlatCounts<kMagnitudeSymbols, kBucketCount>>;
using MagnitudeModel = BasicMagnitudeModel<ArithCoder>;
// The largest magnitude the bucket table covers; the last bucket's offset is
// still coded among 64, so a stream can represent up to 259.
constexpr int kMaxResidualMagnitude = 255;

inline constexpr std::array<int, kBucketCount> bucketBase = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 16, 20, 28, 36, 52, 68, 100, 132, 196};
inline constexpr std::array<int, kBucketCount> bucketSize = {
    1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 4, 4, 8, 8, 16, 16, 32, 32, 64, 64};
// The buckets from here on hold more than one magnitude (an offset follows);
// bucket 0 holds magnitude 0 alone, every other bucket only magnitudes >= 1.
constexpr int kFirstWideBucket = 8;
static_assert([] {
    for (int b = 0; b < kBucketCount; ++b) {
        if ((bucketSize[b] > 1) != (b >= kFirstWideBucket)) return false;
        if ((bucketBase[b] == 0) != (b == 0)) return false;
    }
    return bucketSize[0] == 1;
}());

// Bucket of every magnitude 0..255: the largest b with bucketBase[b] <= m.
inline constexpr std::array<std::uint8_t, kMaxResidualMagnitude + 1> magnitudeBucket = [] {
    std::array<std::uint8_t, kMaxResidualMagnitude + 1> table{};
    int bucket = 0;
    for (int m = 0; m <= kMaxResidualMagnitude; ++m) {
        while (bucket + 1 < kBucketCount && bucketBase[bucket + 1] <= m) ++bucket;
        table[m] = static_cast<std::uint8_t>(bucket);
    }
    return table;
}();

// ---- Residual coder --------------------------------------------------------

struct SignStatistics {
    static constexpr int kCoarseContexts = 100;  // 0..74 are used
    static constexpr int kFineContexts = 512;
    std::uint16_t coarsePlusCounts[kCoarseContexts];
    std::uint16_t coarseMinusCounts[kCoarseContexts];
    std::uint16_t finePlusCounts[kFineContexts];
    std::uint16_t fineMinusCounts[kFineContexts];

    void reset() {
        for (int c = 0; c < kCoarseContexts; ++c) coarsePlusCounts[c] = coarseMinusCounts[c] = 1;
        for (int c = 0; c < kFineContexts; ++c) finePlusCounts[c] = fineMinusCounts[c] = 1;
    }
};

// The residuals around a sample that choose its sign context: the plane
// coder's north, west and north-west values, and the residuals two and three
// columns left and two and three rows up (read from the residual ring).
struct SignNeighbours {
    int n, w, nw;
    int ww, www, nn, nnn;
};

struct SignContext {
    int coarse;  // 0..74
    int fine;    // 0..511
};

// 0 for 0, then the codes for "> 2", "1 or 2", "< -2", "-1 or -2" in steps of `unit`.
inline int signClass(int e, int unit) {
    if (e > 2) return unit;
    if (e > 0) return 2 * unit;
    if (e < -2) return 3 * unit;
    if (e < 0) return 4 * unit;
    return 0;
}

// The contexts' parts from the rows above (N, NW, NN, NNN), which a row's
// chunk of samples can sum at once before any of its residuals is known.
inline SignContext signContextAbove(int n, int nw, int nn, int nnn) {
    const int k = signClass(n, 1);
    return {nw > 0 ? k + 25 : (nw < 0 ? k + 50 : k), k + (nn > 0 ? 128 : 0) + (nnn > 0 ? 256 : 0)};
}

// The sign neighbours with the rows-above part already summed.
struct SplitSignNeighbours {
    SignContext above;  // signContextAbove
    int w, ww, www;
};

inline SignContext signContext(const SplitSignNeighbours& e) {
    // signClass(e.w, 5) from the seven classes of e.w clamped to -3..3:
    // W's residual was decoded just before, and a branch on it would follow
    // the image.
    static constexpr std::int8_t kWestClass[7] = {15, 20, 20, 0, 10, 10, 5};
    const int k = kWestClass[std::min(std::max(e.w, -3), 3) + 3];
    return {e.above.coarse + k, e.above.fine + k + (e.ww > 0 ? 32 : 0) + (e.www > 0 ? 64 : 0)};
}

inline SignContext signContext(const SignNeighbours& e) {
    return signContext(SplitSignNeighbours{signContextAbove(e.n, e.nw, e.nn, e.nnn), e.w, e.ww, e.www});
}

// Counts the sign just coded at both levels; halving keeps each pair small.
// The four counts are read before any is written: they are all 16-bit, so a
// store to one would otherwise make the compiler read the others again.
// They are worked on as 32-bit values, which need no narrowing between the
// steps: a pair's sum never passes 301 (it is halved as soon as it does), so
// every value fits the 16-bit cell it goes back to.
// The contexts index the cells as unsigned values (they are never negative),
// so that no index needs a sign extension.
inline void countSign(SignStatistics& stats, std::uint32_t coarse, std::uint32_t fine, int negative) {
    std::uint32_t coarsePlus = stats.coarsePlusCounts[coarse];
    std::uint32_t coarseMinus = stats.coarseMinusCounts[coarse];
    std::uint32_t finePlus = stats.finePlusCounts[fine];
    std::uint32_t fineMinus = stats.fineMinusCounts[fine];
    if (negative) {
        ++coarseMinus;
        ++fineMinus;
    } else {
        ++coarsePlus;
        ++finePlus;
    }
    if (coarsePlus + coarseMinus > 300) {
        coarsePlus = coarsePlus / 2 + 1;
        coarseMinus = coarseMinus / 2 + 1;
    }
    if (finePlus + fineMinus > 300) {
        finePlus = finePlus / 2 + 1;
        fineMinus = fineMinus / 2 + 1;
    }
    stats.coarsePlusCounts[coarse] = static_cast<std::uint16_t>(coarsePlus);
    stats.coarseMinusCounts[coarse] = static_cast<std::uint16_t>(coarseMinus);
    stats.finePlusCounts[fine] = static_cast<std::uint16_t>(finePlus);
    stats.fineMinusCounts[fine] = static_cast<std::uint16_t>(fineMinus);
}

inline void countSign(SignStatistics& stats, const SignContext& context, int negative) {
    countSign(stats, static_cast<std::uint32_t>(context.coarse), static_cast<std::uint32_t>(context.fine), negative);
}

// A fine context takes over once five signs have been counted in it.
inline bool useFineSignCounts(const SignStatistics& stats, const SignContext& context) {
    return stats.finePlusCounts[context.fine] + stats.fineMinusCounts[context.fine] > 6;
}

// `residual` must lie within -255..255. Neighbours: SignNeighbours or
// SplitSignNeighbours.
template <class Coder, class Model, class Neighbours = SignNeighbours>
inline void encodeResidual(Coder& coder, Model& magnitudeModel, SignStatistics& signs, int residual,
                           const Neighbours& neighbours) {
    const int magnitude = std::abs(residual);
    const int bucket = magnitudeBucket[magnitude];
    magnitudeModel.encode(bucket, kMaxBucket);
    const int size = bucketSize[bucket];
    if (size > 1) {
        coder.encode(static_cast<std::uint32_t>(magnitude - bucketBase[bucket]), 1,
                     static_cast<std::uint32_t>(size));
    }
    if (residual == 0) return;
    const SignContext context = signContext(neighbours);
    const int negative = residual < 0 ? 1 : 0;
    const bool fine = useFineSignCounts(signs, context);
    const std::uint32_t plus = fine ? signs.finePlusCounts[context.fine] : signs.coarsePlusCounts[context.coarse];
    const std::uint32_t minus = fine ? signs.fineMinusCounts[context.fine] : signs.coarseMinusCounts[context.coarse];
    coder.encodeBinary(negative, plus, minus);
    countSign(signs, context, negative);
}

template <class Coder, class Model, class Neighbours = SignNeighbours>
[[gnu::always_inline]] inline int decodeResidual(Coder& coder, Model& magnitudeModel, SignStatistics& signs,
                          const Neighbours& neighbours) {
    int bucket = 0;
    magnitudeModel.decode(coder, &bucket, kMaxBucket);
    // A model that can return more than it was asked for on a damaged stream
    // is checked here; the order-0 model never does (kDecodesAtMostMaxSymbol).
    if constexpr (!requires { requires Model::kDecodesAtMostMaxSymbol; }) {
        if (bucket < 0 || bucket > kMaxBucket) reportDamagedStream(__LINE__);
    }
    if (bucket == 0) return 0;  // the only bucket of magnitude 0, which has no sign
    int magnitude = bucketBase[bucket];
    if (bucket >= kFirstWideBucket) {
        const std::uint32_t size = static_cast<std::uint32_t>(bucketSize[bucket]);
        const std::uint32_t offset = coder.getFreq(size);
        if (offset >= size) reportDamagedStream(__LINE__);
        coder.decodeTrusted(offset, 1);  // checked just above; size <= 64
        magnitude += static_cast<int>(offset);
    }
    const SignContext context = signContext(neighbours);
    const auto coarseCell = static_cast<std::uint32_t>(context.coarse);
    const auto fineCell = static_cast<std::uint32_t>(context.fine);
    // Both pairs of counts are read (countSign needs them all); one decode
    // takes the pair that applies.
    const bool fine = signs.finePlusCounts[fineCell] + signs.fineMinusCounts[fineCell] > 6;  // useFineSignCounts
    const std::uint32_t plus = fine ? signs.finePlusCounts[fineCell] : signs.coarsePlusCounts[coarseCell];
    const std::uint32_t minus = fine ? signs.fineMinusCounts[fineCell] : signs.coarseMinusCounts[coarseCell];
    const int negative = coder.decodeBinary(plus, minus);
    countSign(signs, coarseCell, fineCell, negative);
    // Negated without a branch: decodeBinary gives 0 or 1, so the mask is 0
    // or all ones, and (magnitude ^ ~0) + 1 is -magnitude (at most 259).
    const int mask = -negative;
    return (magnitude ^ mask) + negative;
}

}  // namespace plux
