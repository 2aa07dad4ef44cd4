// The two-value and residual coders against their worked coder calls, and
// their decoders against damaged streams.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "coding/order0.h"
#include "coding/recording_coder.h"
#include "image/residual_coder.h"
#include "image/two_value_coder.h"
#include "image/expect_damaged_image.h"

namespace plux {
namespace {

using testing::CoderCall;
using testing::RecordingCoder;
using RecordedMagnitudeModel = BasicMagnitudeModel<RecordingCoder>;  // the layout the codec uses

// Small magnitudes have a bucket of their own; from 8 on a bucket covers 2, 4, 8 and so on up to
// 64 values, told apart by the offset. 13 lies in bucket 10, which starts at 12, so its offset is
// 1. Bucket 19 starts at 196, which puts 255 at offset 59.
TEST(MagnitudeBuckets, BucketAndOffsetOfMagnitudes) {
    struct Case {
        int magnitude, bucket, offset;
    };
    const Case cases[] = {{0, 0, 0},    {7, 7, 0},     {8, 8, 0},     {9, 8, 1},     {10, 9, 0},
                          {13, 10, 1},  {15, 10, 3},   {16, 11, 0},   {27, 12, 7},   {35, 13, 7},
                          {51, 14, 15}, {67, 15, 15},  {99, 16, 31},  {131, 17, 31}, {195, 18, 63},
                          {196, 19, 0}, {255, 19, 59}};
    for (const Case& c : cases) {
        const int bucket = magnitudeBucket[c.magnitude];
        EXPECT_EQ(bucket, c.bucket) << c.magnitude;
        EXPECT_EQ(c.magnitude - bucketBase[bucket], c.offset) << c.magnitude;
        EXPECT_LT(c.offset, bucketSize[bucket]) << c.magnitude;
    }
}

// ---- Two-value coder

class TwoValueCoder : public ::testing::Test {
protected:
    void SetUp() override { stats.reset(); }
    TwoValueStatistics stats;
    RecordingCoder coder;
};

TEST_F(TwoValueCoder, WorkedExamplesWithFreshCounts) {
    struct Case {
        const char* name;
        TwoValueNeighbours neighbours;
        int target, plane;
        bool coded;
        std::vector<CoderCall> calls;
        int context;  // whose count grows; -1 for none
    };
    // This neighbourhood holds 0 four times and 5 twice, so three outcomes can be coded. Fresh
    // frequencies are one each: 0 takes [0, 1) of 3, 5 takes [1, 2) and anything else [2, 3). The
    // uniform one has no second value, so its total is 2 and the last outcome starts at 1.
    const TwoValueNeighbours mixed{0, 0, 5, 0, 5, 0};
    const TwoValueNeighbours uniform{3, 3, 3, 3, 3, 3};
    // Each plane has 32 contexts: 31 in plane 0 becomes 64 + 31 = 95 in plane 2. The mixed
    // neighbours in plane 1 give 32 + 11 = 43, where the three bits set in 11 match the three
    // neighbours that repeat the first value.
    const Case cases[] = {
        {"second value", mixed, 5, 1, true, {CoderCall::encode(1, 1, 3)}, 43},
        {"first value", mixed, 0, 1, true, {CoderCall::encode(0, 1, 3)}, 43},
        {"neither", mixed, 7, 1, false, {CoderCall::encode(2, 1, 3)}, 43},
        {"all equal, same", uniform, 3, 0, true, {CoderCall::encode(0, 1, 2)}, 31},
        {"all equal, other", uniform, 4, 2, false, {CoderCall::encode(1, 1, 2)}, 95},
        {"three values", {0, 1, 2, 0, 0, 0}, 0, 1, false, {}, -1},
    };
    for (const Case& c : cases) {
        stats.reset();
        // False comes back both when nothing was coded and when the outcome was neither value. In
        // the second case the coder still gets a call and a count grows, but the target itself has
        // not been conveyed.
        EXPECT_EQ(encodeTwoValue(coder, stats, c.neighbours, c.target, c.plane), c.coded) << c.name;
        EXPECT_EQ(coder.takeCalls(), c.calls) << c.name;
        // Every frequency is its count plus one.
        const auto countsOf = [&](int k) {
            return static_cast<int>(stats.firstValueFrequencies[k] + stats.secondValueFrequencies[k] +
                                    stats.otherValueFrequencies[k]) - 3;
        };
        int total = 0;
        for (int k = 0; k < TwoValueStatistics::kContexts; ++k) total += countsOf(k);
        EXPECT_EQ(total, c.context < 0 ? 0 : 1) << c.name;
        if (c.context >= 0) {
            EXPECT_EQ(countsOf(c.context), 1) << c.name;
        }
    }
}

TEST_F(TwoValueCoder, SecondValueCountsInContext43) {
    encodeTwoValue(coder, stats, {0, 0, 5, 0, 5, 0}, 5, 1);
    EXPECT_EQ(stats.secondValueFrequencies[43], 2u);  // one count, plus one
}

TEST_F(TwoValueCoder, CountsAreHalvedPast1000) {
    // Counts 600, 0 and 400, kept as frequencies (count + 1), with the room
    // that leaves before the sum passes 1000.
    stats.firstValueFrequencies[31] = 601;
    stats.otherValueFrequencies[31] = 401;
    // 1000 - (600 + 0 + 400) = 0. The room is stored apart from the frequencies, so setting them
    // by hand means setting it to match.
    stats.roomBeforeHalving[31] = 0;
    const TwoValueNeighbours uniform{3, 3, 3, 3, 3, 3};
    // The absent second value's frequency of 1 is left out of the total: 601 + 401 = 1002.
    // Counting this outcome brings the sum of counts to 1001, which makes the halving due.
    encodeTwoValue(coder, stats, uniform, 4, 0);  // neither: counts 600, 0, 401
    encodeTwoValue(coder, stats, uniform, 3, 0);
    // Halved to 300 and 200 before the second; the second value has no
    // interval.
    EXPECT_EQ(coder.takeCalls(),
              (std::vector<CoderCall>{CoderCall::encode(601, 401, 1002), CoderCall::encode(0, 301, 502)}));
    EXPECT_EQ(stats.firstValueFrequencies[31], 302u);
    EXPECT_EQ(stats.secondValueFrequencies[31], 1u);
    EXPECT_EQ(stats.otherValueFrequencies[31], 201u);
}

// The frequencies kept as count + 1, halved right after the count that
// passes the bound, against the rule on the counts themselves (before a
// choice, halve each when their sum passes 1000; the frequencies are the
// counts plus one): one choice counted in every state a context can hold
// (any count, alone or with the others on both sides of the bound), and long
// runs of choices in a few contexts, so that the sums pass the bound many
// times, with the coded intervals compared at every choice.
TEST_F(TwoValueCoder, FrequenciesFollowTheRuleOnCounts) {
    struct Counts {
        int c[3];
    };
    // This is the rule in its plain form, applied before a choice. The stored tables are halved
    // right after the choice that passes 1000, so expectStored applies this to the updated counts
    // before comparing.
    const auto halvedBeforeAChoice = [](Counts counts) {
        if (counts.c[0] + counts.c[1] + counts.c[2] > 1000)
            for (int& c : counts.c) c /= 2;
        return counts;
    };
    const auto expectStored = [&](int context, Counts counts, const char* what, int step) {
        // What the next choice will see: the counts, halved where due.
        const Counts expected = halvedBeforeAChoice(counts);
        const std::uint32_t* stored[3] = {stats.firstValueFrequencies, stats.secondValueFrequencies,
                                          stats.otherValueFrequencies};
        int sum = 0;
        for (int k = 0; k < 3; ++k) {
            ASSERT_EQ(stored[k][context], static_cast<std::uint32_t>(expected.c[k]) + 1) << what << " " << step;
            sum += static_cast<int>(stored[k][context]);
        }
        // The three frequencies sum to the counts plus 3, so 1003 - sum is 1000 minus the counts:
        // 300, 0 and 200 are stored as 301, 1 and 201 and leave room for 500.
        ASSERT_EQ(stats.roomBeforeHalving[context], 1003 - sum) << what << " " << step;
    };
    // Every stored state: counts summing to at most 1000.
    for (int c = 0; c <= 1000; ++c) {
        // With rest at 999 - c the new count brings the sum to exactly 1000 and nothing is halved;
        // with 1000 - c it becomes 1001 and all three are. At c = 1000 the former is negative and
        // is skipped.
        for (const int rest : {0, 999 - c, 1000 - c}) {
            if (rest < 0) continue;
            for (int k = 0; k < 3; ++k) {
                for (int symbol = 0; symbol < 3; ++symbol) {
                    Counts counts{};
                    counts.c[k] = c;
                    counts.c[(k + 1) % 3] = rest;
                    stats.firstValueFrequencies[7] = static_cast<std::uint32_t>(counts.c[0]) + 1;
                    stats.secondValueFrequencies[7] = static_cast<std::uint32_t>(counts.c[1]) + 1;
                    stats.otherValueFrequencies[7] = static_cast<std::uint32_t>(counts.c[2]) + 1;
                    stats.roomBeforeHalving[7] = 1000 - counts.c[0] - counts.c[1] - counts.c[2];
                    encodeTwoValueSymbol(coder, stats, 7, true, symbol);
                    coder.takeCalls();
                    counts.c[symbol] += 1;
                    expectStored(7, counts, "state", c * 3 + k);
                }
            }
        }
    }
    // Runs of symbols, some contexts skewed to one symbol, some mixed.
    std::mt19937 random(1222);
    Counts counts[4] = {};
    stats.reset();
    for (int step = 0; step < 40000; ++step) {
        const int context = static_cast<int>(random() % 4);
        const bool secondValue = random() % 3 != 0;
        const std::uint32_t draw = random() % 16;
        // Context 0 gets the first value alone, context 1 the other outcome about once in sixteen,
        // and contexts 2 and 3 a mix. With about 10000 choices each, a context is halved after
        // some 1000 choices and then about every 500.
        const int symbol = context == 0 ? 0 : (context == 1 ? (draw == 0 ? 2 : 0) : static_cast<int>(draw % 3));
        // Without a second value, symbol 1 has no interval to code, so it becomes the other
        // outcome.
        const int coded = !secondValue && symbol == 1 ? 2 : symbol;
        counts[context] = halvedBeforeAChoice(counts[context]);
        const std::uint32_t f0 = static_cast<std::uint32_t>(counts[context].c[0]) + 1;
        const std::uint32_t f1 = secondValue ? static_cast<std::uint32_t>(counts[context].c[1]) + 1 : 0;
        const std::uint32_t f2 = static_cast<std::uint32_t>(counts[context].c[2]) + 1;
        ASSERT_EQ(encodeTwoValueSymbol(coder, stats, context, secondValue, coded), coded != 2);
        // f1 is 0 without a second value, so the other outcome's interval then begins right after
        // the first value's.
        const std::uint32_t start[3] = {0, f0, f0 + f1};
        const std::uint32_t size[3] = {f0, f1, f2};
        ASSERT_EQ(coder.takeCalls(), std::vector<CoderCall>{CoderCall::encode(start[coded], size[coded], f0 + f1 + f2)})
            << "step " << step;
        counts[context].c[coded] += 1;
        expectStored(context, counts[context], "step", step);
    }
}

TEST_F(TwoValueCoder, DecoderMirrorsTheEncoder) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> small(0, 2);
    TwoValueStatistics decoderStats;
    decoderStats.reset();
    std::vector<std::pair<TwoValueNeighbours, int>> samples;
    std::vector<bool> coded;
    for (int i = 0; i < 2000; ++i) {
        // The first two neighbours range over 0..2 and the rest over 0 and 1, so one, two or three
        // distinct values can occur, and with them both return values.
        const TwoValueNeighbours d{small(random), small(random), small(random) / 2, small(random) / 2,
                                   small(random) / 2, small(random) / 2};
        const int target = small(random);
        samples.push_back({d, target});
        coded.push_back(encodeTwoValue(coder, stats, d, target, i % 3));
    }
    // The decoder answers from the encoder's recorded calls in order, so it has to make the same
    // requests with the same planes and neighbours. As the statistics adapt, one wrong step would
    // upset those that follow.
    RecordingCoder decoder(coder.calls);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        int target = -99;
        ASSERT_EQ(decodeTwoValue(decoder, decoderStats, samples[i].first, target, static_cast<int>(i % 3)),
                  coded[i]);
        if (coded[i]) {
            EXPECT_EQ(target, samples[i].second);
        }
    }
    EXPECT_EQ(decoder.calls, coder.calls);
    // The comparison covers the whole structure, so the halving rooms and the contexts that were
    // never used have to match as well.
    EXPECT_EQ(0, std::memcmp(&stats, &decoderStats, sizeof stats));
}

