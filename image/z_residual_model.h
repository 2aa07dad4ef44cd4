// Mode z's per-sample models: the residual as binary decisions (a zero flag,
// a unary exponent, mantissa bits, a sign) and the two-value choice as one
// or two decisions, each predicted by several adaptive counters under
// different contexts, mixed by two logistic mixers and refined twice.
//
// One template serves both directions: `coder.code(bit, p)` codes the bit
// when encoding and returns the decoded one when decoding, so the two sides
// make the same decisions with the same updates by construction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "coding/binary_models.h"
#include "image/z_sample_context.h"

namespace plux {

// Decision slots of a residual: 0 the zero flag, 1..7 exponent steps,
// 8..14 the first mantissa bit (by exponent), 15..26 the second (by exponent
// and the first bit); the bits below take a simpler path (codeLowBit).
constexpr int kResidualSlots = 27;
// A context's magnitude counters, one per slot, fill a row of 32 (128
// bytes) that starts a 64-byte line: the zero flag, the exponent and the
// first mantissa bit, the decisions of nearly every sample, share one line
// (rows of 27 straddled two lines at random).
constexpr int kCounterRowSlots = 32;
constexpr std::size_t kCacheLine = 64;
static_assert(kCounterRowSlots >= kResidualSlots && kCounterRowSlots * 4 % kCacheLine == 0);
constexpr int kMagnitudeInputs = 9;   // eight counters and a constant
constexpr int kSignInputs = 13;       // twelve counters and a constant
constexpr int kTwoValueInputs = 5;    // four counters and a constant

// The rates of profile 1.
constexpr int kMagnitudeCounterLimit = 1023;
constexpr int kSignCounterLimit = 255;
constexpr int kMixerRate = 5;          // in 1/8192 of the error times the input
constexpr int kRefinerRateShift = 7;
constexpr int kInitialWeight = 65536 * 3 / 20;

class ZResidualModel {
public:
    void allocate();

    // The residual e of a sample predicted as ctx.prediction: the sample
    // ctx.prediction + e lies in 0..255, which bounds e and lets decisions
    // that have only one possible outcome go uncoded.
    template <class Coder>
    int codeResidual(Coder& coder, const ZSampleContext& ctx, int e);

    // The two-value choice: 0 the first value, 1 the second, 2 neither.
    // `secondExists`: the neighbours hold two values, not one.
    template <class Coder>
    int codeTwoValue(Coder& coder, const ZSampleContext& ctx, int twoValueContext, bool secondExists, int symbol);

private:
    void prepareMagnitude(const ZSampleContext& ctx);
    template <class Coder>
    int codeMagnitudeBit(Coder& coder, int bit, int slot);
    // The mantissa bits below the first two, nearly even: one counter each
    // by plane, exponent, position and energy, no mixing.
    template <class Coder>
    int codeLowBit(Coder& coder, const ZSampleContext& ctx, int bit, int k, int j);
    template <class Coder>
    int codeSign(Coder& coder, const ZSampleContext& ctx, int magnitude, int negative);
    template <class Coder>
    int codeTwoValueBit(Coder& coder, const ZSampleContext& ctx, int twoValueContext, int decision, int bit);

    static constexpr int kMagnitudeCounters = kMagnitudeInputs - 1;
    std::vector<BitCounter> magnitude[kMagnitudeCounters];  // with a line's slack for the alignment
    BitCounter* rows[kMagnitudeCounters] = {};               // each table's first row, line-aligned
    BitCounter* base[kMagnitudeCounters] = {};  // the sample's counters, slot 0
    Mixer<kMagnitudeInputs> mixerByEnergy;
    Mixer<kMagnitudeInputs> mixerByActivity;
    int setByEnergy = 0, setByActivity = 0;  // weight sets, times kResidualSlots
    Refiner refineByEnergy;
    Refiner refineByOffset;
    int refineEnergyContext = 0, refineOffsetContext = 0;
    // Taken for the magnitude, used again by the sign.
    int neighbourSigns = 0, neighbourHash = 0;

