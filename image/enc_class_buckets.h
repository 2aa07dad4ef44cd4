// Narrow arithmetic for the band statistics, the encoder's alone. Within a
// chunk of columns whose values all lie within +-kNarrowBound, the classes
// of a whole chunk are computed in 16-bit lanes, and the samples are sorted
// into per-class buckets. A full bucket is laid out as one column per tap
// and adds its products column by column, 16-bit values multiplied and
// summed in 32-bit lanes, into the class's 64-bit sums. The bounds below
// keep every intermediate value exact, so the sums are those of one sample
// at a time.
#pragma once

#include <climits>
#include <cstdint>

#include "image/enc_band_statistics.h"
#include "image/set_predictors.h"
#include "image/simd.h"

namespace plux {

// The largest magnitude the narrow path takes. The gradient sums of such
// values stay within 16 bits (the largest, dv + dh, is at most 20 x 1023),
// and a full bucket's 32-bit product sums within 32 bits (ClassBuckets).
constexpr int kNarrowBound = 1023;
static_assert(kNarrowBound <= simd::narrowLimit<std::int16_t>(20));
// Columns whose classes are computed at a time.
constexpr int kClassChunk = 256;

// True when every value that the taps and the classes of columns first ..
// first+count-1 read lies within +-kNarrowBound.
bool chunkIsNarrow(const RingRows& rows, int first, int count);
// The gradient classes of columns first .. first+count-1 (count <=
// kClassChunk) into classes[0 .. count-1]; needs chunkIsNarrow.
void narrowClasses(const RingRows& rows, int first, int count, std::uint8_t* classes);

// Samples of each class collected by their taps and value. Taps that lie
// side by side in a ring row are copied together, and spread into columns
// of their own only when a bucket is added into the statistics.
class ClassBuckets {
public:
    // A bucket this full is added into the statistics.
    static constexpr int kFlushAt = 256;
    // Samples bucketed between two looks at the fill: the loop that sorts
    // them calls nothing.
    static constexpr int kStretch = 64;
    static constexpr int kCapacity = kFlushAt + kStretch;
    // A 32-bit sum of that many products of values within the bound is
    // exact, whatever the order of its additions.
    static_assert(static_cast<long long>(kCapacity) * kNarrowBound * kNarrowBound <= INT_MAX);

    // Adds the samples at columns first .. first+count-1, of classes
    // classes[0 .. count-1], whose values lie within the bound; full
    // buckets go into `stats`.
    void add(const RingRows& rows, int first, int count, const std::uint8_t* classes, ClassStatistics& stats);
    // Empties every bucket into `stats`.
    void flushAll(ClassStatistics& stats);

private:
    void flush(int cls, ClassStatistics& stats);

    // Entry cls * kCapacity + i holds sample i of class cls.
    static constexpr int kEntries = kClassCount * kCapacity;
    std::int32_t filled[kClassCount] = {};
    alignas(32) std::int16_t west[kEntries][4];       // WWWW, WWW, WW, W
    alignas(32) std::int16_t north[kEntries][4];      // NWW, NW, N, NE
    alignas(32) std::int16_t northNorth[kEntries][2];  // NN, NNE
    alignas(32) std::int16_t nee[kEntries];
    alignas(32) std::int16_t nnn[kEntries];
    alignas(32) std::int16_t value[kEntries];
    // The bucket being added, one column per tap and one for the value.
    alignas(32) std::int16_t columns[kNormalColumns][kCapacity];
};

}  // namespace plux
