/*
 * Checks an adaptive order-0 symbol model at two levels. With a recording coder in place of the
 * range coder, the tests compare the model's exact coder calls with tables, then feed those calls
 * back as decoder answers and expect the same symbols and calls. With the real range coder over a
 * memory file, encoded streams must decode to the symbols they came from. The last tests hand the
 * decoder impossible values or random bytes and expect a damaged-data stop. Encoder and decoder
 * must be built with equal parameters and given the same maxSymbol at each step, since the caller
 * passes in both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "coding/order0.h"
#include "tests/coding/expect_assert.h"
#include "tests/coding/memory_byte_file.h"
#include "tests/coding/recording_coder.h"

namespace plux::testing {
namespace {

using RecordedOrder0 = BasicOrder0Model<RecordingCoder>;
using Call = CoderCall;

struct CodedSymbol {
    int symbol;
    int maxSymbol;
    std::vector<CoderCall> calls;
};

RecordedOrder0 residualModel() { return RecordedOrder0(32, 2000, 200, 8000); }

// Encodes the rows on a fresh model, checking each row's calls, then decodes
// the recorded calls on another fresh model and checks that it finds the same
// symbols through the same calls.
void expectCodedAs(RecordedOrder0 encoder, RecordedOrder0 decoder, const std::vector<CodedSymbol>& rows) {
    RecordingCoder encoding;
    encoder.start(&encoding, kCompress);
    std::vector<CoderCall> all;
    for (const CodedSymbol& row : rows) {
        SCOPED_TRACE(::testing::Message() << "encode " << row.symbol << " of " << row.maxSymbol);
        encoder.encode(row.symbol, row.maxSymbol);
        EXPECT_EQ(encoding.takeCalls(), row.calls);
        // The script is built from the expected calls, not the recorded ones, so the decoding half
        // still tests against the table when an encoding row has failed.
        all.insert(all.end(), row.calls.begin(), row.calls.end());
    }
    // Each call becomes one answer, its first field: the bit of a binary decision, or the cum of
    // an encode. The calls binary(1, 2, 1) and encode(6, 1, 31) thus answer 1, then 6.
    RecordingCoder decoding(all);
    decoder.start(&decoding, kDecompress);
    for (const CodedSymbol& row : rows) {
        SCOPED_TRACE(::testing::Message() << "decode " << row.symbol << " of " << row.maxSymbol);
        // Starts at -1, which no row holds, so a decode that leaves the symbol unwritten fails the
        // comparison.
        int symbol = -1;
        decoder.decode(&symbol, row.maxSymbol);
        EXPECT_EQ(symbol, row.symbol);
        EXPECT_EQ(decoding.takeCalls(), row.calls);
    }
    // Answers left over would mean that the decoder took fewer decisions than the encoder.
    EXPECT_TRUE(decoding.answers.empty());
}

TEST(Order0ModelCalls, ResidualModelTable) {
    // A binary call carries the escape bit, the total count and the escape count. After 5, 5 the
    // total is 2 with one escape, so the new 7 gives binary(1, 2, 1). Its rank is 6 of 31 because
    // the seen 5 is skipped. The next 5 then finds counts 2 and 1, which gives encode(0, 2, 3).
    expectCodedAs(residualModel(), residualModel(),
                  {
                      {5, 31, {Call::encode(5, 1, 32)}},  // the model's first symbol: no escape decision
                      {5, 31, {Call::binary(0, 1, 1)}},   // the only symbol seen: implied
                      {7, 31, {Call::binary(1, 2, 1), Call::encode(6, 1, 31)}},
                      {5, 31, {Call::binary(0, 3, 2), Call::encode(0, 2, 3)}},
                      // Nine candidates 0-8 minus the seen 5 and 7.
                      {3, 8, {Call::binary(1, 4, 2), Call::encode(3, 1, 7)}},
                      {3, 8, {Call::binary(0, 5, 3), Call::encode(0, 1, 5)}},
                  });
}

TEST(Order0ModelCalls, SymbolAboveMaxSymbolIsFatalAndChangesNothing) {
    RecordingCoder coder;
    RecordedOrder0 model = residualModel();
    model.start(&coder, kCompress);
    // Leaves the statistics that the first four rows of the residual table leave, so 3 of 8 must
    // afterwards give the same calls as that table's fifth row.
    for (int symbol : {5, 5, 7, 5}) model.encode(symbol, 31);
    coder.takeCalls();
    // 9 lies inside the alphabet of 32 but above this call's maxSymbol, so the narrower bound is
    // the one tested.
    expectAssert([&] { model.encode(9, 8); }, 154, "order0", "Symbol out of range");
    expectAssert([&] { model.encode(-1, 31); }, 154, "order0", "Symbol out of range");
    // The range check has to come before the first coder call, or half a symbol would already be
    // in the stream.
    EXPECT_TRUE(coder.calls.empty());
    model.encode(3, 8);
    EXPECT_EQ(coder.takeCalls(), (std::vector<CoderCall>{Call::binary(1, 4, 2), Call::encode(3, 1, 7)}));
}

TEST(Order0ModelCalls, SeenMaxSymbolStillCountsAsCandidate) {
    // n = 7 + 1 minus the one seen symbol below 7: 0-7 without 5, 7 included.
    expectCodedAs(residualModel(), residualModel(),
                  {
                      {5, 31, {Call::encode(5, 1, 32)}},
                      {7, 31, {Call::binary(1, 1, 1), Call::encode(6, 1, 31)}},
                      {3, 7, {Call::binary(1, 2, 2), Call::encode(3, 1, 7)}},
                      {7, 7, {Call::binary(0, 3, 3), Call::encode(2, 1, 3)}},
                  });
}

TEST(Order0ModelCalls, NoEscapeDecisionOnceEverySymbolIsSeen) {
    // The unseen candidates shrink from 4 to 3, 2 and 1, and the last is still coded as encode(0,
    // 1, 1). From the fifth row on there is nothing left to escape to, so the binary call
    // disappears and the known symbol is coded directly.
    expectCodedAs(RecordedOrder0(4, 2000, 200, 8000), RecordedOrder0(4, 2000, 200, 8000),
                  {
                      {2, 3, {Call::encode(2, 1, 4)}},
                      {0, 3, {Call::binary(1, 1, 1), Call::encode(0, 1, 3)}},
                      {3, 3, {Call::binary(1, 2, 2), Call::encode(1, 1, 2)}},
                      {1, 3, {Call::binary(1, 3, 3), Call::encode(0, 1, 1)}},
                      {2, 3, {Call::encode(2, 1, 4)}},
                      {2, 99, {Call::encode(2, 2, 5)}},  // a maxSymbol above the alphabet acts as 3
                  });
}

TEST(Order0ModelRescale, HalvesCountsBeforeCodingAndRaisesTheLimit) {
    RecordingCoder coder;
    RecordedOrder0 model = residualModel();
    model.start(&coder, kCompress);
    // Fills the total exactly to the first limit of 2000: i % 3 gives 0 and 1 667 times each and 2
    // 666 times. The three first appearances make the three escapes.
    for (int i = 0; i < 2000; ++i) model.encode(i % 3, 31);
    ASSERT_EQ(model.countOf(0), 667);
    ASSERT_EQ(model.countOf(1), 667);
    ASSERT_EQ(model.countOf(2), 666);
    ASSERT_EQ(model.escapeCount(), 3);
    coder.takeCalls();

    // The total now stands at the limit, so this call halves first, rounding up: 667 to 334, 666
    // to 333, escapes 3 to 2. The symbol is coded with those counts and only then raises its own
    // from 334 to 335. Encoder and decoder must keep this order, or their tables drift apart.
    model.encode(1, 31);
    // Coded with the halved statistics: 334, 334, 333 (total 1001), escapes 2.
    EXPECT_EQ(coder.takeCalls(), (std::vector<CoderCall>{Call::binary(0, 1001, 2), Call::encode(334, 334, 1001)}));
    EXPECT_EQ(model.countOf(0), 334);
    EXPECT_EQ(model.countOf(1), 335);
    EXPECT_EQ(model.countOf(2), 333);
    EXPECT_EQ(model.totalCount(), 1002);
    // One step of 200 above the initial 2000.
    EXPECT_EQ(model.rescaleLimit(), 2200);
    EXPECT_EQ(model.escapeCount(), 2);
}

TEST(Order0ModelRescale, LimitGrowsInStepsUpToItsMaximum) {
    RecordingCoder coder;
    RecordedOrder0 model(257, 500, 500, 8000);
    model.start(&coder, kCompress);
    std::vector<int> limits;
    // The limit reaches 8000 after roughly 34000 symbols, since each halving leaves about half of
    // the old limit to build on. The remaining steps rescale many times more and show that the
    // limit stays there.
    for (int i = 0; i < 200000; ++i) {
        model.encode(i % 7, 256);
        if (limits.empty() || limits.back() != model.rescaleLimit()) limits.push_back(model.rescaleLimit());
        // Drops the recorded calls at each step, as they are not compared here and would pile up.
        coder.calls.clear();
    }
    std::vector<int> expected;
    for (int limit = 500; limit <= 8000; limit += 500) expected.push_back(limit);
    EXPECT_EQ(limits, expected);
}

// --- Round trips through the real range coder.

using MemoryOrder0 = BasicOrder0Model<BasicArithCoder<MemoryByteFile>>;

struct Order0Config {
    int symbolCount;
    std::uint16_t initialLimit, limitStep, maxLimit;
};

enum class Source { Uniform, Skewed, OneSymbol, NarrowingMax };

struct Step {
    int symbol;
    int maxSymbol;
};

// The fixed seed makes a failing stream repeatable.
std::vector<Step> symbolStream(Source source, int symbolCount, std::uint32_t seed, int length) {
    std::mt19937 random(seed);
    std::geometric_distribution<int> skewed(0.3);
    std::vector<Step> steps;
    for (int i = 0; i < length; ++i) {
        // maxSymbol from 0 up to past the alphabet, or fixed at the top.
        int maxSymbol = source == Source::NarrowingMax ? static_cast<int>(random() % (symbolCount + 8)) : symbolCount - 1;
        // The model treats a maxSymbol above the alphabet as its last symbol, so the symbol is
        // drawn from 0 to this clamped bound while the step keeps the raw maxSymbol. With 4
        // symbols and a maxSymbol of 9, m is 3.
        const int m = std::min(maxSymbol, symbolCount - 1);
        int symbol = 0;
        switch (source) {
        case Source::Uniform:
        // m + 1 is at least 1, so the remainder is defined even for a maxSymbol of 0, where the
        // symbol can only be 0.
        case Source::NarrowingMax: symbol = static_cast<int>(random() % static_cast<std::uint32_t>(m + 1)); break;
        // The distribution has no upper end, so its tail is folded onto m.
        case Source::Skewed: symbol = std::min(skewed(random), m); break;
        // The remainder keeps the symbol inside an alphabet of fewer than four symbols.
        case Source::OneSymbol: symbol = 3 % symbolCount; break;
        }
        steps.push_back({symbol, maxSymbol});
    }
    return steps;
}

TEST(Order0ModelRoundTrip, RandomStreamsDecodeExactly) {
    const Order0Config configs[] = {{32, 2000, 200, 8000}, {257, 500, 500, 8000}, {4, 500, 500, 8000}};
    for (const Order0Config& config : configs) {
        for (Source source : {Source::Uniform, Source::Skewed, Source::OneSymbol, Source::NarrowingMax}) {
            SCOPED_TRACE(::testing::Message() << config.symbolCount << " symbols, source " << static_cast<int>(source));
            const std::vector<Step> steps = symbolStream(source, config.symbolCount, 17u + config.symbolCount, 60000);

            MemoryByteFile file;
            BasicArithCoder<MemoryByteFile> coder;
            MemoryOrder0 encoder(config.symbolCount, config.initialLimit, config.limitStep, config.maxLimit);
            coder.initEncoder(&file);
            encoder.start(&coder, kCompress);
            for (const Step& step : steps) encoder.encode(step.symbol, step.maxSymbol);
            encoder.finish();
            // The model finishes before the coder it writes through, and the coder before the same
            // object turns to decoding.
            coder.finish();

            MemoryOrder0 decoder(config.symbolCount, config.initialLimit, config.limitStep, config.maxLimit);
            ASSERT_EQ(coder.initDecoder(&file), 0);
            decoder.start(&coder, kDecompress);
            for (std::size_t i = 0; i < steps.size(); ++i) {
                int symbol = -1;
                decoder.decode(&symbol, steps[i].maxSymbol);
                // Stops at the first difference: after one wrong symbol the two models' statistics
                // differ and later mismatches say nothing new.
                ASSERT_EQ(symbol, steps[i].symbol) << "at " << i;
            }
            // The decoder ends with exactly the last four bytes of the stream unread.
            EXPECT_EQ(file.readPos + 4, file.bytes.size());
            decoder.finish();
        }
    }
}

// --- Damaged streams.

struct DamageCase {
    const char* name;
    std::vector<int> prefix;        // symbols coded well first, with maxSymbol 31
    int maxSymbol;                  // of the damaged call
    // Given in the order the decoder asks: the escape bit first, then the target or rank. A first
    // symbol has no escape bit, so its single answer is the rank.
    std::vector<std::uint32_t> answers;  // the damaged coder answers
    int line;
};

// Each value is the first one out of range. After 5, 7 the total is 2, so targets run from 0 to 1
// and 2 is too high. After 5 alone 31 candidates remain, with ranks 0 to 30. The implied case
// needs no target: 5 is the only seen symbol and already exceeds maxSymbol 3.
const DamageCase kDamageCases[] = {
    {"known symbol, target at the total", {5, 7}, 31, {0, 2}, 160},
    {"known symbol, no seen symbol up to maxSymbol", {5, 7}, 3, {0}, 160},
    {"new symbol, rank at the count of candidates", {5}, 31, {1, 31}, 161},
    {"first symbol, rank at the count of candidates", {}, 31, {32}, 161},
    {"new symbol, rank of the unused place above a seen maxSymbol", {5, 7}, 7, {1, 6}, 161},
    {"implied symbol above maxSymbol", {5}, 3, {0}, 162},
};

// The residual model's parameters in either layout of the counts.
template <class Counts>
void expectDamageCasesStopTheRun() {
    for (const DamageCase& damage : kDamageCases) {
        SCOPED_TRACE(damage.name);
        RecordingCoder encoding;
        BasicOrder0Model<RecordingCoder, Counts> encoder(32, 2000, 200, 8000);
        encoder.start(&encoding, kCompress);
        for (int symbol : damage.prefix) encoder.encode(symbol, 31);

        RecordingCoder decoding(encoding.calls);
        // The damaged answers follow the good ones, so they are reached only when the prefix has
        // been decoded.
        decoding.answers.insert(decoding.answers.end(), damage.answers.begin(), damage.answers.end());
        BasicOrder0Model<RecordingCoder, Counts> decoder(32, 2000, 200, 8000);
        decoder.start(&decoding, kDecompress);
        int symbol = 0;
        // Brings the decoder to the encoder's statistics, on which the limits of the damaged call
        // depend.
        for (std::size_t i = 0; i < damage.prefix.size(); ++i) decoder.decode(&symbol, 31);
        expectDamaged([&] { decoder.decode(&symbol, damage.maxSymbol); }, damage.line, "order0");
    }
}

TEST(Order0ModelDamage, ImpossibleDecoderValuesStopTheRun) {
    {
        SCOPED_TRACE("tree");
        expectDamageCasesStopTheRun<TreeCounts>();
    }
    {
        SCOPED_TRACE("flat");
        // The flat layout takes its size as a template argument, here the same 32 as the model's
        // symbol count.
        expectDamageCasesStopTheRun<FlatCounts<32>>();
    }
}

// Random bytes as a stream: every decoded symbol stays within 0 to maxSymbol,
// or the run stops with a damaged-data assertion; nothing reads outside a
// table (the sanitizer build checks that part).
TEST(Order0ModelDamage, RandomBytesNeverLeaveTheTables) {
    int stopped = 0;
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        std::mt19937 random(seed);
        MemoryByteFile file;
        for (int i = 0; i < 4000; ++i) file.bytes.push_back(static_cast<std::uint8_t>(random()));
        BasicArithCoder<MemoryByteFile> coder;
        coder.initDecoder(&file);
        const int symbolCount = seed % 2 == 0 ? 32 : 257;
        MemoryOrder0 model(symbolCount, 500, 500, 8000);
        model.start(&coder, kDecompress);
        try {
            for (int i = 0; i < 5000; ++i) {
                // Runs from 0 to three past the alphabet's size, so bounds that need clamping
                // occur too.
                const int maxSymbol = static_cast<int>(random() % static_cast<std::uint32_t>(symbolCount + 4));
                int symbol = -1;
                model.decode(&symbol, maxSymbol);
                ASSERT_GE(symbol, 0);
                ASSERT_LE(symbol, std::min(maxSymbol, symbolCount - 1));
            }
        } catch (const FatalError& error) {
            // The damaged-data code is the one accepted ending besides a full run; another fatal
            // error fails the test.
            ASSERT_EQ(error.code, -769);
            ASSERT_NE(formatError(error.code).find("Damaged compressed data"), std::string::npos);
            ++stopped;
        }
        model.finish();
    }
    EXPECT_GT(stopped, 0);  // the checks do fire on random data
}

}  // namespace
}  // namespace plux::testing
