// The plane coder's body for both directions: the plane loop and the first
// row and column, instantiated per direction and plane so that every plane
// test folds away at compile time. The rows after the first are each
// direction's fast path of the same rule (predictPixel, the coders of
// residual_coder.h and two_value_coder.h): the decoder's decodeRow in
// plane_decoder.cpp, which must decode sample by sample, and the encoder's
// encodeRow in plane_encoder.cpp, which knows the row whole and works in
// passes over chunks. Both start with codeFirstColumn below, and the
// equivalence tests hold both to the rule. Each direction is instantiated
// in its own file: the compiler then weighs its inlining for that direction
// alone, and a change to one direction's path cannot move the other's.
#pragma once

#include <algorithm>

#include "image/band_coding.h"
#include "image/plane_coder.h"

namespace plux {

namespace plane_coder_detail {

// The decoder keeps the difference rings up to date sample by sample; the
// encoder filled them for the band beforehand and refreshes them wherever a
// folded first-row or first-column sample may have changed them.
template <int kPlane>
inline void storeDifferences(const PlaneRows& rows, int x, int own) {
    if constexpr (kPlane == 0) {
        rows.differenceOut[0][x] = static_cast<std::int16_t>(own - rows.plane1.row0[x]);
    } else if constexpr (kPlane == 2) {
        rows.differenceOut[1][x] = static_cast<std::int16_t>(own - rows.plane0.row0[x]);
        rows.differenceOut[2][x] = static_cast<std::int16_t>(own - rows.plane1.row0[x]);
    }
}

template <int kPlane>
inline void storeDifferences(const PlaneRows& rows, int x) {
    storeDifferences<kPlane>(rows, x, rows.sampleOut[x]);
}

}  // namespace plane_coder_detail

// A sample of the first row or column: fixed prediction, no squared errors,
// no bias statistics.
template <bool kEncoding, int kPlane>
inline void codeEdgeSample(PlaneCoding& c, const PlaneRows& rows, int x, int prediction, int neighbourResidual) {
    using namespace plane_coder_detail;
    using View = TwoValueView<kPlane>;
    ArithCoder& arith = c.coder;
    SampleModels& models = c.statistics.models;
    const PredictorState& predictor = c.statistics.predictor;
    const auto signs = [&] {
        return signNeighbours(rows, x, neighbourResidual, neighbourResidual, neighbourResidual);
    };
    const int base = View::base(rows, x);
    int residual;
    if constexpr (kEncoding) {
        residual = rows.sampleOut[x] - prediction;
        // The two-value coder takes the sample as it is, whatever its
        // residual; only a residual that must be coded is folded into the
        // coder's range, and the sample then becomes what the decoder makes.
        if (!encodeTwoValue(arith, models.twoValue(), View::neighbours(rows, x), rows.sampleOut[x] - base, kPlane)) {
            residual = foldResidual(residual);
            rows.sampleOut[x] = static_cast<std::int16_t>(prediction + residual);
            encodeResidual(arith, models.magnitude(predictor.modelClass), models.signs(), residual, signs());
        }
    } else {
        int target = 0;
        if (decodeTwoValue(arith, models.twoValue(), View::neighbours(rows, x), target, kPlane)) {
            rows.sampleOut[x] = static_cast<std::int16_t>(target + base);
            residual = rows.sampleOut[x] - prediction;
        } else {
            residual = decodeResidual(arith, models.magnitude(predictor.modelClass), models.signs(), signs());
            rows.sampleOut[x] = static_cast<std::int16_t>(prediction + residual);
        }
    }
    rows.errorOut[x] = static_cast<std::int16_t>(residual);
    storeDifferences<kPlane>(rows, x);
}

template <bool kEncoding, int kPlane>
inline void codeFirstRow(PlaneCoding& c) {
    const PlaneRows rows = c.rings.rowsFor(kPlane, 0);
    for (int x = 0; x < c.width; ++x) {
        c.statistics.predictor.modelClass = SampleModels::kFirstRowModelClass;
        codeEdgeSample<kEncoding, kPlane>(c, rows, x, firstRowPrediction<kPlane>(rows, x), rows.errors[0][x - 1]);
    }
}

// Column 0 of a row r >= 1, which both directions' rows code first
// (codeColumnsInChunks below has the rest).
template <bool kEncoding, int kPlane>
inline void codeFirstColumn(PlaneCoding& c, const PlaneRows& rows) {
    c.statistics.predictor.modelClass = SampleModels::kFirstColumnModelClass;
    codeEdgeSample<kEncoding, kPlane>(c, rows, 0, firstColumnPrediction<kPlane>(rows), rows.errors[1][0]);
}

// A row r >= 1, one rule for both directions: column 0 by its fixed
// prediction (codeFirstColumn), then the other columns in chunks of
// kTermChunk, each prepared whole by the direction (prepareChunk(first,
// count)) and then coded sample by sample in raster order (codeSample(x,
// i), i the column's entry in the chunk). A sample is predicted by
// predictPixel's rule and coded by the two-value coder, or failing that the
// residual coder. The decoder's chunks hold what reads only the rows above
// (decodeRow, plane_decoder.cpp); the encoder's, which knows the row, also
// everything that does not wait for a residual (encodeRow,
// plane_encoder.cpp). The equivalence tests hold both to the rule.
template <class PrepareChunk, class CodeSample>
[[gnu::always_inline]] inline void codeColumnsInChunks(int width, const PrepareChunk& prepareChunk,
                                                       const CodeSample& codeSample) {
    for (int first = 1; first < width; first += kTermChunk) {
        const int end = std::min(width, first + kTermChunk);
        prepareChunk(first, end - first);
        for (int x = first; x < end; ++x) codeSample(x, x - first);
    }
}

// The plane's rows of `range`: the first image row here, every later one
// by codeRow(r), the direction's own.
template <bool kEncoding, int kPlane, class RowCoder>
inline void codePlane(PlaneCoding& c, ProgressCounter& progress, BandRange range, const RowCoder& codeRow) {
    if (range.rowCount <= 0) return;
    if (range.firstRow == 0) {
        progress.advance();  // the first row is quick: no progress report of its own
        if constexpr (!kEncoding) c.rings.enterSampleRow(kPlane, 0);
        codeFirstRow<kEncoding, kPlane>(c);
    }
    for (int r = std::max(range.firstRow, 1); r < range.firstRow + range.rowCount; ++r) {
        progress.report(kEncoding ? "Compressing" : "Decompressing");
        progress.advance();
        // The encoder's rows were entered as they were put (ImageComp::selectCurrentRows).
        if constexpr (!kEncoding) c.rings.enterSampleRow(kPlane, r);
        codeRow(r);
    }
}

}  // namespace plux
