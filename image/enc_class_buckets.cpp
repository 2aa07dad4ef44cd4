// The narrow loops of the band statistics. They are plain integer loops that
// the compiler vectorises, 16 columns or samples to a 256-bit vector where
// the processor has one (a second build chosen at run time); both builds
// compute the same integers.
#include "image/enc_class_buckets.h"

#include "image/vector_clones.h"

namespace plux {

namespace {

using Narrow = std::int16_t;

// The differences below stay within 16 bits for values within the bound, so
// every step is computed in 16 bits (the casts only tell the compiler so).
inline Narrow distance(Narrow a, Narrow b) {
    const Narrow d = static_cast<Narrow>(a - b);
    return static_cast<Narrow>(d < 0 ? -d : d);
}

inline Narrow curvature(Narrow a, Narrow b, Narrow c) {
    const Narrow d = static_cast<Narrow>(a - 2 * b + c);
    return static_cast<Narrow>(d < 0 ? -d : d);
}

// set_predictor_detail::classOfGradients, written as sums of comparisons so
// that a chunk of classes is computed at once: the direction code is 5 above
// 60, 3 above 10, 1 within +-10, 2 below -10 and 4 below -60.
inline Narrow classOfNarrowGradients(Narrow dv, Narrow dh, Narrow cv, Narrow ch) {
    const Narrow s = static_cast<Narrow>(dv + dh);
    const Narrow d = static_cast<Narrow>(dv - dh);
    const int direction = 1 + 2 * (d > 10) + 2 * (d > 60) + (d < -10) + 2 * (d < -60);
    const int cls = direction + 10 * (cv < ch) + 5 * (s > 120);
    return static_cast<Narrow>(cls * (s > 28));
}

bool withinBound(const std::int16_t* values, int count) {
    Narrow lowest = 0, highest = 0;
    for (int i = 0; i < count; ++i) {
        lowest = values[i] < lowest ? values[i] : lowest;
        highest = values[i] > highest ? values[i] : highest;
    }
    return lowest >= -kNarrowBound && highest <= kNarrowBound;
}

// One class's 32-bit sum of column a times column b over `count` samples.
inline std::int32_t columnProduct(const std::int16_t* a, const std::int16_t* b, int count) {
    std::int32_t sum = 0;
    for (int m = 0; m < count; ++m) sum += a[m] * b[m];
    return sum;
}

PLUX_VECTOR_CLONES
void addColumnProducts(const std::int16_t (&columns)[kNormalColumns][ClassBuckets::kCapacity], int count,
                       std::int64_t (&sums)[kTapCount][kNormalColumns]) {
    for (int i = 0; i < kTapCount; ++i)
        for (int j = i; j < kNormalColumns; ++j) sums[i][j] += columnProduct(columns[i], columns[j], count);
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
    const std::int16_t* c = rows.row0 + first;
    const std::int16_t* p1 = rows.row1 + first;
    const std::int16_t* p2 = rows.row2 + first;
    const std::int16_t* p3 = rows.row3 + first;
    for (int i = 0; i < count; ++i) {
        const Narrow w = c[i - 1], ww = c[i - 2], www = c[i - 3], wwww = c[i - 4];
        const Narrow ne = p1[i + 1], n = p1[i], nw = p1[i - 1], nww = p1[i - 2];
        const Narrow nne = p2[i + 1], nn = p2[i], nnw = p2[i - 1], nnww = p2[i - 2];
        const Narrow nnne = p3[i + 1], nnn = p3[i];
        // The sums of set_predictor_detail::gradientClass, term for term.
        const Narrow dv = static_cast<Narrow>(distance(w, nw) + distance(ww, nww) + distance(n, nn) +
                                              distance(ne, nne) + distance(nn, nnn));
        const Narrow dh = static_cast<Narrow>(distance(w, ww) + distance(ww, www) + distance(ne, n) +
                                              distance(n, nw) + distance(nne, nn));
        const Narrow cv = static_cast<Narrow>(curvature(w, nw, nnw) + curvature(ww, nww, nnww) +
                                              curvature(n, nn, nnn) + curvature(ne, nne, nnne));
        const Narrow ch = static_cast<Narrow>(curvature(w, ww, www) + curvature(ww, www, wwww) +
                                              curvature(ne, n, nw) + curvature(n, nw, nww));
        classes[i] = static_cast<std::uint8_t>(classOfNarrowGradients(dv, dh, cv, ch));
    }
}

void ClassBuckets::flush(int cls, ClassStatistics& stats) {
    const int filled = count[cls];
    // Zeros up to a whole vector add nothing to any sum.
    const int padded = (filled + 15) & ~15;
    for (std::int16_t(&column)[kCapacity] : columns[cls])
        for (int m = filled; m < padded; ++m) column[m] = 0;
    addColumnProducts(columns[cls], padded, stats.sums[cls]);
    stats.count[cls] += filled;
    count[cls] = 0;
}

void ClassBuckets::flushAll(ClassStatistics& stats) {
    for (int k = 0; k < kClassCount; ++k)
        if (count[k] > 0) flush(k, stats);
}

}  // namespace plux
