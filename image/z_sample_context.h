// What mode z's coder knows of a sample before coding it: the quantities
// that choose the contexts of its decisions, gathered once per sample from
// the rings (own-plane residuals around it, the earlier planes' residuals at
// it, the predictor's activity and comparison bits, the spread of its
// sub-predictions and the fraction the bias correction dropped).
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

namespace plux {

// Residual energy levels, 0..15, of a weighted neighbour sum.
constexpr int kEnergyLevels = 16;
// Levels of one residual's magnitude, 0..8.
constexpr int kMagnitudeLevels = 9;
// Signed levels of one residual, -4..4 stored as 0..8.
constexpr int kSignedLevels = 9;
// Levels of the sub-predictions' spread, 0..7.
constexpr int kSpreadLevels = 8;
// W - P and N - P within +-12, then one level for anything further: 0..25.
constexpr int kOffsetLevels = 26;
// The bias correction's dropped fraction in quarters, -3..3 stored as 0..6.
constexpr int kFractionLevels = 7;

namespace z_context_detail {

inline constexpr std::array<std::uint8_t, 256> kEnergyTable = [] {
    constexpr int bounds[15] = {0, 1, 2, 3, 5, 7, 9, 12, 16, 21, 28, 38, 52, 72, 100};
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int level = 0;
        while (level < 15 && v > bounds[level]) ++level;
        t[v] = static_cast<std::uint8_t>(level);
    }
    return t;
}();

inline constexpr std::array<std::uint8_t, 64> kMagnitudeTable = [] {
    constexpr int bounds[8] = {0, 1, 2, 4, 7, 12, 20, 40};
    std::array<std::uint8_t, 64> t{};
    for (int v = 0; v < 64; ++v) {
        int level = 0;
        while (level < 8 && v > bounds[level]) ++level;
        t[v] = static_cast<std::uint8_t>(level);
    }
    return t;
}();

}  // namespace z_context_detail

// v >= 0.
inline int energyLevel(int v) { return z_context_detail::kEnergyTable[v < 255 ? v : 255]; }
inline int magnitudeLevel(int v) {
    const int m = v < 0 ? -v : v;
    return m < 40 ? z_context_detail::kMagnitudeTable[m] : 8;
}
inline int signedLevel(int v) {
    const int m = v < 0 ? -v : v;
    const int q = m == 0 ? 0 : m == 1 ? 1 : m == 2 ? 2 : m <= 5 ? 3 : 4;
    return 4 + (v < 0 ? -q : q);
}
inline int spreadLevel(int v) {
    const int m = v < 0 ? -v : v;
    return m == 0 ? 0 : m <= 1 ? 1 : m <= 3 ? 2 : m <= 6 ? 3 : m <= 10 ? 4 : m <= 18 ? 5 : m <= 35 ? 6 : 7;
}
inline int offsetLevel(int v) { return v < -12 || v > 12 ? 25 : v + 12; }
// Five levels of a neighbour's offset from the prediction: below -3, -3..-1,
// 0, 1..3, above 3. Counted by comparisons, not chosen by branches: the
// offsets follow the image, and they are taken six times a sample.
inline int offsetSign5(int v) { return (v >= -3) + (v >= 0) + (v > 0) + (v > 3); }
// 0 for zero, 1 positive, 2 negative.
inline int signOf(int v) { return (v > 0) + 2 * (v < 0); }

struct ZSampleContext {
    int plane;        // 0..2
    int edge;         // 0 inside, 1 first row, 2 first column
    int prediction;   // the final prediction, 0..255
    int modelClass;   // 0..25: activity level + 8 * plane, 24 first row, 25 first column
    int activity;     // 0..7
    int comparisons;  // the bias context's eight comparison bits
    int eW, eN, eNW, eNE, eWW, eNN;  // own-plane residuals around the sample
    int earlier;      // the residual at the sample of the plane coded just before (0 for plane 1)
    int earlier2;     // plane 2: plane 1's residual at the sample; else 0
    int spread;       // the sub-predictions' disagreement (plane 1: |N - W|)
    int wOffset;      // W - prediction
    int nOffset;      // N - prediction
    int neOffset;     // NE - prediction
    int nwOffset;     // NW - prediction
    bool wRepeats;    // W == WW
    bool nRepeats;    // N == NN
    int correctionFraction;  // eighths the rounding of the correction dropped, -4..4
    int correction;   // the NLMS filter's correction of the blend (0 at the edges)
    int fraction;     // quarters of the bias mean the integer correction dropped, -3..3

    int energy;       // measureEnergy(), taken once the fields above are set

    int measureEnergy() const {
        const int e = 2 * std::abs(eW) + 2 * std::abs(eN) + std::abs(eNW) + std::abs(eNE) +
                      (std::abs(eWW) + std::abs(eNN)) / 2;
        return energyLevel(e / 2);
    }
    int equalityBits() const { return (wRepeats ? 1 : 0) + (nRepeats ? 2 : 0); }
    // The eighths both roundings dropped (the filter's correction and the
    // bias correction's quarters), offset to 0..20.
    int eighthsDropped() const { return correctionFraction + 2 * fraction + 10; }
    // The five-level offsets of W, N, NE and NW from the prediction, 0..624.
    int neighbourSigns() const {
        return ((offsetSign5(wOffset) * 5 + offsetSign5(nOffset)) * 5 + offsetSign5(neOffset)) * 5 +
               offsetSign5(nwOffset);
    }
};

}  // namespace plux
