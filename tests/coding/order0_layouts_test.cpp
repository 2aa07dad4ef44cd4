// The order-0 model with its counts in a flat table against the same model
// with the Fenwick tree: over long random streams with many halvings, both
// make exactly the same coder calls when encoding, decode the same symbols
// through the same calls, keep the same statistics, and stop a damaged stream
// at the same step with the same assertion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "coding/order0.h"
#include "fileio/errors.h"
#include "tests/coding/memory_byte_file.h"
#include "tests/coding/recording_coder.h"

namespace plux::testing {
namespace {

struct Layouts {
    const char* name;
    int symbolCount;
    std::uint16_t initialLimit, limitStep, maxLimit;
    int countedSymbols = 0;  // a flat table of only the symbols below it (0: all), asked no further
};

// The largest maxSymbol a layout's usual calls pass.
int usualMax(const Layouts& layouts) {
    return (layouts.countedSymbols != 0 ? layouts.countedSymbols : layouts.symbolCount) - 1;
}

// A maxSymbol now and then: past the alphabet, or narrower. A layout that
// counts only some symbols is never asked past them.
int occasionalMax(const Layouts& layouts, std::mt19937& random) {
    const int bound = layouts.countedSymbols != 0 ? layouts.countedSymbols : layouts.symbolCount + 4;
    return static_cast<int>(random() % static_cast<std::uint32_t>(bound));
}

// The magnitude models' own parameters first (their buckets-only table, then
// the whole one). Then totals close to 2^16 (the entries' whole unsigned
// range), and tables that the vector search covers in one step (16 symbols),
// in four (64) or not at all (17 and 4).
const Layouts kLayouts[] = {
    {"magnitude models", 32, 2000, 200, 8000, 20},
    {"magnitude models, whole table", 32, 2000, 200, 8000},
    {"totals up to 60000", 32, 20000, 20000, 60000},
    {"64 symbols", 64, 2000, 200, 8000},
    {"16 symbols", 16, 1000, 300, 4000},
    {"17 symbols", 17, 500, 500, 8000},
    {"4 symbols", 4, 500, 500, 8000},
};

template <class Coder, int SymbolCount, int CountedSymbols = SymbolCount, class Visit>
void visitWithFlat(const Layouts& layouts, Visit&& visit) {
    BasicOrder0Model<Coder, TreeCounts> tree(SymbolCount, layouts.initialLimit, layouts.limitStep, layouts.maxLimit);
    BasicOrder0Model<Coder, FlatCounts<SymbolCount, CountedSymbols>> flat(SymbolCount, layouts.initialLimit,
                                                                          layouts.limitStep, layouts.maxLimit);
    visit(tree, flat);
}

template <class Coder, class Visit>
void withBothLayouts(const Layouts& layouts, Visit&& visit) {
    switch (layouts.symbolCount) {
    case 4: visitWithFlat<Coder, 4>(layouts, visit); break;
    case 16: visitWithFlat<Coder, 16>(layouts, visit); break;
    case 17: visitWithFlat<Coder, 17>(layouts, visit); break;
    case 32:
        if (layouts.countedSymbols == 20)
            visitWithFlat<Coder, 32, 20>(layouts, visit);
        else
            visitWithFlat<Coder, 32>(layouts, visit);
        break;
    case 64: visitWithFlat<Coder, 64>(layouts, visit); break;
    default: FAIL() << "no flat table of " << layouts.symbolCount << " symbols";
    }
}

struct Step {
    int symbol;
    int maxSymbol;
};

// Skewed symbols (as the residual buckets are) whose skew drifts, so that
// rare symbols keep turning up after halvings, and a maxSymbol that is
// mostly fixed (the codec's use) but sometimes narrower or past the alphabet.
std::vector<Step> randomSteps(const Layouts& layouts, std::uint32_t seed, int length) {
    const int symbolCount = layouts.symbolCount;
    std::mt19937 random(seed);
    std::vector<Step> steps;
    steps.reserve(static_cast<std::size_t>(length));
    double p = 0.3;
    for (int i = 0; i < length; ++i) {
        if (i % 5000 == 0) p = 0.05 + 0.9 * static_cast<double>(random() % 1000) / 1000.0;
        int maxSymbol = usualMax(layouts);
        if (random() % 8 == 0) maxSymbol = occasionalMax(layouts, random);
        const int m = std::min(maxSymbol, symbolCount - 1);
        std::geometric_distribution<int> skewed(p);
        const int symbol = random() % 16 == 0 ? static_cast<int>(random() % static_cast<std::uint32_t>(m + 1))
                                              : std::min(skewed(random), m);
        steps.push_back({symbol, maxSymbol});
    }
    return steps;
}

template <class TreeModel, class FlatModel>
void expectSameStatistics(const TreeModel& tree, const FlatModel& flat, int symbolCount) {
    ASSERT_EQ(flat.totalCount(), tree.totalCount());
    ASSERT_EQ(flat.escapeCount(), tree.escapeCount());
    ASSERT_EQ(flat.rescaleLimit(), tree.rescaleLimit());
    ASSERT_EQ(flat.distinctSeen(), tree.distinctSeen());
    for (int s = 0; s < symbolCount; ++s) ASSERT_EQ(flat.countOf(s), tree.countOf(s)) << "symbol " << s;
}

TEST(Order0Layouts, FlatAndTreeCodeLongRandomStreamsAlike) {
    for (const Layouts& layouts : kLayouts) {
        SCOPED_TRACE(layouts.name);
        const std::vector<Step> steps = randomSteps(layouts, 7u + layouts.symbolCount + layouts.countedSymbols, 300000);
        withBothLayouts<RecordingCoder>(layouts, [&](auto& tree, auto& flat) {
            RecordingCoder treeCoder;
            RecordingCoder flatCoder;
            tree.start(&treeCoder, kCompress);
            flat.start(&flatCoder, kCompress);
            for (std::size_t i = 0; i < steps.size(); ++i) {
                tree.encode(steps[i].symbol, steps[i].maxSymbol);
                flat.encode(steps[i].symbol, steps[i].maxSymbol);
                ASSERT_EQ(flatCoder.calls, treeCoder.calls) << "encoding step " << i;
                if (i % 997 == 0) expectSameStatistics(tree, flat, layouts.symbolCount);
                treeCoder.calls.clear();
                flatCoder.calls.clear();
            }
            EXPECT_GE(tree.rescaleLimit(), layouts.maxLimit);  // the stream went through every halving step
            expectSameStatistics(tree, flat, layouts.symbolCount);

            // Decoding the tree's calls on fresh models of each layout.
            RecordingCoder recorder;
            tree.start(&recorder, kCompress);
            for (const Step& step : steps) tree.encode(step.symbol, step.maxSymbol);
            const std::vector<CoderCall> written = recorder.takeCalls();
            RecordingCoder treeDecoding(written);
            RecordingCoder flatDecoding(written);
            tree.start(&treeDecoding, kDecompress);
            flat.start(&flatDecoding, kDecompress);
            for (std::size_t i = 0; i < steps.size(); ++i) {
                int fromTree = -1;
                int fromFlat = -1;
                tree.decode(&fromTree, steps[i].maxSymbol);
                flat.decode(&fromFlat, steps[i].maxSymbol);
                ASSERT_EQ(fromTree, steps[i].symbol) << "decoding step " << i;
                ASSERT_EQ(fromFlat, steps[i].symbol) << "decoding step " << i;
                ASSERT_EQ(flatDecoding.calls, treeDecoding.calls) << "decoding step " << i;
                treeDecoding.calls.clear();
                flatDecoding.calls.clear();
            }
            EXPECT_TRUE(flatDecoding.answers.empty());
            expectSameStatistics(tree, flat, layouts.symbolCount);
        });
    }
}

// What a decoder did with a stream: the symbols, then the message of the
// assertion that stopped it ("" when it decoded every step).
struct DecodeOutcome {
    std::vector<int> symbols;
    std::string stop;
};

template <class Model>
DecodeOutcome decodeRandomBytes(Model& model, std::uint32_t seed, const Layouts& layouts) {
    std::mt19937 random(seed);
    MemoryByteFile file;
    for (int i = 0; i < 3000; ++i) file.bytes.push_back(static_cast<std::uint8_t>(random()));
    BasicArithCoder<MemoryByteFile> coder;
    coder.initDecoder(&file);
    model.start(&coder, kDecompress);
    DecodeOutcome outcome;
    try {
        for (int i = 0; i < 4000; ++i) {
            const int maxSymbol = random() % 4 == 0 ? occasionalMax(layouts, random) : usualMax(layouts);
            int symbol = -1;
            model.decode(&symbol, maxSymbol);
            // kDecodesAtMostMaxSymbol: whatever the bytes, never past maxSymbol.
            EXPECT_TRUE(symbol >= 0 && symbol <= maxSymbol) << symbol << " for " << maxSymbol;
            outcome.symbols.push_back(symbol);
        }
    } catch (const FatalError& error) {
        outcome.stop = formatError(error.code);
    }
    model.finish();
    return outcome;
}

TEST(Order0Layouts, FlatAndTreeStopDamagedStreamsAlike) {
    for (const Layouts& layouts : kLayouts) {
        SCOPED_TRACE(layouts.name);
        int stopped = 0;
        withBothLayouts<BasicArithCoder<MemoryByteFile>>(layouts, [&](auto& tree, auto& flat) {
            for (std::uint32_t seed = 0; seed < 100; ++seed) {
                const DecodeOutcome fromTree = decodeRandomBytes(tree, seed, layouts);
                const DecodeOutcome fromFlat = decodeRandomBytes(flat, seed, layouts);
                ASSERT_EQ(fromFlat.symbols, fromTree.symbols) << "seed " << seed;
                ASSERT_EQ(fromFlat.stop, fromTree.stop) << "seed " << seed;
                stopped += fromTree.stop.empty() ? 0 : 1;
            }
        });
        EXPECT_GT(stopped, 0);  // the damaged-data checks did fire
    }
}

}  // namespace
}  // namespace plux::testing
