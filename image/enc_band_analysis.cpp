#include "image/enc_band_analysis.h"

#include <cmath>

#include "image/enc_band_reweighting.h"

namespace plux {

void normalEquations(const std::int64_t (&sums)[kTapCount][kNormalColumns], NormalRow (&normal)[kTapCount]) {
    for (int i = 0; i < kTapCount; ++i) {
        for (int j = i; j < kTapCount; ++j) normal[i][j] = static_cast<double>(sums[i][j]);
        normal[i][kTapCount] = static_cast<double>(sums[i][kTapCount]);
    }
    for (int i = 0; i < kTapCount; ++i)
        for (int j = i + 1; j < kTapCount; ++j) normal[j][i] = normal[i][j];
}

std::int32_t quantiseCoefficient(double c) {
    if (c > -1000.0 && c < 1000.0) return static_cast<std::int32_t>(std::floor(c * 1024.0 + 0.5));
    return c < 0.0 ? -kSaturatedCoefficient : kSaturatedCoefficient;
}

int solveLinearSystem(NormalRow* a, double* x, int n) {
    for (int i = 0; i < n; ++i) {
        // The first of equal candidates wins: only a strictly larger
        // magnitude replaces the kept row.
        int pivot = i;
        double largest = std::fabs(a[i][i]);
        for (int row = i + 1; row < n; ++row) {
            const double magnitude = std::fabs(a[row][i]);
            if (magnitude > largest) {
                largest = magnitude;
                pivot = row;
            }
        }
        // Only an exact zero is singular; tiny pivots give huge weights,
        // which quantiseCoefficient saturates.
        if (a[pivot][i] == 0.0) return 0;
        if (pivot != i)
            for (int m = i; m <= n; ++m) {
                const double kept = a[i][m];
                a[i][m] = a[pivot][m];
                a[pivot][m] = kept;
            }
        for (int j = i + 1; j < n; ++j) {
            const double f = a[j][i] / a[i][i];
            for (int m = i + 1; m <= n; ++m) a[j][m] = a[j][m] - f * a[i][m];
        }
    }
    // The sum is formed first, in ascending m, so every build rounds alike.
    for (int i = n - 1; i >= 0; --i) {
        double sum = 0.0;
        for (int m = i + 1; m < n; ++m) sum += a[i][m] * x[m];
        x[i] = (a[i][n] - sum) / a[i][i];
    }
    return 1;
}

void fitClasses(const ClassStatistics& stats, SetCoefficients& coefficients, SetClassFlags& classEnabled) {
    for (int k = 0; k < kClassCount; ++k) {
        NormalRow normal[kTapCount];
        normalEquations(stats.sums[k], normal);
        double solution[kTapCount];
        if (stats.count[k] > kMinimumFitSamples && solveLinearSystem(normal, solution, kTapCount) == 1) {
            for (int t = 0; t < kTapCount; ++t) coefficients[k][t] = quantiseCoefficient(solution[t]);
            classEnabled[k] = 1;
        } else {
            classEnabled[k] = 0;
        }
    }
}

void analyseSet(const RowRing& ring, const AnalysisRange& range, SetCoefficients& coefficients,
                SetClassFlags& classEnabled, const FitEffort& effort, const TwoValueRings* twoValue,
                ClassStatistics* lastSums) {
    // About 26 KB of scratch; on the stack so concurrent calls share nothing.
    ClassStatistics stats;
    clearStatistics(stats);
    gatherStatistics(ring, range, stats);
    fitClasses(stats, coefficients, classEnabled);
    if (effort.rounds == 0) {
        if (lastSums != nullptr) *lastSums = stats;
        return;
    }
    // Each round measures the weights the one before left; the last
    // gather only measures.
    const TwoValueRings* skip = effort.skipTwoValueSamples ? twoValue : nullptr;
    CheapestWeights cheapest;
    ResidualCosts costs;
    for (int round = 0; round <= effort.rounds; ++round) {
        clearCosts(costs);
        if (round < effort.rounds) {
            clearStatistics(stats);
            gatherWeightedStatistics(ring, range, coefficients, classEnabled, cauchyWeights(), stats, costs, skip);
        } else {
            measureResidualCosts(ring, range, coefficients, classEnabled, costs, skip);
        }
        cheapest.consider(costs, coefficients, classEnabled);
        if (round < effort.rounds) refitEnabledClasses(stats, coefficients, classEnabled);
    }
    cheapest.restore(coefficients, classEnabled);
    // The last round only measured: the sums are still those of the one
    // before.
    if (lastSums != nullptr) *lastSums = stats;
}

}  // namespace plux
