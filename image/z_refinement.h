// Mode z's second predictor: per plane, a normalised least-mean-squares
// filter that predicts what the blended prediction misses (X - P_blend)
// from the sample's neighbours, its sub-predictions and, for planes 0 and 2,
// the planes already coded at and around it (east and south included: a
// band codes plane 1 whole before plane 0, and plane 0 before plane 2). The
// filter's correction joins the blend in proportion to how much better it
// did nearby, before the bias correction.
//
// Integer arithmetic throughout: weights in 1/2^24, one division per
// sample for the step, so both directions compute the same values.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace plux {

constexpr int kRefinementInputs = 19;
constexpr int kRefinementWeightBits = 24;
constexpr int kRefinementStep = 256;      // the step size in 1/4096
constexpr std::int64_t kRefinementWeightLimit = std::int64_t{1} << 26;
constexpr int kRefinementLimit = 96;      // largest correction

class ZRefinement {
public:
    void allocate(int width) {
        for (auto& plane : planes) {
            for (auto& w : plane.weights) w = 0;
            for (int k = 0; k < 2; ++k) {
                plane.blendErrors[k].assign(static_cast<std::size_t>(width) + 2, 0);
                plane.filterErrors[k].assign(static_cast<std::size_t>(width) + 2, 0);
            }
        }
    }

    // The corrected prediction for plane p at (x, r) from the blend `blend`
    // and the inputs (differences from the blend, kRefinementInputs, unused
    // ones 0). Remembers what update needs.
    int predict(int p, int x, int r, int blend, const int (&inputs)[kRefinementInputs]) {
        Plane& plane = planes[p];
        std::int64_t dot = 0;
        std::int64_t energy = 2048;
        for (int i = 0; i < kRefinementInputs; ++i) {
            dot += static_cast<std::int64_t>(plane.weights[i]) * inputs[i];
            energy += static_cast<std::int64_t>(inputs[i]) * inputs[i];
        }
        // The filter's output in eighths, limited; q rounds it to a whole.
        std::int64_t eighths = (dot + (std::int64_t{1} << (kRefinementWeightBits - 4))) >> (kRefinementWeightBits - 3);
        if (eighths > 8 * kRefinementLimit) eighths = 8 * kRefinementLimit;
        if (eighths < -8 * kRefinementLimit) eighths = -8 * kRefinementLimit;
        const int q = static_cast<int>(roundEighths(eighths));
        last = {p, x, r, blend, q, energy};
        for (int i = 0; i < kRefinementInputs; ++i) lastInputs[i] = inputs[i];

        // Local squared errors of the blend and of the filter: W, N, NW, NE.
        const std::int16_t* bNow = plane.blendErrors[r & 1].data() + 1;
        const std::int16_t* bUp = plane.blendErrors[(r - 1) & 1].data() + 1;
        const std::int16_t* fNow = plane.filterErrors[r & 1].data() + 1;
        const std::int16_t* fUp = plane.filterErrors[(r - 1) & 1].data() + 1;
        const auto sq = [](int v) { return static_cast<std::int64_t>(v) * v; };
        const std::int64_t blendError =
            2 * (sq(bNow[x - 1]) + sq(bUp[x])) + sq(bUp[x - 1]) + sq(bUp[x + 1]) + 2;
        const std::int64_t filterError =
            2 * (sq(fNow[x - 1]) + sq(fUp[x])) + sq(fUp[x - 1]) + sq(fUp[x + 1]) + 2;
        // The filter's share: the blend's error over both, in eighths, so
        // that the fraction the rounding drops is known to the coder.
        const std::int64_t share = eighths * blendError;
        const std::int64_t total = blendError + filterError;
        const std::int64_t adjustEighths =
            share >= 0 ? (share + total / 2) / total : -((-share + total / 2) / total);
        const std::int64_t adjust = roundEighths(adjustEighths);
        dropped = static_cast<int>(adjustEighths - 8 * adjust);
        return blend + static_cast<int>(adjust);
    }

    // The eighths that rounding the last correction dropped, -4..4: where
    // between two whole values the refined prediction lay.
    int droppedEighths() const { return dropped;
    }

    // After the sample X of the last prediction was coded.
    void update(int sample) {
        Plane& plane = planes[last.plane];
        const int target = sample - last.blend;
        const int error = target - last.q;
        plane.blendErrors[last.r & 1][static_cast<std::size_t>(last.x) + 1] = clip16(target);
        plane.filterErrors[last.r & 1][static_cast<std::size_t>(last.x) + 1] = clip16(error);
        // Samples weigh less the larger their error: edges steer the filter
        // less than the smooth areas it serves.
        const int magnitude = error < 0 ? -error : error;
        const std::int64_t numerator = static_cast<std::int64_t>(error) * kRefinementStep * 8
                                       << (kRefinementWeightBits - 12);
        // Inputs far from any image's (a forged or noisy source) can make the
        // divisor pass 64 bits; it then exceeds any numerator, and the step,
        // truncated, is 0.
        const std::int64_t spread = magnitude + 2;
        const std::int64_t g = last.energy > INT64_MAX / spread ? 0 : numerator / (last.energy * spread);
        for (int i = 0; i < kRefinementInputs; ++i) {
            std::int64_t w = plane.weights[i] + g * lastInputs[i];
            if (w > kRefinementWeightLimit) w = kRefinementWeightLimit;
            if (w < -kRefinementWeightLimit) w = -kRefinementWeightLimit;
            plane.weights[i] = static_cast<std::int32_t>(w);
        }
    }

private:
    // To the nearest whole, halves away from zero.
    static std::int64_t roundEighths(std::int64_t v) { return v >= 0 ? (v + 4) >> 3 : -((-v + 4) >> 3); }
    static std::int16_t clip16(int v) { return static_cast<std::int16_t>(v > 1000 ? 1000 : (v < -1000 ? -1000 : v)); }

    struct Plane {
        std::int32_t weights[kRefinementInputs];
        std::vector<std::int16_t> blendErrors[2];   // rows r & 1, columns -1 .. width
        std::vector<std::int16_t> filterErrors[2];
    };
    struct Last {
        int plane, x, r, blend, q;
        std::int64_t energy;
    };
    Plane planes[3];
    Last last{};
    int lastInputs[kRefinementInputs] = {};
    int dropped = 0;
};

}  // namespace plux
