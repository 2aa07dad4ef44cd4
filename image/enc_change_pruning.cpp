/*
 * Prunes greedily: each round inverts the matrix over the free weights, prices moving each one to
 * its base, pins the cheapest and shifts the others to compensate. The shifts build up in doubles
 * and are rounded once at the end. The loop ends when no weight is free, the matrix is singular,
 * or the cheapest pin costs more than the threshold; pins made before that are kept.
 */
#include "image/enc_change_pruning.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "image/enc_band_analysis.h"

namespace plux {

namespace {

// A pin's cost d^2 / M_tt comes in weight units (1/16384) times weight
// steps (1/1024) squared; this takes it to squared sample values.
constexpr double kCostUnit = 1024.0 * 1024.0 * 16384.0;

// The inverse of the m x m part of `h` over the taps `free` into `inverse`,
// by Gauss-Jordan elimination with partial pivoting; false when a pivot is
// exactly zero.
bool invertFreePart(const double (&h)[kTapCount][kTapCount], const int* free, int m,
                    double (&inverse)[kTapCount][kTapCount]) {
    // The left half holds the chosen part of `h`, the right half the identity, which the row steps
    // turn into the inverse.
    double a[kTapCount][2 * kTapCount];
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c) {
            a[r][c] = h[free[r]][free[c]];
            a[r][m + c] = r == c ? 1.0 : 0.0;
        }
    for (int i = 0; i < m; ++i) {
        int pivot = i;
        for (int r = i + 1; r < m; ++r)
            if (std::fabs(a[r][i]) > std::fabs(a[pivot][i])) pivot = r;
        if (a[pivot][i] == 0.0) return false;
        if (pivot != i)
            for (int c = 0; c < 2 * m; ++c) std::swap(a[i][c], a[pivot][c]);
        // Copied first, because the loop below overwrites a[i][i] with 1 while the rest of the row
        // still needs the divisor.
        const double diagonal = a[i][i];
        for (int c = 0; c < 2 * m; ++c) a[i][c] /= diagonal;
        for (int r = 0; r < m; ++r) {
            const double f = a[r][i];
            if (r == i || f == 0.0) continue;
            for (int c = 0; c < 2 * m; ++c) a[r][c] -= f * a[i][c];
        }
    }
    for (int r = 0; r < m; ++r)
        for (int c = 0; c < m; ++c) inverse[r][c] = a[r][m + c];
    return true;
}

}  // namespace

void pruneChanges(const ClassStatistics& stats, int k, const std::int32_t (&current)[kTapCount],
                  const std::int32_t (&base)[kTapCount], double threshold, std::int32_t (&pruned)[kTapCount]) {
    double h[kTapCount][kTapCount];
    for (int i = 0; i < kTapCount; ++i)
        for (int j = i; j < kTapCount; ++j) h[i][j] = h[j][i] = static_cast<double>(stats.sums[k][i][j]);
    double weight[kTapCount];
    bool pinned[kTapCount];
    for (int t = 0; t < kTapCount; ++t) {
        weight[t] = current[t];
        pinned[t] = current[t] == base[t];
    }
    for (;;) {
        int free[kTapCount];
        int m = 0;
        for (int t = 0; t < kTapCount; ++t)
            if (!pinned[t]) free[m++] = t;
        double inverse[kTapCount][kTapCount];
        if (m == 0 || !invertFreePart(h, free, m, inverse)) break;
        int cheapest = -1;
        double cheapestCost = 0.0;
        for (int a = 0; a < m; ++a) {
            // Written as a negation so that a NaN is skipped as well.
            if (!(inverse[a][a] > 0.0)) continue;
            const double step = base[free[a]] - weight[free[a]];
            // With one free weight and a matrix entry of 16384, the inverse is 1/16384, and a step
            // of 1024 costs exactly 1.
            const double cost = step * step / inverse[a][a] / kCostUnit;
            if (cheapest < 0 || cost < cheapestCost) {
                cheapest = a;
                cheapestCost = cost;
            }
        }
        // A cost equal to the threshold still pins.
        if (cheapest < 0 || cheapestCost > threshold) break;
        const double step = base[free[cheapest]] - weight[free[cheapest]];
        const double share = step / inverse[cheapest][cheapest];
        // For the pinned weight itself this adds the whole step, taking it to its base.
        for (int b = 0; b < m; ++b) weight[free[b]] += inverse[b][cheapest] * share;
        pinned[free[cheapest]] = true;
    }
    for (int t = 0; t < kTapCount; ++t) {
        if (pinned[t]) {
            // Copied from the integer base, so rounding in the shifts cannot leave a small change
            // behind.
            pruned[t] = base[t];
        } else {
            // Unmoved weights round back to themselves.
            const double w = std::clamp(std::floor(weight[t] + 0.5), static_cast<double>(-kSaturatedCoefficient),
                                        static_cast<double>(kSaturatedCoefficient));
            pruned[t] = static_cast<std::int32_t>(w);
        }
    }
}

}  // namespace plux