TEST_F(TwoValueCoder, TargetBeyondTheTotalIsDamage) {
    // Valid targets are 0, 1 and 2, so 3 is the first that falls in no interval.
    coder.answers = {3};  // the total of the mixed neighbourhood is 3
    int target = 0;
    testing::expectDamagedImage([&] { decodeTwoValue(coder, stats, {0, 0, 5, 0, 5, 0}, target, 1); });
}

// ---- Residual coder

class ResidualCoder : public ::testing::Test {
protected:
    void SetUp() override {
        signs.reset();
        model.start(&coder, 1);
    }
    SignStatistics signs;
    RecordingCoder coder;
    RecordedMagnitudeModel model{kMagnitudeSymbols, 2000, 200, 8000};
};

TEST_F(ResidualCoder, WorkedExamplesWithFreshStatistics) {
    struct Case {
        const char* name;
        int residual;
        SignNeighbours neighbours;
        std::vector<CoderCall> calls;
    };
    // -13 has magnitude 13: bucket 10 of 20, then offset 1 of the 4 in that bucket, then the sign,
    // with 1 for minus. Zero has neither offset nor sign.
    const Case cases[] = {
        {"-13 beside 3, 0, -1",
         -13,
         {3, 0, -1, 0, 0, 0, 0},
         {CoderCall::encode(10, 1, 20), CoderCall::encode(1, 1, 4), CoderCall::binary(1, 1, 1)}},
        {"zero codes the bucket alone", 0, {3, 0, -1, 0, 0, 0, 0}, {CoderCall::encode(0, 1, 20)}},
        {"255 is offset 59 of 64",
         255,
         {0, 0, 0, 0, 0, 0, 0},
         {CoderCall::encode(19, 1, 20), CoderCall::encode(59, 1, 64), CoderCall::binary(0, 1, 1)}},
        {"-255 likewise",
         -255,
         {0, 0, 0, 0, 0, 0, 0},
         {CoderCall::encode(19, 1, 20), CoderCall::encode(59, 1, 64), CoderCall::binary(1, 1, 1)}},
    };
    for (const Case& c : cases) {
        // Signs and model both adapt with each residual, so they start afresh for every case;
        // otherwise the expected frequencies of 1 in 20 would not hold.
        signs.reset();
        model.start(&coder, 1);
        encodeResidual(coder, model, signs, c.residual, c.neighbours);
        EXPECT_EQ(coder.takeCalls(), c.calls) << c.name;
    }
}

