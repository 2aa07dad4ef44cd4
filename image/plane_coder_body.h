// The plane coder: one plane of one band, sample by sample in raster order.
// The plane loop and the first row and column are one body for both
// directions, instantiated per direction and plane, so every plane test
// folds away at compile time. The rows after the first are two fast paths of
// the same rule (predictPixel, the coders of residual_coder.h): the
// decoder's codeRow below, which must decode sample by sample, and the
// encoder's encodeRow in plane_encoder.cpp, which knows the row whole and
// works in passes over chunks. The equivalence tests hold both to the rule.
// Each direction is instantiated in a file of its own (plane_encoder.cpp,
// plane_decoder.cpp): the compiler then weighs its inlining for that
// direction alone, and a change to one direction's path cannot move the
// other's.
#pragma once

#include <algorithm>

#include "image/context_row_terms.h"
#include "image/image_comp.h"
#include "image/pixel_row_paths.h"
#include "image/plane_coder.h"
#include "image/set_row_terms.h"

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

// The row-above terms of every set the plane's prediction uses, for columns
// first .. first+count-1 of row r.
template <int kPlane>
inline void prepareSetTerms(SetRowTerms* terms, const PlaneRows& rows, bool analyse, int r, int first, int count) {
    for (int slot = 0; slot < kPlaneSetCount<kPlane>; ++slot) {
        const RingRows& ring = planeSetRing<kPlane>(rows, slot);
        prepareSetRowTerms(terms[slot], ring, r, first, count, planeSet<kPlane>(slot) >= 3, analyse);
    }
}

// The prediction of the set in `slot`, from its prepared terms.
// `i` is x's entry in every slot's terms, which prepareSetTerms filled from
// one first column.
template <int kPlane, int kSlot>
[[gnu::always_inline]] inline int predictSlot(const PlaneRows& rows, const SetRowTerms* terms, const SetTables& tables,
                                              int x, int i) {
    constexpr int set = planeSet<kPlane>(kSlot);
    return predictFromTermsAt<(set >= 3)>(planeSetRing<kPlane>(rows, kSlot), terms[kSlot], x, i, tables.analyse,
                                          tables.coefficients[set], tables.classEnabled[set]);
}

// predictPixel with the set predictions and the context sums taken from the
// prepared terms; `cell` gets the bias context's statistics (biasContext is
// left as it is), `subPrediction` the sub-predictions (the state's are left
// as they are); the error levels are the row's carried `levels`.
template <int kPlane>
inline int predictFromRowTerms(PredictorState& state, RowErrorLevels<kPlane>& levels,
                               std::int32_t (&subPrediction)[kSubPredictionCount],
                               const BiasTables& bias, const PlaneRows& rows, const SetRowTerms* terms,
                               const ContextRowTerms& context, const SetTables& tables, int x, BiasCell*& cell) {
    // codeRow fills the set terms and the context terms of a chunk from one
    // first column, so x has one entry index in all of them.
    const int termEntry = x - context.firstColumn;
    const auto predictSet = [&](int slot) {
        // The slot is a constant wherever this is inlined, so the switch
        // folds to one set's code.
        switch (slot) {
            case 0:
                return predictSlot<kPlane, 0>(rows, terms, tables, x, termEntry);
            case 1:
                return predictSlot<kPlane, 1>(rows, terms, tables, x, termEntry);
            default:
                return predictSlot<kPlane, 2>(rows, terms, tables, x, termEntry);
        }
    };
    const int i = x - context.firstColumn;
    const auto errorSumOf = [&](int j) { return context.squares[j][i]; };
    const int p = predictPlaneWith<kPlane>(levels, subPrediction, rows, predictSet, errorSumOf, x);
    return correctPredictionAbove<kPlane>(state, bias, rows, x, p, context.activity[i], context.compareLow[i],
                                          context.compareHigh[i], cell);
}

}  // namespace plane_coder_detail

template <bool kEncoding, int kPlane>
inline void ImageComp::codePlane(int firstRow, int rowCount) {
    if (rowCount <= 0) return;
    if (firstRow == 0) {
        ++progressRow;  // the first row is quick: no progress report of its own
        codeFirstRow<kEncoding, kPlane>();
    }
    for (int r = std::max(firstRow, 1); r < firstRow + rowCount; ++r) {
        reportProgress(kEncoding ? "Compressing" : "Decompressing");
        ++progressRow;
        if constexpr (kEncoding)
            encodeRow<kPlane>(r);  // image/plane_encoder.cpp
        else
            codeRow<kEncoding, kPlane>(r);
    }
}

// A sample of the first row or column: fixed prediction, no squared errors,
// no bias statistics.
template <bool kEncoding, int kPlane>
inline void ImageComp::codeEdgeSample(const PlaneRows& rows, int x, int prediction, int neighbourResidual) {
    using namespace plane_coder_detail;
    using View = TwoValueView<kPlane>;
    ArithCoder& arith = *coder;
    const int base = View::base(rows, x);
    int residual;
    if constexpr (kEncoding) {
        residual = rows.sampleOut[x] - prediction;
        // The two-value coder takes the sample as it is, whatever its
        // residual; only a residual that must be coded is folded into the
        // coder's range, and the sample then becomes what the decoder makes.
        if (!encodeTwoValue(arith, twoValue, View::neighbours(rows, x), rows.sampleOut[x] - base, kPlane)) {
            residual = foldResidual(residual);
            rows.sampleOut[x] = static_cast<std::int16_t>(prediction + residual);
            encodeResidual(arith, magnitudeModels[static_cast<std::size_t>(predictor.modelClass)], signs, residual,
                           signNeighbours(rows, x, neighbourResidual, neighbourResidual, neighbourResidual));
        }
    } else {
        int target = 0;
        if (decodeTwoValue(arith, twoValue, View::neighbours(rows, x), target, kPlane)) {
            rows.sampleOut[x] = static_cast<std::int16_t>(target + base);
            residual = rows.sampleOut[x] - prediction;
        } else {
            residual = decodeResidual(arith, magnitudeModels[static_cast<std::size_t>(predictor.modelClass)], signs,
                                      signNeighbours(rows, x, neighbourResidual, neighbourResidual, neighbourResidual));
            rows.sampleOut[x] = static_cast<std::int16_t>(prediction + residual);
        }
    }
    rows.errorOut[x] = static_cast<std::int16_t>(residual);
    storeDifferences<kPlane>(rows, x);
}

