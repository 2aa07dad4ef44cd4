// The adaptive pieces of a context-mixing binary coder, all in integers so
// that every machine and compiler computes the same probabilities:
//  - the logistic pair: stretch(p) = ln(p / (1 - p)) and squash, its
//    inverse, in fixed point (probabilities in 1/4096, the logistic domain
//    in 1/256, limited to +-2047);
//  - BitCounter: an adaptive probability that learns fast while young and
//    settles to a fixed rate;
//  - Mixer: a weighted sum of stretched predictions, squashed, whose weights
//    follow the coding error (online logistic regression);
//  - Refiner: secondary estimation, a probability mapped through an
//    interpolated table chosen by a context and learnt from the bits coded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace plux {

constexpr int kLogisticLimit = 2047;

namespace binary_models_detail {
// squash at -2048, -1920, ..., 2048 (steps of 128): 4096 / (1 + e^(-d/256)),
// rounded; between them squash interpolates.
inline constexpr int kSquashKnots[33] = {1,    2,    4,    6,    10,   17,   27,   45,   74,   120,  194,
                                         311,  488,  747,  1102, 1546, 2048, 2550, 2994, 3349, 3608, 3785,
                                         3902, 3976, 4022, 4051, 4069, 4079, 4086, 4090, 4092, 4094, 4095};
}  // namespace binary_models_detail

// d in the logistic domain (1/256) to a probability in 1/4096, 1..4095: the
// knots interpolated. squash() reads the same values from a table.
constexpr int squashByKnots(int d) {
    if (d > kLogisticLimit) d = kLogisticLimit;
    if (d < -kLogisticLimit) d = -kLogisticLimit;
    const int w = d & 127;
    const int i = (d >> 7) + 16;
    return (binary_models_detail::kSquashKnots[i] * (128 - w) + binary_models_detail::kSquashKnots[i + 1] * w + 64) >>
           7;
}

namespace binary_models_detail {
// squashByKnots(d) for d = -2047..2047: one load where the interpolation
// took two and two multiplies, three times a decision.
inline constexpr std::array<std::int16_t, 2 * kLogisticLimit + 1> kSquash = [] {
    std::array<std::int16_t, 2 * kLogisticLimit + 1> table{};
    for (int d = -kLogisticLimit; d <= kLogisticLimit; ++d)
        table[static_cast<std::size_t>(d + kLogisticLimit)] = static_cast<std::int16_t>(squashByKnots(d));
    return table;
}();
}  // namespace binary_models_detail

constexpr int squash(int d) {
    if (d > kLogisticLimit) d = kLogisticLimit;
    if (d < -kLogisticLimit) d = -kLogisticLimit;
    return binary_models_detail::kSquash[static_cast<std::size_t>(d + kLogisticLimit)];
}

namespace binary_models_detail {
// stretch(p) for p in 1/4096: the smallest d whose squash reaches p (the
// inverse of the monotone squash).
inline constexpr std::array<std::int16_t, 4096> kStretch = [] {
    std::array<std::int16_t, 4096> table{};
    int p = 0;
    for (int d = -kLogisticLimit; d <= kLogisticLimit; ++d) {
        const int v = squashByKnots(d);
        for (; p <= v; ++p) table[p] = static_cast<std::int16_t>(d);
    }
    for (; p < 4096; ++p) table[p] = kLogisticLimit;
    return table;
}();
}  // namespace binary_models_detail

// A probability in 1/4096 (0..4095) to the logistic domain.
inline int stretch(int p12) { return binary_models_detail::kStretch[p12]; }

// An adaptive probability of a 1. Its rate is 1 / (n + 1.5) for the n-th
// bit it sees, down to 1 / (limit + 1.5): young counters follow their first
// bits, old ones average over about `limit` bits. One 32-bit word: the
// probability in 1/2^22 above, n in the low 10 bits.
struct BitCounter {
    std::uint32_t state = 1u << 31;  // one half, no bit seen

    int probability16() const { return static_cast<int>(state >> 16); }  // in 1/65536
    int count() const { return static_cast<int>(state & 1023u); }
};

namespace binary_models_detail {
// 65536 / (n + 1.5), n = 0..1023.
inline constexpr std::array<std::int32_t, 1024> kCounterRates = [] {
    std::array<std::int32_t, 1024> table{};
    for (int n = 0; n < 1024; ++n) table[n] = static_cast<std::int32_t>((65536 * 2 + (2 * n + 3) / 2) / (2 * n + 3));
    return table;
}();
}  // namespace binary_models_detail

// The probability p (22 bits) moves by (target - p) x rate / 65536, rounded
// down, and the count steps up to kLimit. Both are added to the word in
// place: the step lands above the count's 10 bits (the sum stays within
// 0..2^22 - 1, so nothing reaches past them), the count's own increment in
// them (unsigned arithmetic; a negative step wraps by design).
template <int kLimit>
inline void updateCounter(BitCounter& c, int bit) {
    static_assert(kLimit > 0 && kLimit < 1024);
    const std::uint32_t state = c.state;
    const int n = static_cast<int>(state & 1023u);
    const std::int64_t delta = (bit ? (1 << 22) - 1 : 0) - static_cast<std::int32_t>(state >> 10);
    const std::int64_t step = (delta * binary_models_detail::kCounterRates[n]) >> 16;
    c.state = state + (static_cast<std::uint32_t>(step) << 10) + static_cast<std::uint32_t>(n < kLimit);
}

