// Side information of analysed mode: before each plane, the class flags and
// coefficient changes of the predictor sets that serve it. The encoder's step
// and the decoder's mirror stand side by side so that their walks can be
// compared line for line.
//
// Changes are taken against previousCoefficients, the snapshot made at the
// start of the band. A set with a reference set sends its change less the
// reference's change (the planes' predictors move together), so the decoder
// adds the reference's change back. Only a class whose flag is 1 changes: a
// disabled class keeps its coefficients on both sides.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "image/side_information.h"

#include "image/enc_band_fits.h"

namespace plux {

namespace {

// The largest magnitude coefficientModel can code (shift 6, escape 256).
constexpr std::int64_t kLargestChange = 131008;

struct GroupLayout {
    int setCount;
    int sets[3];
    int reference[3];  // the set whose change is subtracted, or -1
};

// Groups A, B and C, each in the order its sets are sent.
constexpr GroupLayout kGroups[3] = {
    {1, {1, 0, 0}, {-1, -1, -1}},
    {2, {0, 3, 0}, {1, -1, -1}},
    {3, {2, 4, 5}, {1, 3, 4}},
};

// Coefficients combine in 32-bit wrapping arithmetic, as the linear predictor
// uses them; the two sides compute the same wrapped values.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrappingSubtract(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::atomic<bool> parallelAnalysis{true};

// Sets 0..2 fit a plane's samples, 3..5 the differences 0..2.
const RowRing& ringOfSet(const ImageComp& codec, int set) {
    return set < 3 ? codec.rings.sampleRows[set] : codec.rings.differenceRows[set - 3];
}

// Where the decoder puts a coefficient before adding the value received:
// its value at the start of the band plus the reference set's change, which
// is settled already (an earlier group, or an earlier set of this walk).
std::int32_t reconstructionBase(const ImageComp& codec, const GroupLayout& layout, int i, int k, int t) {
    const int set = layout.sets[i];
    const int reference = layout.reference[i];
    std::int32_t base = codec.previousCoefficients[set][k][t];
    if (reference >= 0)
        base = wrappingAdd(base, wrappingSubtract(codec.coefficients[reference][k][t],
                                                  codec.previousCoefficients[reference][k][t]));
    return base;
}

}  // namespace

void setParallelAnalysis(bool enabled) { parallelAnalysis.store(enabled, std::memory_order_relaxed); }

void ImageComp::startBandFits(BandFits& fits) {
    // Columns 1 .. width-1: column 0 is predicted by the plane coder's own rule.
    const AnalysisRange range{1, bandFirstRow, width - 1, bandRowCount};
    SetFitTarget targets[kSetCount];
    for (int set = 0; set < kSetCount; ++set)
        if (threeComponents || set == 1) targets[set] = {&ringOfSet(*this, set), &coefficients[set], &classEnabled[set]};
    fits.start(targets, range, parallelAnalysis.load(std::memory_order_relaxed));
}

void ImageComp::sendGroup(BandFits& fits, int group) {
    const GroupLayout& layout = kGroups[group];
    for (int i = 0; i < layout.setCount; ++i) fits.complete(layout.sets[i]);
    sendSideInformation(*this, group);
}

void ImageComp::receiveGroup(int group) { receiveSideInformation(*this, group); }

void sendSideInformation(ImageComp& codec, int group) {
    const GroupLayout& layout = kGroups[group];
    for (int k = 0; k < kClassCount; ++k)
        for (int i = 0; i < layout.setCount; ++i) {
            const int bit = codec.classEnabled[layout.sets[i]][k] != 0 ? 1 : 0;
            codec.coder->encodeBinary(bit, static_cast<std::uint32_t>(codec.flagCount0),
                                      static_cast<std::uint32_t>(codec.flagCount1));
            ++(bit ? codec.flagCount1 : codec.flagCount0);
        }

    // The decoder's walk. A fitted coefficient may lie further from where
    // the decoder would put it than coefficientModel can say; then the
    // largest change towards it is sent, and the encoder keeps what the
    // decoder reconstructs, so that every later change (and the reference
    // change of the following sets) is taken from the same values.
    for (int t = 0; t < kTapCount; ++t)
        for (int k = 0; k < kClassCount; ++k)
            for (int i = 0; i < layout.setCount; ++i) {
                const int set = layout.sets[i];
                if (!codec.classEnabled[set][k]) continue;
                const std::int32_t base = reconstructionBase(codec, layout, i, k, t);
                const std::int64_t wanted =
                    static_cast<std::int64_t>(codec.coefficients[set][k][t]) - static_cast<std::int64_t>(base);
                const auto sent = static_cast<std::int32_t>(std::clamp(wanted, -kLargestChange, kLargestChange));
                codec.coefficientModel->put(sent);
                codec.coefficients[set][k][t] = wrappingAdd(base, sent);
            }
}

void receiveSideInformation(ImageComp& codec, int group) {
    const GroupLayout& layout = kGroups[group];
    for (int k = 0; k < kClassCount; ++k)
        for (int i = 0; i < layout.setCount; ++i) {
            const int bit = codec.coder->decodeBinary(static_cast<std::uint32_t>(codec.flagCount0),
                                                      static_cast<std::uint32_t>(codec.flagCount1));
            ++(bit ? codec.flagCount1 : codec.flagCount0);
            codec.classEnabled[layout.sets[i]][k] = bit;
        }

    // A class whose flag is 0 keeps its coefficients: its change is 0 on
    // both sides, whatever its reference set did.
    for (int t = 0; t < kTapCount; ++t)
        for (int k = 0; k < kClassCount; ++k)
            for (int i = 0; i < layout.setCount; ++i) {
                const int set = layout.sets[i];
                if (!codec.classEnabled[set][k]) continue;
                int received = 0;
                codec.coefficientModel->get(&received);
                codec.coefficients[set][k][t] = wrappingAdd(reconstructionBase(codec, layout, i, k, t), received);
            }
}

}  // namespace plux