TEST_F(ResidualCoder, SignOfMinus13CountsInCoarse51AndFine1) {
    encodeResidual(coder, model, signs, -13, {3, 0, -1, 0, 0, 0, 0});
    EXPECT_EQ(signs.coarseMinusCounts[51], 2);
    EXPECT_EQ(signs.fineMinusCounts[1], 2);
    EXPECT_EQ(signs.coarsePlusCounts[51], 1);
    EXPECT_EQ(signs.finePlusCounts[1], 1);
}

TEST_F(ResidualCoder, ZeroLeavesTheSignCountsAlone) {
    SignStatistics fresh;
    fresh.reset();
    encodeResidual(coder, model, signs, 0, {3, 3, 3, 3, 3, 3, 3});
    EXPECT_EQ(0, std::memcmp(&signs, &fresh, sizeof signs));
}

TEST(SignContexts, CoarseAndFineParts) {
    struct Case {
        SignNeighbours e;
        int coarse, fine;
    };
    // The class of n or w is 0 for zero, 1 for 3, 2 for 1 or 2, 3 for -3 and 4 for -1 or -2; nw
    // counts 0, 1 or 2 for zero, positive or negative. Coarse is n + 5 * w + 25 * nw, so 3, 0, -1
    // gives 1 + 0 + 50 = 51. Fine leaves nw out and adds 32, 64, 128 and 256 where the last four
    // residuals are positive: 24 + 480 = 504.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0}, 0, 0},       {{3, 0, 0, 0, 0, 0, 0}, 1, 1},
        {{2, 0, 0, 0, 0, 0, 0}, 2, 2},       {{-3, 0, 0, 0, 0, 0, 0}, 3, 3},
        {{-1, 0, 0, 0, 0, 0, 0}, 4, 4},      {{0, 3, 0, 0, 0, 0, 0}, 5, 5},
        {{0, 1, 0, 0, 0, 0, 0}, 10, 10},     {{0, -3, 0, 0, 0, 0, 0}, 15, 15},
        {{-2, -2, 0, 0, 0, 0, 0}, 24, 24},   {{3, 0, 1, 0, 0, 0, 0}, 26, 1},
        {{3, 0, -1, 0, 0, 0, 0}, 51, 1},     {{0, 0, 0, 1, 0, 0, 0}, 0, 32},
        {{0, 0, 0, 0, 1, 0, 0}, 0, 64},      {{0, 0, 0, 0, 0, 1, 0}, 0, 128},
        {{0, 0, 0, 0, 0, 0, 1}, 0, 256},     {{-2, -2, -2, 9, 9, 9, 9}, 74, 504},
        {{0, 0, 0, -1, -1, -1, -1}, 0, 0},
    };
    for (const Case& c : cases) {
        const SignContext context = signContext(c.e);
        EXPECT_EQ(context.coarse, c.coarse) << c.e.n << " " << c.e.w << " " << c.e.nw;
        EXPECT_EQ(context.fine, c.fine) << c.e.n << " " << c.e.w << " " << c.e.nw;
    }
}

