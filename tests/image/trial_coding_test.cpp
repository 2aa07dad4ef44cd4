// The trial codings of the highest effort level: a trial measures what the
// real coding then writes and leaves the codec as it found it, and the
// refits leave out the samples the two-value coder codes outright.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "image/band_coding.h"
#include "image/enc_band_analysis.h"
#include "image/enc_band_reweighting.h"
#include "image/enc_plane_trial.h"
#include "image/side_information.h"

namespace plux {
namespace {

constexpr int kWidth = 70;
constexpr int kHeight = 60;

// One textured 24-bit band, its differences filled and its sets fitted (by
// the plain fit, on this thread), ready for its groups and planes, coding
// into a file that only counts.
struct HeldBand {
    VolumeFile file{VolumeFile::Discarding{}};
    ArithCoder coder;
    CodecRings rings;
    PlaneStatistics statistics;
    SideInformation side;
    ProgressCounter progress;
    BandCoding band{{kWidth, kHeight, true, true}, coder, rings, statistics, side, progress};
    std::unique_ptr<EncoderChunks, RowTermsFree> chunks = allocateEncoderChunks();
    const BandRange range{0, kHeight};

    HeldBand() {
        coder.initEncoder(&file);
        rings.allocate(kWidth, kHeight);
        statistics.predictor.allocate();
        statistics.models.start(&coder, kCompress);
        side.start(&coder, kCompress);
        std::mt19937 random(5);
        for (int r = 0; r < kHeight; ++r)
            for (int x = 0; x < kWidth; ++x) {
                int s[3];
                for (int c = 0; c < 3; ++c) {
                    s[c] = (x * 3 + r * 2 + c * 30 + static_cast<int>(random() % 9)) & 255;
                    rings.sampleRows[c].row(r)[x] = static_cast<std::int16_t>(s[c]);
                }
                rings.differenceRows[0].row(r)[x] = static_cast<std::int16_t>(s[0] - s[1]);
                rings.differenceRows[1].row(r)[x] = static_cast<std::int16_t>(s[2] - s[0]);
                rings.differenceRows[2].row(r)[x] = static_cast<std::int16_t>(s[2] - s[1]);
            }
        side.startBand();
        LinearPredictors& linear = side.linear();
        for (int set = 0; set < kSetCount; ++set) {
            const RowRing& ring = set < 3 ? rings.sampleRows[set] : rings.differenceRows[set - 3];
            analyseSet(ring, {1, 0, kWidth - 1, kHeight}, linear.coefficients[set], linear.classEnabled[set]);
        }
    }

    // Sends a group and codes its plane for real; returns the length.
    std::int64_t code(int group) {
        const std::int64_t before = coderPosition(coder);
        sendSideInformation(coder, side.coefficientModel(), side.linear(), group);
        PlaneCoding plane = planeCoding(band);
        encodePlane(plane, *chunks, progress, range, planeOfGroup(group));
        return coderPosition(coder) - before;
    }
};

TEST(TrialCoding, MeasuresTheRealCodingAndLeavesNoTrace) {
    HeldBand tried, plain;
    for (int group : {kGroupA, kGroupB, kGroupC}) {
        PlaneTrial trial(tried.band, *tried.chunks, tried.range);
        const std::int64_t first = trial.cost(group, nullptr);
        EXPECT_EQ(trial.cost(group, nullptr), first) << "group " << group;
        const std::int64_t real = tried.code(group);
        // The two coders start from different intervals: a few bits apart.
        EXPECT_LT(std::abs(real - first), 16 * 256) << "group " << group;
        plain.code(group);
        // Coded after a trial or without one, the same coder state and bytes.
        EXPECT_EQ(tried.coder.low, plain.coder.low) << "group " << group;
        EXPECT_EQ(tried.coder.range, plain.coder.range) << "group " << group;
        EXPECT_EQ(tried.file.writtenBytes(), plain.file.writtenBytes()) << "group " << group;
        EXPECT_EQ(tried.file.word, plain.file.word) << "group " << group;
    }
}

// A ring of plane-1 rows that step by +20 or -20 from the row above, in a
// checkerboard: every neighbourhood holds both differences and every sample
// is one of them, so the two-value coder codes every sample and the refit
// has none left.
TEST(TrialCoding, TwoValueSamplesLeaveTheRefit) {
    RowRing ring;
    ring.allocate(40, 32, 128);
    for (int r = 0; r < 20; ++r)
        for (int x = 0; x < 40; ++x)
            ring.row(r)[x] = static_cast<std::int16_t>(r == 0 ? 100 + x : ring.row(r - 1)[x] + ((x + r) % 2 ? 20 : -20));
    SetCoefficients coefficients{};
    SetClassFlags enabled;
    for (auto& flag : enabled) flag = 1;
    const AnalysisRange range{2, 4, 36, 16};  // every neighbour inside the rows
    const TwoValueRings skip{&ring, &ring};
    ClassStatistics all, left;
    clearStatistics(all);
    clearStatistics(left);
    ResidualCosts costs;
    clearCosts(costs);
    gatherWeightedStatistics(ring, range, coefficients, enabled, cauchyWeights(), all, costs);
    gatherWeightedStatistics(ring, range, coefficients, enabled, cauchyWeights(), left, costs, &skip);
    int counted = 0, leftOver = 0;
    for (int k = 0; k < kClassCount; ++k) {
        counted += all.count[k];
        leftOver += left.count[k];
    }
    EXPECT_EQ(counted, 36 * 16);
    EXPECT_EQ(leftOver, 0);
}

}  // namespace
}  // namespace plux
