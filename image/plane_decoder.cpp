// The plane coder's decoding direction: the body it shares with the encoder
// is plane_coder_body.h, the rows after the first are the decoder's own
// (the encoder's are encodeRow in plane_encoder.cpp). W is the sample just
// decoded, so the rows go sample by sample; what reads only the rows above
// is summed for a chunk of columns beforehand (set_row_terms.h,
// context_row_terms.h, two_value_row_terms.h).
#include "image/context_row_terms.h"
#include "image/pixel_row_paths.h"
#include "image/plane_coder_body.h"
#include "image/set_row_terms.h"
#include "image/two_value_row_terms.h"

namespace plux {

// The row-above terms of the (at most three) sets a plane's prediction
// uses, of the context sums and of the two-value test, for the chunk of
// columns being decoded.
struct DecoderRowTerms {
    SetRowTerms sets[3];
    ContextRowTerms context;
    TwoValueRowTerms twoValue;
};

void RowTermsFree::operator()(DecoderRowTerms* terms) const { delete terms; }

std::unique_ptr<DecoderRowTerms, RowTermsFree> allocateDecoderRowTerms() {
    return std::unique_ptr<DecoderRowTerms, RowTermsFree>(new DecoderRowTerms);
}

namespace {

using namespace plane_coder_detail;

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
    // decodeRow fills the set terms and the context terms of a chunk from one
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

// Out of line, a function per plane: inlined into decodePlane's switch the
// rows compiled to more instructions.
template <int kPlane>
[[gnu::noinline]] void decodeRow(PlaneCoding& c, DecoderRowTerms& terms, int r) {
    using namespace plane_coder_detail;
    using View = TwoValueView<kPlane>;
    const PlaneRows rows = c.rings.rowsFor(kPlane, r);
    const int width = c.width;
    if (width <= 0) return;
    codeFirstColumn<false, kPlane>(c, rows);

    // The rest decodes through a local copy of the coder, written back at
    // the row's end: the copy's state need not be reloaded after every store
    // to the rows. (A damaged stream ends the run, so no partial row needs it.)
    ArithCoder arith = c.coder;
    const SetTables tables = c.tables;
    PredictorState& predictor = c.statistics.predictor;
    TwoValueStatistics& twoValue = c.statistics.models.twoValue();
    SignStatistics& signs = c.statistics.models.signs();
    MagnitudeModel* const magnitudes = c.statistics.models.magnitudes();
    // The bias statistics' and the chunk terms' pointers, taken once for the
    // row (they would be reloaded after every store).
    const BiasTables bias = predictor.biasTables();
    SetRowTerms* const rowSetTerms = terms.sets;
    // The error levels carried from sample to sample, copied for the row
    // like the coder (the member would be reloaded after every store).
    constexpr int kFirstLevel = kPlane == 2 ? 2 : 0;
    constexpr int kLevelCount = kPlane == 2 ? 3 : 2;
    RowErrorLevels<kPlane> levels;
    if constexpr (kPlane != 1) levels.template load<kFirstLevel, kLevelCount>(predictor.subErrorLevel);
    ContextRowTerms* const contextTerms = &terms.context;
    TwoValueRowTerms* const twoValueTerms = &terms.twoValue;

    // A chunk's sums of the sets' terms, the context terms and the two-value
    // test's terms from the rows above.
    const auto prepareChunk = [&](int first, int count) __attribute__((always_inline)) {
        prepareSetTerms<kPlane>(rowSetTerms, rows, tables.analyse, r, first, count);
        prepareContextRowTerms(*contextTerms, rows, kPlane, first, count);
        prepareTwoValueRowTerms(*twoValueTerms, *contextTerms, count);
    };
    // Inlined always: the loop is the decoder's hot path, too large for the
    // compiler to inline of its own accord in plane 2.
    const auto decodeSample = [&](int x, int i) __attribute__((always_inline)) {
        BiasCell* biasCell;
        // The sub-predictions are only read back for the squared errors
        // below: a local array, which the compiler keeps in registers.
        std::int32_t subPrediction[kSubPredictionCount];
        const int prediction = predictFromRowTerms<kPlane>(predictor, levels, subPrediction, bias, rows, rowSetTerms,
                                                           *contextTerms, tables, x, biasCell);
        int residual;
        int target = 0;
        if (decodeTwoValue(arith, twoValue, View::neighbours(rows, *twoValueTerms, i, x), target, kPlane)) {
            rows.sampleOut[x] = static_cast<std::int16_t>(target + View::base(rows, x));
            residual = rows.sampleOut[x] - prediction;
        } else {
            residual = decodeResidual(arith, magnitudes[predictor.modelClass], signs,
                                      rowSignNeighbours(rows, *contextTerms, x));
            rows.sampleOut[x] = static_cast<std::int16_t>(prediction + residual);
        }
        const int sample = rows.sampleOut[x];
        const auto storeSquare = [&](int j) {
            const std::int16_t square = storedSquare(sample, subPrediction[j]);
            rows.squareOut[j][x] = square;
            foldSquare(*contextTerms, j, i, square);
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
    };
    codeColumnsInChunks(width, prepareChunk, decodeSample);
    if constexpr (kPlane != 1) levels.template store<kFirstLevel, kLevelCount>(predictor.subErrorLevel);
    c.coder = arith;
}

}  // namespace

void decodePlane(PlaneCoding& coding, DecoderRowTerms& terms, ProgressCounter& progress, BandRange range,
                 int plane) {
    switch (plane) {
        case 0:
            codePlane<false, 0>(coding, progress, range, [&](int r) { decodeRow<0>(coding, terms, r); });
            break;
        case 1:
            codePlane<false, 1>(coding, progress, range, [&](int r) { decodeRow<1>(coding, terms, r); });
            break;
        default:
            codePlane<false, 2>(coding, progress, range, [&](int r) { decodeRow<2>(coding, terms, r); });
            break;
    }
}

}  // namespace plux