template <bool kEncoding, int kPlane>
inline void ImageComp::codeFirstRow() {
    const PlaneRows rows = rings.rowsFor(kPlane, 0);
    for (int x = 0; x < width; ++x) {
        predictor.modelClass = kFirstRowModelClass;
        codeEdgeSample<kEncoding, kPlane>(rows, x, firstRowPrediction<kPlane>(rows, x), rows.errors[0][x - 1]);
    }
}

template <bool kEncoding, int kPlane>
inline void ImageComp::codeRow(int r) {
    using namespace plane_coder_detail;
    using View = TwoValueView<kPlane>;
    const PlaneRows rows = rings.rowsFor(kPlane, r);
    if (width <= 0) return;

    predictor.modelClass = kFirstColumnModelClass;
    codeEdgeSample<kEncoding, kPlane>(rows, 0, firstColumnPrediction<kPlane>(rows), rows.errors[1][0]);

    // The row decodes through a local copy of the coder, written back at its
    // end: the copy's state need not be reloaded after every store to the
    // rows. (A damaged stream ends the run, so no partial row needs it.)
    ArithCoder arith = *coder;
    const SetTables tables = setTables();
    // The bias statistics' and the chunk terms' pointers, taken once for the
    // row (the member pointers would be reloaded after every store); the
    // local `contextTerms` stands for the member of that name below.
    const BiasTables bias = predictor.biasTables();
    SetRowTerms* const rowSetTerms = setTerms.get();
    // The error levels carried from sample to sample, copied for the row
    // like the coder (the member would be reloaded after every store).
    constexpr int kFirstLevel = kPlane == 2 ? 2 : 0;
    constexpr int kLevelCount = kPlane == 2 ? 3 : 2;
    RowErrorLevels<kPlane> levels;
    if constexpr (kPlane != 1) levels.template load<kFirstLevel, kLevelCount>(predictor.subErrorLevel);
    ContextRowTerms* const contextTerms = this->contextTerms.get();
    TwoValueRowTerms* const twoValueTerms = this->twoValueTerms.get();
    // Chunks of columns: the decoder sums the sets' terms from the rows above
    // for a whole chunk at once, then decodes the chunk's samples one by one.
    // (The encoder's rows, which know every sample beforehand, are in
    // image/plane_encoder.cpp.)
    for (int first = 1; first < width; first += kTermChunk) {
        const int end = std::min(width, first + kTermChunk);
        prepareSetTerms<kPlane>(rowSetTerms, rows, tables.analyse, r, first, end - first);
        prepareContextRowTerms(*contextTerms, rows, kPlane, first, end - first);
        prepareTwoValueRowTerms(*twoValueTerms, *contextTerms, end - first);
        for (int x = first; x < end; ++x) {
            BiasCell* biasCell;
            // The sub-predictions are only read back for the squared errors
            // below: a local array, which the compiler keeps in registers.
            std::int32_t subPrediction[kSubPredictionCount];
            const int prediction = predictFromRowTerms<kPlane>(predictor, levels, subPrediction, bias, rows, rowSetTerms,
                                                               *contextTerms, tables, x, biasCell);
            int residual;
            int target = 0;
            if (decodeTwoValue(arith, twoValue, View::neighbours(rows, *twoValueTerms, x - first, x), target, kPlane)) {
                rows.sampleOut[x] = static_cast<std::int16_t>(target + View::base(rows, x));
                residual = rows.sampleOut[x] - prediction;
            } else {
                residual = decodeResidual(arith, magnitudeModels[static_cast<std::size_t>(predictor.modelClass)], signs,
                                          rowSignNeighbours(rows, *contextTerms, x));
                rows.sampleOut[x] = static_cast<std::int16_t>(prediction + residual);
            }
            const int sample = rows.sampleOut[x];
            const auto storeSquare = [&](int j) {
                const std::int16_t square = storedSquare(sample, subPrediction[j]);
                rows.squareOut[j][x] = square;
                foldSquare(*contextTerms, j, x - first, square);
            };
            if constexpr (kPlane == 0) {
                storeSquare(0);
                storeSquare(1);
            } else if constexpr (kPlane == 2) {
                storeSquare(2);
                storeSquare(3);
                storeSquare(4);
            }
            rows.errorOut[x] = static_cast<std::int16_t>(residual);
            BiasTables::countResidual(*biasCell, residual);
            storeDifferences<kPlane>(rows, x, sample);
        }
    }
    if constexpr (kPlane != 1) levels.template store<kFirstLevel, kLevelCount>(predictor.subErrorLevel);
    *coder = arith;
}

}  // namespace plux