// The west residual's part of both contexts is signClass(w, 5) for every
// residual a ring cell can hold (the rows-above part and the other
// neighbours held at 0).
TEST(SignContexts, WestPartIsTheSignClassOfEveryResidual) {
    // The loop variable is an int because a 16-bit one could never exceed 32767 to end the loop.
    for (int w = -32768; w <= 32767; ++w) {
        const SignContext context = signContext(SplitSignNeighbours{{0, 0}, w, 0, 0});
        ASSERT_EQ(context.coarse, signClass(w, 5)) << w;
        ASSERT_EQ(context.fine, signClass(w, 5)) << w;
    }
}

// Five signs in a fine context: the sixth is the first coded with its counts.
TEST_F(ResidualCoder, FineContextTakesOverAtTheSixthSign) {
    const SignNeighbours fineOnly{0, 0, 0, 1, 0, 0, 0};  // coarse 0, fine 32
    for (int i = 0; i < 5; ++i) encodeResidual(coder, model, signs, 1, fineOnly);
    // The coarse context 0 of these neighbours has seen the same five signs.
    signs.coarsePlusCounts[0] = 9;
    coder.takeCalls();
    encodeResidual(coder, model, signs, -1, fineOnly);
    const std::vector<CoderCall> calls = coder.takeCalls();
    ASSERT_FALSE(calls.empty());
    // The fine pair holds 1 + 5 plus signs and 1 minus. Had the coarse pair been used, its altered
    // count would show here as 9.
    EXPECT_EQ(calls.back(), CoderCall::binary(1, 6, 1));
    EXPECT_EQ(signs.finePlusCounts[32] + signs.fineMinusCounts[32], 8);
}

