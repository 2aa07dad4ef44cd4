// The two-value test with its rows-above part prepared for a chunk gives
// findTwoValues's answer (the pass/fail, the first and second value and the
// mask) for every column: on neighbourhoods drawn from a few pairs of
// samples (so that one, two and three distinct values all occur in every
// position), 16-bit extremes among them (differences up to +-65535), full
// and short chunks: shorter than one vector, whole vectors, and a last
// vector overlapping the one before.
#include "image/two_value_row_terms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "image/context_row_terms.h"

namespace plux {
namespace {

struct SampleSet {
    const char* name;
    std::vector<std::int16_t> values;
};

TEST(TwoValueRowTerms, AgreesWithFindTwoValues) {
    const SampleSet sets[] = {
        {"two samples", {0, 1}},
        {"three samples", {5, 6, 7}},
        {"extremes", {INT16_MIN, -1, 0, 1, INT16_MAX}},
        {"wide", {INT16_MIN, INT16_MIN + 1, -2, 0, 2, INT16_MAX - 1, INT16_MAX}},
    };
    std::mt19937 random(20261222);
    auto above = std::make_unique<ContextRowTerms>();
    auto terms = std::make_unique<TwoValueRowTerms>();
    for (const SampleSet& set : sets) {
        std::uniform_int_distribution<std::size_t> pick(0, set.values.size() - 1);
        const auto sample = [&] { return set.values[pick(random)]; };
        for (const int count : {kTermChunk, 1, 7, 8, 9, 93, kTermChunk - 1}) {
            int passed = 0, failed = 0;
            for (int round = 0; round < 40; ++round) {
                // Each round's cells come from two or three pairs of samples
                // (a sample and its reference), now and then a fresh one.
                struct Pair {
                    std::int16_t own, reference;
                };
                std::vector<Pair> palette(2 + round % 2);
                for (Pair& p : palette) p = {sample(), sample()};
                const auto pair = [&] {
                    return random() % 16 == 0 ? Pair{sample(), sample()} : palette[random() % palette.size()];
                };
                const auto difference = [&] {
                    const Pair p = pair();
                    return p.own - p.reference;
                };
                // Row r from two columns left of the chunk on; the rows above.
                std::vector<std::int16_t> own(count + 2), reference(count + 2);
                for (int i = 0; i < count + 2; ++i) {
                    const Pair p = pair();
                    own[i] = p.own;
                    reference[i] = p.reference;
                }
                for (int i = 0; i < count + 2; ++i) above->twoValueUp[i] = difference();
                for (int i = 0; i < count; ++i) above->twoValueUp2[i] = difference();
                prepareTwoValueRowTerms(*terms, *above, count);
                for (int i = 0; i < count; ++i) {
                    const int x = i + 2;
                    const TwoValueNeighbours d{own[x - 1] - reference[x - 1], own[x - 2] - reference[x - 2],
                                               above->twoValueUp[i + 2], above->twoValueUp[i + 1],
                                               above->twoValueUp[i], above->twoValueUp2[i]};
                    TwoValueChoice expected{}, actual{};
                    const bool found = findTwoValues(d, expected);
                    ASSERT_EQ(findTwoValues(RowTwoValueNeighbours{*terms, own.data(), reference.data(), x, i},
                                            actual),
                              found)
                        << set.name << " count " << count << " column " << i;
                    (found ? passed : failed) += 1;
                    if (!found) continue;
                    EXPECT_EQ(actual.first, expected.first) << set.name << " column " << i;
                    EXPECT_EQ(actual.second, expected.second) << set.name << " column " << i;
                    EXPECT_EQ(actual.mask, expected.mask) << set.name << " column " << i;
                }
            }
            // Both answers occurred often enough to mean something.
            EXPECT_GT(passed, count) << set.name << " count " << count;
            EXPECT_GT(failed, count) << set.name << " count " << count;
        }
    }
}

}  // namespace
}  // namespace plux