    std::vector<BitCounter> lowBits;
    static constexpr int kLowBitEnergies = 4;

    static constexpr int kSignCounters = kSignInputs - 1;
    std::vector<BitCounter> sign[kSignCounters];
    Mixer<kSignInputs> signMixer;
    Refiner signRefiner;

    static constexpr int kTwoValueCounters = kTwoValueInputs - 1;
    std::vector<BitCounter> twoValue[kTwoValueCounters];
    Mixer<kTwoValueInputs> twoValueMixer;
    Refiner twoValueRefiner;
};

inline void ZResidualModel::allocate() {
    const int planes = 3;
    const std::size_t sizes[kMagnitudeCounters] = {
        std::size_t(planes * kSpreadLevels * kEnergyLevels),           // spread x energy
        std::size_t(planes * 256),                                     // comparison bits
        std::size_t(planes * 4 * kOffsetLevels),                       // equalities x W - P
        std::size_t(planes * 4 * kOffsetLevels),                       // equalities x N - P
        std::size_t(planes * 625),                                     // W, N, NE, NW against P
        std::size_t(planes * 26 * 26),                                 // W - P x N - P
        std::size_t(16384),                                            // exact W, N, NE, hashed
        std::size_t(planes * kEnergyLevels * 21),                      // energy x both fractions
    };
    constexpr std::size_t kSlack = kCacheLine / sizeof(BitCounter);
    for (int i = 0; i < kMagnitudeCounters; ++i) {
        magnitude[i].assign(sizes[i] * kCounterRowSlots + kSlack, BitCounter{});
        const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(magnitude[i].data()) % kCacheLine;
        rows[i] = magnitude[i].data() + (misalignment == 0 ? 0 : (kCacheLine - misalignment) / sizeof(BitCounter));
    }
    mixerByEnergy.allocate(planes * kEnergyLevels * 4 * kResidualSlots, kInitialWeight);
    mixerByActivity.allocate(planes * 8 * kMagnitudeLevels * 9 * kResidualSlots, kInitialWeight);
    refineByEnergy.allocate(planes * kEnergyLevels * kResidualSlots);
    refineByOffset.allocate(planes * 625 * kResidualSlots);

    lowBits.assign(planes * 8 * 8 * kLowBitEnergies, BitCounter{});

    const std::size_t signSizes[kSignCounters] = {
        std::size_t(planes * 81),                    // signs of eW, eN, eNW, eNE
        std::size_t(planes * kSignedLevels * 9 * 4), // eW signed x signs of eWW, eNN x magnitude
        std::size_t(planes * 9 * 3 * 4),             // earlier planes' signs x magnitude
        std::size_t(planes * kFractionLevels * 4 * 3),  // fraction x magnitude x W - P sign
        std::size_t(planes * 256 * 2),               // comparison bits x small magnitude
        std::size_t(planes * 625 * 2),               // W, N, NE, NW against P x small magnitude
        std::size_t(planes * 26 * 26),               // W - P x N - P
        std::size_t(planes * 625 * 2),               // W, N, W + N - NW against P, earlier plane x magnitude
        std::size_t(16384),                          // exact W, N, NE, hashed, x magnitude
        std::size_t(planes * kSignedLevels * kFractionLevels * 4),  // correction x fraction x magnitude
        std::size_t(planes * 9 * kFractionLevels * 4 * 3),  // both fractions x magnitude x correction's sign
        std::size_t(planes * 21 * 4 * 9),            // both fractions summed x magnitude x W - P, N - P signs
    };
    for (int i = 0; i < kSignCounters; ++i) sign[i].assign(signSizes[i], BitCounter{});
    signMixer.allocate(planes * 4 * 3 * 25, kInitialWeight);
    signRefiner.allocate(planes * 625);

    const std::size_t twoValueSizes[kTwoValueCounters] = {
        std::size_t(96 * 2),
        std::size_t(96 * kEnergyLevels * 2),
        std::size_t(planes * 8 * 4 * 2),
        std::size_t(96 * 25 * 2),
    };
    for (int i = 0; i < kTwoValueCounters; ++i) twoValue[i].assign(twoValueSizes[i], BitCounter{});
    twoValueMixer.allocate(planes * 2 * kEnergyLevels, kInitialWeight);
    twoValueRefiner.allocate(96 * 2 * kEnergyLevels);
}

// The exact values of W, N, NE and the prediction with the plane, hashed to
// 14 bits: the counters then learn the residuals of each local pattern of
// palette-like images (the prediction in it: flower_palette.tga 0.3 %
// smaller).
inline int exactNeighbourHash(const ZSampleContext& c) {
    const auto u = [](int v) { return static_cast<std::uint32_t>(v); };
    const std::uint32_t h = (u(c.wOffset + c.prediction) * 0x9E3779B1u) ^
                            (u(c.nOffset + c.prediction) * 0x85EBCA77u) ^
                            (u(c.neOffset + c.prediction) * 0xC2B2AE3Du) ^ (u(c.plane) * 0x27D4EB2Fu) ^
                            (u(c.prediction) * 0x165667B1u);
    return static_cast<int>(h >> 18);
}

inline void ZResidualModel::prepareMagnitude(const ZSampleContext& c) {
    const int p = c.plane;
    const int energy = c.energy;
    const int earlier = magnitudeLevel(c.earlier);
    neighbourSigns = c.neighbourSigns();
    neighbourHash = exactNeighbourHash(c);
    const int contexts[kMagnitudeCounters] = {
        (p * kSpreadLevels + spreadLevel(c.spread)) * kEnergyLevels + energy,
        p * 256 + c.comparisons,
        (p * 4 + c.equalityBits()) * kOffsetLevels + offsetLevel(c.wOffset),
        (p * 4 + c.equalityBits()) * kOffsetLevels + offsetLevel(c.nOffset),
        p * 625 + neighbourSigns,
        (p * 26 + offsetLevel(c.wOffset)) * 26 + offsetLevel(c.nOffset),
        neighbourHash,
        (p * kEnergyLevels + energy) * 21 + c.eighthsDropped(),
    };
    for (int i = 0; i < kMagnitudeCounters; ++i)
        base[i] = rows[i] + std::size_t(contexts[i]) * kCounterRowSlots;
    setByEnergy = ((p * kEnergyLevels + energy) * 4 + c.equalityBits()) * kResidualSlots;
    setByActivity =
        (((p * 8 + c.activity) * kMagnitudeLevels + earlier) * 9 + signOf(c.wOffset) * 3 + signOf(c.nOffset)) *
        kResidualSlots;
    refineEnergyContext = (p * kEnergyLevels + energy) * kResidualSlots;
    refineOffsetContext = (p * 625 + neighbourSigns) * kResidualSlots;
}

template <class Coder>
inline int ZResidualModel::codeMagnitudeBit(Coder& coder, int bit, int slot) {
    int inputs[kMagnitudeInputs];
    BitCounter* counters[kMagnitudeCounters];
    for (int i = 0; i < kMagnitudeCounters; ++i) {
        counters[i] = base[i] + slot;
        inputs[i] = stretchedCounter(*counters[i]);
    }
    inputs[kMagnitudeCounters] = 256;
    const int d1 = mixerByEnergy.mix(inputs, setByEnergy + slot);
    const int d2 = mixerByActivity.mix(inputs, setByActivity + slot);
    // The two mixers' outputs averaged in the logistic domain: a third
    // mixer over them took 5 % of the decoding instructions and saved nothing.
    const int d = (d1 + d2) >> 1;
    const int r1 = refineByEnergy.refine(d, refineEnergyContext + slot);
    const int r2 = refineByOffset.refine(d, refineOffsetContext + slot);
    int p = (squash(d) * 32 + r1 + r2 + 2) >> 2;
    if (p < kMinProbability) p = kMinProbability;
    if (p > kMaxProbability) p = kMaxProbability;
    bit = coder.code(bit, p);
    for (int i = 0; i < kMagnitudeCounters; ++i) updateCounter<kMagnitudeCounterLimit>(*counters[i], bit);
    mixerByEnergy.update<kMixerRate>(inputs, bit);
    mixerByActivity.update<kMixerRate>(inputs, bit);
    refineByEnergy.update(bit, kRefinerRateShift);
    refineByOffset.update(bit, kRefinerRateShift);
    return bit;
}

template <class Coder>
inline int ZResidualModel::codeLowBit(Coder& coder, const ZSampleContext& c, int bit, int k, int j) {
    const int energy = c.energy >> 2;
    BitCounter& counter = lowBits[static_cast<std::size_t>(((c.plane * 8 + k) * 8 + j) * kLowBitEnergies + energy)];
    int p = counter.probability16();
    if (p < kMinProbability) p = kMinProbability;
    bit = coder.code(bit, p);
    updateCounter<kMagnitudeCounterLimit>(counter, bit);
    return bit;
}

template <class Coder>
inline int ZResidualModel::codeSign(Coder& coder, const ZSampleContext& c, int magnitude, int negative) {
    const int p = c.plane;
    const int mq = magnitude <= 1 ? 0 : magnitude <= 3 ? 1 : magnitude <= 8 ? 2 : 3;
    const int around = ((signOf(c.eW) * 3 + signOf(c.eN)) * 3 + signOf(c.eNW)) * 3 + signOf(c.eNE);
    const int contexts[kSignCounters] = {
        p * 81 + around,
        ((p * kSignedLevels + signedLevel(c.eW)) * 9 + signOf(c.eWW) * 3 + signOf(c.eNN)) * 4 + mq,
        ((p * 9 + signOf(c.earlier) * 3 + signOf(c.earlier2)) * 3 + signOf(c.eN)) * 4 + mq,
        ((p * kFractionLevels + c.fraction + 3) * 4 + mq) * 3 + signOf(c.wOffset),
        (p * 256 + c.comparisons) * 2 + (mq == 0 ? 0 : 1),
        (p * 625 + neighbourSigns) * 2 + (mq == 0 ? 0 : 1),
        (p * 26 + offsetLevel(c.wOffset)) * 26 + offsetLevel(c.nOffset),
        (p * 625 + ((offsetSign5(c.wOffset) * 5 + offsetSign5(c.nOffset)) * 5 +
                    offsetSign5(c.wOffset + c.nOffset - c.nwOffset)) * 5 + offsetSign5(c.earlier)) * 2 +
            (mq == 0 ? 0 : 1),
        neighbourHash ^ (mq << 12),
        ((p * kSignedLevels + signedLevel(c.correction)) * kFractionLevels + c.fraction + 3) * 4 + mq,
        (((p * 9 + c.correctionFraction + 4) * kFractionLevels + c.fraction + 3) * 4 + mq) * 3 + signOf(c.correction),
        ((p * 21 + c.eighthsDropped()) * 4 + mq) * 9 + signOf(c.wOffset) * 3 + signOf(c.nOffset),
    };
    int inputs[kSignInputs];
    BitCounter* counters[kSignCounters];
    for (int i = 0; i < kSignCounters; ++i) {
        counters[i] = &sign[i][static_cast<std::size_t>(contexts[i])];
        inputs[i] = stretchedCounter(*counters[i]);
    }
    inputs[kSignCounters] = 256;
    const int d = signMixer.mix(
        inputs, (((p * 4 + mq) * 3 + signOf(c.earlier)) * 5 + offsetSign5(c.wOffset)) * 5 + offsetSign5(c.nOffset));
    const int r = signRefiner.refine(d, p * 625 + neighbourSigns);
    int prob = (squash(d) * 16 + r + 1) >> 1;
    if (prob < kMinProbability) prob = kMinProbability;
    if (prob > kMaxProbability) prob = kMaxProbability;
    negative = coder.code(negative, prob);
    for (int i = 0; i < kSignCounters; ++i) updateCounter<kSignCounterLimit>(*counters[i], negative);
    signMixer.update<kMixerRate>(inputs, negative);
    signRefiner.update(negative, kRefinerRateShift);
    return negative;
}

template <class Coder>
int ZResidualModel::codeResidual(Coder& coder, const ZSampleContext& c, int e) {
    prepareMagnitude(c);
    const int mostNegative = c.prediction;       // e >= -prediction
    const int mostPositive = 255 - c.prediction;  // e <= 255 - prediction
    const int largest = mostNegative > mostPositive ? mostNegative : mostPositive;
    const int m = e < 0 ? -e : e;

    if (!codeMagnitudeBit(coder, m != 0, 0)) return 0;

    // Exponent k = floor(log2 m), 0..7, in unary: "k > i" for i = 0.. until
    // a 0, or until 2^(i+1) exceeds the largest magnitude possible.
    int k = 0;
    while ((2 << k) <= largest) {
        const int more = (m >> (k + 1)) != 0;
        if (!codeMagnitudeBit(coder, more, 1 + k)) break;
        ++k;
    }
    // Mantissa, most significant bit first; a bit that would carry the
    // magnitude past the largest possible is 0 and not coded.
    int value = 1 << k;
    for (int j = k - 1; j >= 0; --j) {
        const int one = value + (1 << j);
        if (one > largest) continue;
        int bit;
        if (j == k - 1)
            bit = codeMagnitudeBit(coder, (m >> j) & 1, 8 + (k - 1));
        else if (j == k - 2)
            bit = codeMagnitudeBit(coder, (m >> j) & 1, 15 + (k - 2) * 2 + ((value >> (k - 1)) & 1));
        else
            bit = codeLowBit(coder, c, (m >> j) & 1, k, j);
        if (bit) value = one;
    }

    // The sign, unless only one is possible.
    int negative = e < 0;
    if (value > mostNegative)
        negative = 0;
    else if (value > mostPositive)
        negative = 1;
    else
        negative = codeSign(coder, c, value, negative);
    return negative ? -value : value;
}

template <class Coder>
inline int ZResidualModel::codeTwoValueBit(Coder& coder, const ZSampleContext& c, int twoValueContext, int decision,
                                           int bit) {
    const int energy = c.energy;
    const int contexts[kTwoValueCounters] = {
        twoValueContext * 2 + decision,
        (twoValueContext * kEnergyLevels + energy) * 2 + decision,
        ((c.plane * 8 + c.activity) * 4 + c.equalityBits()) * 2 + decision,
        ((twoValueContext * 5 + offsetSign5(c.eW)) * 5 + offsetSign5(c.eN)) * 2 + decision,
    };
    int inputs[kTwoValueInputs];
    BitCounter* counters[kTwoValueCounters];
    for (int i = 0; i < kTwoValueCounters; ++i) {
        counters[i] = &twoValue[i][static_cast<std::size_t>(contexts[i])];
        inputs[i] = stretchedCounter(*counters[i]);
    }
    inputs[kTwoValueCounters] = 256;
    const int d = twoValueMixer.mix(inputs, (c.plane * 2 + decision) * kEnergyLevels + energy);
    const int r = twoValueRefiner.refine(d, (twoValueContext * 2 + decision) * kEnergyLevels + energy);
    int p = (squash(d) * 16 + r + 1) >> 1;
    if (p < kMinProbability) p = kMinProbability;
    if (p > kMaxProbability) p = kMaxProbability;
    bit = coder.code(bit, p);
    for (int i = 0; i < kTwoValueCounters; ++i) updateCounter<kSignCounterLimit>(*counters[i], bit);
    twoValueMixer.update<kMixerRate>(inputs, bit);
    twoValueRefiner.update(bit, kRefinerRateShift);
    return bit;
}

template <class Coder>
int ZResidualModel::codeTwoValue(Coder& coder, const ZSampleContext& c, int twoValueContext, bool secondExists,
                                 int symbol) {
    if (codeTwoValueBit(coder, c, twoValueContext, 0, symbol == 0)) return 0;
    if (!secondExists) return 2;
    return codeTwoValueBit(coder, c, twoValueContext, 1, symbol == 1) ? 1 : 2;
}

}  // namespace plux