// The counter's prediction in the logistic domain.
inline int stretchedCounter(const BitCounter& c) { return stretch(static_cast<int>(c.state >> 20)); }

namespace binary_models_detail {
// A mixer's rate after n uses, kRate + 3 kRate x 32 / (n + 32), n = 0..1023:
// a table, as the division would cost more than the rest of the update.
template <int kRate>
inline constexpr std::array<std::int16_t, 1024> kMixerRates = [] {
    static_assert(kRate > 0 && kRate < 64);
    std::array<std::int16_t, 1024> table{};
    for (int n = 0; n < 1024; ++n) table[n] = static_cast<std::int16_t>(kRate + (kRate * 3 * 32) / (n + 32));
    return table;
}();
}  // namespace binary_models_detail

// A set of logistic mixers with `kInputs` inputs each; a context selects the
// weight set for one decision. Weights are in 1/65536, within +-8; every
// product of an input (+-2047) and a weight fits 31 bits, so the sums run
// in 32-bit lanes (each product shifted down by 8 first).
template <int kInputs>
class Mixer {
public:
    static constexpr std::int32_t kWeightLimit = 1 << 19;

    // `initialWeight` in 1/65536.
    void allocate(int weightSets, std::int32_t initialWeight) {
        weights.assign(std::size_t(weightSets) * kInputs, initialWeight);
        uses.assign(std::size_t(weightSets), 0);
    }

    // Mixes `inputs` (stretched, +-2047) with weight set `set`; returns the
    // result in the logistic domain, limited to +-2047.
    int mix(const int (&inputs)[kInputs], int set) {
        selected = weights.data() + std::size_t(set) * kInputs;
        selectedUses = uses.data() + set;
        std::int32_t dot = 0;
        for (int i = 0; i < kInputs; ++i) dot += (inputs[i] * selected[i]) >> 8;
        int d = dot >> 8;
        if (d > kLogisticLimit) d = kLogisticLimit;
        if (d < -kLogisticLimit) d = -kLogisticLimit;
        mixed = d;
        return d;
    }

    // Moves the weights of the last mix towards the bit coded: each by its
    // input times the error (1/4096), times the rate in 1/8192: `kRate`
    // (below 64), raised for a young weight set to 4 x `kRate` at its first
    // use and falling as kRate + 3 kRate x 32 / (uses + 32); the product of
    // input and error stays below 2^31.
    template <int kRate>
    void update(const int (&inputs)[kInputs], int bit) {
        const int n = *selectedUses;
        if (n < 1023) *selectedUses = static_cast<std::uint16_t>(n + 1);
        const int error = ((bit << 12) - squash(mixed)) * binary_models_detail::kMixerRates<kRate>[n];
        for (int i = 0; i < kInputs; ++i) {
            std::int32_t w = selected[i] + ((inputs[i] * error) >> 13);
            w = w > kWeightLimit ? kWeightLimit : w;
            w = w < -kWeightLimit ? -kWeightLimit : w;
            selected[i] = w;
        }
    }

private:
    std::vector<std::int32_t> weights;
    std::int32_t* selected = nullptr;
    std::vector<std::uint16_t> uses;
    std::uint16_t* selectedUses = nullptr;
    int mixed = 0;
};

// Secondary estimation: per context 33 probabilities (1/65536) at the knots
// -2048, -1920, ..., 2048 of the logistic domain; a prediction reads the
// two knots around it, interpolated, and both learn from the bit coded.
class Refiner {
public:
    void allocate(int contexts) {
        table.resize(std::size_t(contexts) * 33);
        for (int c = 0; c < contexts; ++c)
            for (int j = 0; j < 33; ++j)
                table[std::size_t(c) * 33 + j] = static_cast<std::uint16_t>(squash((j - 16) * 128) * 16);
    }

    // `d` in the logistic domain; returns a probability in 1/65536.
    int refine(int d, int context) {
        if (d > kLogisticLimit) d = kLogisticLimit;
        if (d < -kLogisticLimit) d = -kLogisticLimit;
        weight = d & 127;
        index = std::size_t(context) * 33 + static_cast<std::size_t>((d >> 7) + 16);
        return (table[index] * (128 - weight) + table[index + 1] * weight) >> 7;
    }

    // `rateShift`: each knot moves 1 / 2^rateShift of the way to the bit,
    // the nearer knot of the two.
    void update(int bit, int rateShift) {
        const int target = bit ? 65535 : 0;
        const std::size_t i = weight < 64 ? index : index + 1;
        const int v = table[i];
        table[i] = static_cast<std::uint16_t>(v + ((target - v) >> rateShift));
    }

private:
    std::vector<std::uint16_t> table;
    std::size_t index = 0;
    int weight = 0;
};

}  // namespace plux
