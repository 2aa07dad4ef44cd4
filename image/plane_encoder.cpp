// The plane coder's encoding direction: the body it shares with the decoder
// is plane_coder_body.h, the rows after the first are the encoder's own (the
// decoder's are decodeRow in plane_decoder.cpp). Outside the first row and
// column the encoder knows every sample of the row before it codes any, so
// for each chunk of columns it predicts the sets (enc_set_predictions.h)
// and everything of the prediction and the two-value decision that does not
// wait for a residual (enc_chunk_samples.h) in passes over the chunk; the
// sample loop is left with the activity's last term, the bias correction
// and the coders.
#include <algorithm>

#include "image/enc_chunk_samples.h"
#include "image/enc_sample_observer.h"
#include "image/enc_set_predictions.h"
#include "image/plane_coder_body.h"

namespace plux {

struct EncoderChunks {
    ChunkSetPredictions sets;
    ChunkSamples samples;
    EncoderSampleObserver* observer = nullptr;  // the trial codings' (enc_sample_observer.h)
};

namespace {

using namespace plane_coder_detail;

// The encoder's predictions of every set the plane's prediction uses, for
// columns first .. first+count-1 of row r.
template <int kPlane>
inline void predictChunkSets(ChunkSetPredictions& sets, const PlaneRows& rows, const SetTables& tables, int r,
                             int first, int count) {
    sets.firstColumn = first;
    for (int slot = 0; slot < kPlaneSetCount<kPlane>; ++slot) {
        const int set = planeSet<kPlane>(slot);
        predictChunkSet(sets.value[slot], planeSetRing<kPlane>(rows, slot), first, count, r, set >= 3,
                        tables.analyse, tables.coefficients[set], tables.classEnabled[set]);
    }
}

// Out of line, a function per plane: inlined into encodePlane's switch the
// rows compiled to more instructions.
template <int kPlane>
[[gnu::noinline]] void encodeRow(PlaneCoding& c, EncoderChunks& chunks, int r) {
    using namespace plane_coder_detail;
    const PlaneRows rows = c.rings.rowsFor(kPlane, r);
    const int width = c.width;
    if (width <= 0) return;
    codeFirstColumn<true, kPlane>(c, rows);

    ArithCoder& arith = c.coder;
    PredictorState& predictor = c.statistics.predictor;
    SampleModels& models = c.statistics.models;
    ChunkSetPredictions& sets = chunks.sets;
    ChunkSamples& chunk = chunks.samples;
    EncoderSampleObserver* const observer = chunks.observer;
    // The residual just coded, the activity's last term.
    int westResidual = 0;

    // A chunk's set predictions, and every term of its samples' predictions
    // and two-value decisions that does not wait for a residual.
    const auto prepareChunk = [&](int first, int count) __attribute__((always_inline)) {
        predictChunkSets<kPlane>(sets, rows, c.tables, r, first, count);
        prepareChunkSamples(chunk, predictor, rows, sets, kPlane, first, count);
        westResidual = rows.errorOut[first - 1];
    };
    const auto encodeSample = [&](int x, int i) __attribute__((always_inline)) {
        const int residual = rows.sampleOut[x] - chunkPrediction<kPlane>(predictor, chunk, i, westResidual);
        if (!encodeTwoValueDecision(arith, models.twoValue(), chunk.twoValue[i])) {
            encodeResidual(arith, models.magnitude(predictor.modelClass), models.signs(), residual,
                           chunkSignNeighbours(rows, chunk, i));
        }
        // The activity reads the residual as the ring keeps it.
        const std::int16_t stored = static_cast<std::int16_t>(residual);
        rows.errorOut[x] = stored;
        predictor.countResidual(residual);
        westResidual = stored;
        if (observer != nullptr) [[unlikely]]
            observer->sampleCoded(rows, chunk, i, r, x, rows.sampleOut[x] - residual);
    };
    codeColumnsInChunks(width, prepareChunk, encodeSample);
}

}  // namespace

void RowTermsFree::operator()(EncoderChunks* chunks) const { delete chunks; }

void setSampleObserver(EncoderChunks& chunks, EncoderSampleObserver* observer) { chunks.observer = observer; }

std::unique_ptr<EncoderChunks, RowTermsFree> allocateEncoderChunks() {
    return std::unique_ptr<EncoderChunks, RowTermsFree>(new EncoderChunks);
}

void encodePlane(PlaneCoding& coding, EncoderChunks& chunks, ProgressCounter& progress, BandRange range,
                 int plane) {
    switch (plane) {
        case 0:
            codePlane<true, 0>(coding, progress, range, [&](int r) { encodeRow<0>(coding, chunks, r); });
            break;
        case 1:
            codePlane<true, 1>(coding, progress, range, [&](int r) { encodeRow<1>(coding, chunks, r); });
            break;
        default:
            codePlane<true, 2>(coding, progress, range, [&](int r) { encodeRow<2>(coding, chunks, r); });
            break;
    }
}

}  // namespace plux
