// Narrow arithmetic for the band statistics, the encoder's alone. Within a
// chunk of columns whose values all lie within +-kNarrowBound, the classes
// of a whole chunk are computed in 16-bit lanes, and the samples are sorted
// into per-class buckets that hold each tap as a column. A full bucket adds
// its products column by column, 16-bit values multiplied and summed in
// 32-bit lanes, into the class's 64-bit sums. The bounds below keep every
// intermediate value exact, so the sums are those of one sample at a time.
#pragma once

#include <climits>
#include <cstdint>

#include "image/enc_band_statistics.h"
#include "image/set_predictors.h"

namespace plux {

// The largest magnitude the narrow path takes. The gradient sums of such
// values stay within 16 bits (the largest, dv + dh, is at most 20 x 1023).
constexpr int kNarrowBound = 1023;
// Columns whose classes are computed at a time.
constexpr int kClassChunk = 256;

// True when every value that the taps and the classes of columns first ..
// first+count-1 read lies within +-kNarrowBound.
bool chunkIsNarrow(const RingRows& rows, int first, int count);
// The gradient classes of columns first .. first+count-1 (count <=
// kClassChunk) into classes[0 .. count-1]; needs chunkIsNarrow.
void narrowClasses(const RingRows& rows, int first, int count, std::uint8_t* classes);

// Samples of each class collected as columns of their taps and value.
class ClassBuckets {
public:
    // Samples a bucket holds. A 32-bit sum of that many products of values
    // within the bound is exact, whatever the order of its additions.
    static constexpr int kCapacity = 256;
    static_assert(static_cast<long long>(kCapacity) * kNarrowBound * kNarrowBound <= INT_MAX);

    ClassBuckets() = default;

    // Adds the sample at column x, of class `cls`, whose values lie within
    // the bound; a full bucket goes into `stats`.
    void add(const RingRows& rows, int x, int cls, ClassStatistics& stats) {
        const int filled = count[cls];
        std::int16_t(&column)[kNormalColumns][kCapacity] = columns[cls];
        const std::int16_t* c = rows.row0 + x;
        const std::int16_t* p1 = rows.row1 + x;
        // The taps in the order of set_predictors.h's linear predictor, then
        // the value.
        column[0][filled] = c[-1];
        column[1][filled] = c[-2];
        column[2][filled] = c[-3];
        column[3][filled] = c[-4];
        column[4][filled] = p1[2];
        column[5][filled] = p1[1];
        column[6][filled] = p1[0];
        column[7][filled] = p1[-1];
        column[8][filled] = p1[-2];
        column[9][filled] = rows.row2[x + 1];
        column[10][filled] = rows.row2[x];
        column[11][filled] = rows.row3[x];
        column[12][filled] = c[0];
        count[cls] = filled + 1;
        if (filled + 1 == kCapacity) flush(cls, stats);
    }
    // Empties every bucket into `stats`.
    void flushAll(ClassStatistics& stats);

private:
    void flush(int cls, ClassStatistics& stats);

    std::int32_t count[kClassCount] = {};
    alignas(32) std::int16_t columns[kClassCount][kNormalColumns][kCapacity];
};

}  // namespace plux