TEST_F(ResidualCoder, SignCountsAreHalvedPast300) {
    signs.coarsePlusCounts[0] = 200;
    signs.coarseMinusCounts[0] = 100;
    // 200 + 100 is still within the bound; this plus sign makes 301, and both counts are halved.
    // The 1 added afterwards keeps a count from falling to zero, so either sign stays codable.
    encodeResidual(coder, model, signs, 1, {0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(signs.coarsePlusCounts[0], 201 / 2 + 1);
    EXPECT_EQ(signs.coarseMinusCounts[0], 100 / 2 + 1);
    EXPECT_EQ(signs.finePlusCounts[0], 2);  // the fine pair stays small
}

TEST_F(ResidualCoder, DecoderMirrorsTheEncoder) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> residualOf(-255, 255);
    std::uniform_int_distribution<int> neighbourOf(-4, 4);
    std::vector<int> residuals;
    std::vector<SignNeighbours> neighbours;
    for (int i = 0; i < 3000; ++i) {
        // Every fourth residual spans the whole range to reach the large buckets and their
        // offsets; the others stay near zero and include zero itself, which has no sign.
        const int spread = i % 4 == 0 ? residualOf(random) : neighbourOf(random);
        residuals.push_back(spread);
        neighbours.push_back({neighbourOf(random), neighbourOf(random), neighbourOf(random), neighbourOf(random),
                              neighbourOf(random), neighbourOf(random), neighbourOf(random)});
        encodeResidual(coder, model, signs, residuals.back(), neighbours.back());
    }
    RecordingCoder decoder(coder.calls);
    // This model takes the same parameters as the encoding one, since models that adapt
    // differently would drift apart. It is started with 0 for decoding, where the encoder passes
    // 1.
    RecordedMagnitudeModel decodingModel{kMagnitudeSymbols, 2000, 200, 8000};
    decodingModel.start(&decoder, 0);
    SignStatistics decoderSigns;
    decoderSigns.reset();
    for (std::size_t i = 0; i < residuals.size(); ++i)
        ASSERT_EQ(decodeResidual(decoder, decodingModel, decoderSigns, neighbours[i]), residuals[i]) << i;
    EXPECT_EQ(decoder.calls, coder.calls);
    EXPECT_EQ(0, std::memcmp(&signs, &decoderSigns, sizeof signs));
}

// A model that answers whatever bucket a damaged stream would give.
struct ScriptedBucketModel {
    // The bucket is handed out without touching the coder, so the coder's scripted answers are
    // left for the offset.
    int bucket;
    template <class Coder>
    void decode(Coder& /*coder*/, int* out, int /*maxSymbol*/) const {
        *out = bucket;
    }
};

TEST_F(ResidualCoder, ImpossibleBucketOrOffsetIsDamage) {
    // Buckets run from 0 to 19: 20 is one past the end, and -1 would index before the start of the
    // bucket tables.
    for (const int bucket : {20, 31, -1}) {
        ScriptedBucketModel damaged{bucket};
        testing::expectDamagedImage([&] { decodeResidual(coder, damaged, signs, {}); });
    }
    ScriptedBucketModel lastBucket{19};
    coder.answers = {64};  // an offset outside 0..63
    testing::expectDamagedImage([&] { decodeResidual(coder, lastBucket, signs, {}); });
}

}  // namespace
}  // namespace plux
