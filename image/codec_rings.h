// The codec's row rings and the per-row views that the per-sample code reads.
// Samples and differences keep 1024 rows (a band of at most 1000 rows plus the
// three above it); residuals and squared errors keep 8 (the coders look at most
// three rows up).
#pragma once

#include <algorithm>
#include <cstdint>

#include "image/row_ring.h"

namespace plux {

constexpr int kPlaneCount = 3;
constexpr int kSubPredictionCount = 5;
constexpr int kSampleRingRows = 1024;
constexpr int kErrorRingRows = 8;
constexpr std::int16_t kSampleMargin = 128;
// Columns per chunk of a row's fast paths: the terms of three sets stay in
// the first-level caches.
constexpr int kTermChunk = 256;

// Everything one row of one plane reads and writes, taken once per row so the
// sample loop works on plain pointers.
struct PlaneRows {
    RingRows samples;               // the plane being coded, rows r .. r-3
    std::int16_t* sampleOut;        // row r of the plane being coded
    RingRows plane1;                // plane 1, rows r .. r-3 (the two-value base)
    RingRows plane0;                // plane 0, rows r .. r-3 (the cross-plane terms of plane 2)
    // The difference rings the cross-plane sub-predictions read: plane 0 uses
    // difference 0 in slot 0; plane 2 uses differences 1 and 2.
    RingRows differences[2];
    const std::int16_t* errors[4];  // residuals of the plane, rows r .. r-3
    std::int16_t* errorOut;
    // Squared errors of sub-prediction j, rows r, r-1, r-2.
    const std::int16_t* squares[kSubPredictionCount][3];
    std::int16_t* squareOut[kSubPredictionCount];
    std::int16_t* differenceOut[kPlaneCount];  // row r of differences 0, 1, 2
};

struct CodecRings {
    RowRing sampleRows[kPlaneCount];
    RowRing differenceRows[kPlaneCount];
    RowRing errorRows[kPlaneCount];
    RowRing squaredErrorRows[kSubPredictionCount];

    // An image of fewer than 1021 rows gets sample and difference rings of
    // the next power of two at or above height + 3: every image row and the
    // three above the first have rows of their own, as in the full ring, and
    // start clears no more than the image needs.
    static int sampleRingRows(int height) {
        int rows = 4;
        while (rows < kSampleRingRows && rows - 3 < height) rows *= 2;
        return rows;
    }

    // The codec's rings take RowFill::OnEntry: sample rows are filled as the
    // codec enters them (enterSampleRow), so a damaged stream that stops
    // early in a large image never fills the rows it did not reach.
    // The error rings of an image of one row take 4 rows, the fewest that
    // give rows r .. r-3 each a row of their own: a row of 65535 pixels then
    // allocates 4 MB of rings less.
    void allocate(int width, int height = kSampleRingRows, RowFill sampleFill = RowFill::AtOnce) {
        const int ringRows = sampleRingRows(height);
        const int errorRingRows = std::min(kErrorRingRows, ringRows);
        for (int p = 0; p < kPlaneCount; ++p) {
            sampleRows[p].allocate(width, ringRows, kSampleMargin, sampleFill);
            differenceRows[p].allocate(width, ringRows, 0);
            errorRows[p].allocate(width, errorRingRows, 0);
        }
        for (int j = 0; j < kSubPredictionCount; ++j) squaredErrorRows[j].allocate(width, errorRingRows, 0);
    }

    void release() {
        for (int p = 0; p < kPlaneCount; ++p) {
            sampleRows[p].release();
            differenceRows[p].release();
            errorRows[p].release();
        }
        for (int j = 0; j < kSubPredictionCount; ++j) squaredErrorRows[j].release();
    }

    // Before row r of `plane` is written: see RowRing::enterRow.
    void enterSampleRow(int plane, int r) { sampleRows[plane].enterRow(r); }

    PlaneRows rowsFor(int plane, int r) {
        PlaneRows rows;
        rows.samples = sampleRows[plane].window(r);
        rows.sampleOut = sampleRows[plane].row(r);
        rows.plane1 = sampleRows[1].window(r);
        rows.plane0 = sampleRows[0].window(r);
        const int firstDifference = plane == 2 ? 1 : 0;
        rows.differences[0] = differenceRows[firstDifference].window(r);
        rows.differences[1] = differenceRows[2].window(r);
        for (int k = 0; k < 4; ++k) rows.errors[k] = errorRows[plane].row(r - k);
        rows.errorOut = errorRows[plane].row(r);
        for (int j = 0; j < kSubPredictionCount; ++j) {
            for (int k = 0; k < 3; ++k) rows.squares[j][k] = squaredErrorRows[j].row(r - k);
            rows.squareOut[j] = squaredErrorRows[j].row(r);
        }
        for (int d = 0; d < kPlaneCount; ++d) rows.differenceOut[d] = differenceRows[d].row(r);
        return rows;
    }
};

}  // namespace plux
