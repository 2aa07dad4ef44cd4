// The narrow loops of the band statistics. They are plain integer loops that
// the compiler vectorises, 16 columns or samples to a 256-bit vector where
// the processor has one (a second build chosen at run time); both builds
// compute the same integers.
#include "image/enc_class_buckets.h"

#include <cstring>
#include <utility>

#include "image/simd.h"

namespace plux {

namespace {

using Narrow = std::int16_t;

// A chunk of classes at once, by the branch-free form of the rule.
inline Narrow classOfNarrowGradients(Narrow dv, Narrow dh, Narrow cv, Narrow ch) {
    return set_predictor_detail::classOfGradientsInLanes<Narrow>(dv, dh, cv, ch);
}

bool withinBound(const std::int16_t* values, int count) {
    Narrow lowest = 0, highest = 0;
    for (int i = 0; i < count; ++i) {
        lowest = values[i] < lowest ? values[i] : lowest;
        highest = values[i] > highest ? values[i] : highest;
    }
    return lowest >= -kNarrowBound && highest <= kNarrowBound;
}

using BucketColumns = std::int16_t[kNormalColumns][ClassBuckets::kCapacity];
using ClassSums = std::int64_t[kTapCount][kNormalColumns];

// Adds column `kRow` times itself and every later column into row kRow of
// the sums. All products of one row are summed in one pass over the
// samples, each in a 32-bit vector of its own: the column is loaded once for
// all of them.
template <int kRow>
[[gnu::always_inline]] inline void addRowProducts(const BucketColumns& columns, int count, ClassSums& sums) {
    constexpr int kProducts = kNormalColumns - kRow;
    std::int32_t partial[kProducts] = {};
    for (int m = 0; m < count; ++m) {
        const int tap = columns[kRow][m];
#pragma GCC unroll 13
        for (int j = 0; j < kProducts; ++j) partial[j] += tap * columns[kRow + j][m];
    }
    for (int j = 0; j < kProducts; ++j) sums[kRow][kRow + j] += partial[j];
}

template <int... kRows>
[[gnu::always_inline]] inline void addAllRowProducts(const BucketColumns& columns, int count, ClassSums& sums,
                                                     std::integer_sequence<int, kRows...>) {
    (addRowProducts<kRows>(columns, count, sums), ...);
}

PLUX_VECTOR_CLONES
void addColumnProducts(const BucketColumns& columns, int count, ClassSums& sums) {
    addAllRowProducts(columns, count, sums, std::make_integer_sequence<int, kTapCount>());
}

// Entry t of every group goes to column columnOf[t].
template <int n>
[[gnu::always_inline]] inline void spreadGroups(const std::int16_t (*groups)[n], const int (&columnOf)[n], int count,
                                               BucketColumns& columns) {
    for (int m = 0; m < count; ++m) {
#pragma GCC unroll 4
        for (int t = 0; t < n; ++t) columns[columnOf[t]][m] = groups[m][t];
    }
}

// The columns of one bucket in the order of set_predictors.h's linear
// predictor (W, WW, WWW, WWWW, NEE, NE, N, NW, NWW, NNE, NN, NNN), then the
// value.
PLUX_VECTOR_CLONES
void spreadBucket(const std::int16_t (*west)[4], const std::int16_t (*north)[4], const std::int16_t (*northNorth)[2],
                  const std::int16_t* nee, const std::int16_t* nnn, const std::int16_t* value, int count,
                  BucketColumns& columns) {
    spreadGroups<4>(west, {3, 2, 1, 0}, count, columns);
    spreadGroups<4>(north, {8, 7, 6, 5}, count, columns);
    spreadGroups<2>(northNorth, {10, 9}, count, columns);
    for (int m = 0; m < count; ++m) {
        columns[4][m] = nee[m];
        columns[11][m] = nnn[m];
        columns[12][m] = value[m];
    }
}

}  // namespace

PLUX_VECTOR_CLONES
bool chunkIsNarrow(const RingRows& rows, int first, int count) {
    // The columns each row is read at: W..WWWW and the value; NWW..NEE;
    // NNWW..NNE; NNN and NNNE.
    return withinBound(rows.row0 + first - 4, count + 4) && withinBound(rows.row1 + first - 2, count + 4) &&
           withinBound(rows.row2 + first - 2, count + 3) && withinBound(rows.row3 + first, count + 1);
}

PLUX_VECTOR_CLONES
void narrowClasses(const RingRows& rows, int first, int count, std::uint8_t* classes) {
    // The sums of the rule's gradientClass in 16-bit lanes: within the bound
    // every difference and sum fits them. The row pointers in a local copy:
    // a byte store may alias anything, which would have them reloaded for
    // every column and keep the loop from vectorising.
    const RingRows local = rows;
    for (int i = 0; i < count; ++i) {
        const set_predictor_detail::ClassGradients<Narrow> g =
            set_predictor_detail::classGradients(set_predictor_detail::gather<Narrow>(local, first + i));
        classes[i] = static_cast<std::uint8_t>(classOfNarrowGradients(g.dv, g.dh, g.cv, g.ch));
    }
}

void ClassBuckets::add(const RingRows& rows, int first, int count, const std::uint8_t* classes,
                       ClassStatistics& stats) {
    const std::int16_t* c = rows.row0 + first;
    const std::int16_t* p1 = rows.row1 + first;
    const std::int16_t* p2 = rows.row2 + first;
    const std::int16_t* p3 = rows.row3 + first;
    for (int begin = 0; begin < count; begin += kStretch) {
        const int end = begin + kStretch < count ? begin + kStretch : count;
        for (int i = begin; i < end; ++i) {
            const int cls = classes[i];
            const int slot = filled[cls];
            const int e = cls * kCapacity + slot;
            std::memcpy(west[e], c + i - 4, sizeof west[e]);
            std::memcpy(north[e], p1 + i - 2, sizeof north[e]);
            std::memcpy(northNorth[e], p2 + i, sizeof northNorth[e]);
            nee[e] = p1[i + 2];
            nnn[e] = p3[i];
            value[e] = c[i];
            filled[cls] = slot + 1;
        }
        for (int k = 0; k < kClassCount; ++k)
            if (filled[k] >= kFlushAt) flush(k, stats);
    }
}

void ClassBuckets::flush(int cls, ClassStatistics& stats) {
    const int begin = cls * kCapacity;
    const int samples = filled[cls];
    // Zeros up to a whole vector add nothing to any sum.
    const int padded = (samples + 15) & ~15;
    for (int e = begin + samples; e < begin + padded; ++e) {
        for (std::int16_t& v : west[e]) v = 0;
        for (std::int16_t& v : north[e]) v = 0;
        for (std::int16_t& v : northNorth[e]) v = 0;
        nee[e] = nnn[e] = value[e] = 0;
    }
    spreadBucket(west + begin, north + begin, northNorth + begin, nee + begin, nnn + begin, value + begin, padded,
                 columns);
    addColumnProducts(columns, padded, stats.sums[cls]);
    stats.count[cls] += samples;
    filled[cls] = 0;
}

void ClassBuckets::flushAll(ClassStatistics& stats) {
    for (int k = 0; k < kClassCount; ++k)
        if (filled[k] > 0) flush(k, stats);
}

}  // namespace plux
