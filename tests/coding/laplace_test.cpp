/*
 * Checks the Laplace model at two levels. With a recording coder, the tests pin the exact coder
 * calls for chosen values and replay them as the decoder's answers, or feed answers no encoder
 * could give. With the real range coder over a memory file, long random streams must decode
 * exactly and random bytes must give values in range or stop. A value goes out as a zero decision,
 * a sign, the low bits of magnitude minus one, then the quotient, with an escape for large
 * quotients. The counts adapt with each value, so both sides must see the same sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "coding/laplace.h"
#include "tests/coding/expect_assert.h"
#include "tests/coding/memory_byte_file.h"
#include "tests/coding/recording_coder.h"

namespace plux::testing {
namespace {

using RecordedLaplace = BasicLaplaceModel<RecordingCoder>;
using Call = CoderCall;

struct PutValue {
    int value;
    std::vector<CoderCall> calls;
};

// The rows share one adapting model, so their order matters. The zero pair starts at 1 and 2^6 + 1
// = 65 and the side taken grows by 3; the sign pair starts at 1 and 1 and grows by 1. For 20000,
// 19999 = 312 * 64 + 31 gives low bits 31 and quotient 312. That is past 256, so the escape symbol
// goes out, as the last of 255 symbols not yet seen, then 312 - 256 = 56 out of 2048 - 256 = 1792.
const std::vector<PutValue> kCoefficientTable = {
    {0, {Call::binary(0, 1, 65)}},
    {5, {Call::binary(1, 4, 65), Call::binary(0, 1, 1), Call::encode(4, 1, 64), Call::encode(0, 1, 257)}},
    {-70,
     {Call::binary(1, 4, 68), Call::binary(1, 2, 1), Call::encode(5, 1, 64), Call::binary(1, 1, 1),
      Call::encode(0, 1, 256)}},
    {20000,
     {Call::binary(1, 4, 71), Call::binary(0, 2, 2), Call::encode(31, 1, 64), Call::binary(1, 2, 2),
      Call::encode(254, 1, 255), Call::encode(56, 1, 1792)}},
    {131008,
     {Call::binary(1, 4, 74), Call::binary(0, 3, 2), Call::encode(63, 1, 64), Call::binary(0, 3, 3),
      Call::encode(2, 1, 3), Call::encode(1790, 1, 1792)}},
};

// Puts the rows on a fresh model, checking each row's calls, then gets them
// back on another fresh model through the recorded calls.
void expectCodedAs(int shift, int escapeSymbol, const std::vector<PutValue>& rows) {
    RecordingCoder encoding;
    RecordedLaplace encoder(shift, escapeSymbol);
    encoder.start(&encoding, kCompress);
    std::vector<CoderCall> all;
    for (const PutValue& row : rows) {
        SCOPED_TRACE(::testing::Message() << "put " << row.value);
        EXPECT_EQ(encoder.put(row.value), 0);
        EXPECT_EQ(encoding.takeCalls(), row.calls);
        all.insert(all.end(), row.calls.begin(), row.calls.end());
    }
    EXPECT_EQ(encoder.finish(), 0);

    RecordingCoder decoding(all);
    RecordedLaplace decoder(shift, escapeSymbol);
    decoder.start(&decoding, kDecompress);
    for (const PutValue& row : rows) {
        SCOPED_TRACE(::testing::Message() << "get " << row.value);
        int value = -1;
        EXPECT_EQ(decoder.get(&value), 0);
        EXPECT_EQ(value, row.value);
        EXPECT_EQ(decoding.takeCalls(), row.calls);
    }
    // An answer left over would mean the decoder made fewer decisions than the encoder.
    EXPECT_TRUE(decoding.answers.empty());
    decoder.finish();
}

TEST(LaplaceModelCalls, CoefficientModelTable) { expectCodedAs(6, 256, kCoefficientTable); }

TEST(LaplaceModelCalls, ShiftZeroHasNoLowBitStep) {
    expectCodedAs(0, 256,
                  {
                      {5, {Call::binary(1, 1, 2), Call::binary(0, 1, 1), Call::encode(4, 1, 257)}},
                      {-1, {Call::binary(1, 1, 5), Call::binary(1, 2, 1), Call::binary(1, 1, 1), Call::encode(0, 1, 256)}},
                  });
}

TEST(LaplaceModelCalls, WideEscapeOfSmallShiftsSendsChunksAsEvenBits) {
    // Shift 0, escape 16: quotient 16 + 2 * 16384 + 7 goes as two 1 bits, a 0
    // bit and the rest uniformly.
    const int value = 16 + 2 * 16384 + 7 + 1;
    expectCodedAs(0, 16,
                  {
                      {value,
                       {Call::binary(1, 1, 2), Call::binary(0, 1, 1), Call::encode(16, 1, 17), Call::evenBit(1),
                        Call::evenBit(1), Call::evenBit(0), Call::encode(7, 1, 16384)}},
                  });
}

TEST(LaplaceModelChecks, ValueBeyondTheRangeIsFatalAfterItsFirstSteps) {
    RecordingCoder coder;
    RecordedLaplace model(6, 256);
    model.start(&coder, kCompress);
    for (const PutValue& row : kCoefficientTable) model.put(row.value);
    coder.takeCalls();
    // 131008 = 2047 * 64, so the quotient is 2047, one past the largest accepted. The check comes
    // only once the excess over the escape symbol is due, so the calls before it have already
    // reached the coder.
    expectAssert([&] { model.put(131009); }, 103, "laplace", "Symbol out of range");
    EXPECT_EQ(coder.takeCalls(), (std::vector<CoderCall>{Call::binary(1, 4, 77), Call::binary(0, 4, 2),
                                                         Call::encode(0, 1, 64), Call::binary(0, 4, 3),
                                                         Call::encode(2, 2, 4)}));
}

TEST(LaplaceModelChecks, ShiftAboveTenIsFatal) {
    // The constructor refuses negative shifts too, before the model is started.
    for (int shift : {11, -1, 1000}) {
        SCOPED_TRACE(shift);
        expectAssert([&] { RecordedLaplace model(shift, 256); }, 27, "laplace", "Shift out of range in LaplaceModel");
    }
    RecordedLaplace widest(10, 256);  // the largest shift accepted
}

struct HalvingCase {
    const char* name;
    int shift;
    int onesBefore;  // values 1 put first
    int value;       // then this one
    // Index 0 is the zero decision and index 1 the sign.
    std::size_t callIndex;
    CoderCall expected;
};

// Each pair is tested at its last total kept and its first total halved. Halving takes 6000 to
// 3001 and leaves 1 at 1, so neither side reaches zero. The zero pair grows by 3 from 2^shift + 2:
// shift 6 reaches 66 + 3 * 1978 = 6000 but can never hit 6001, hence shift 1, where 4 + 3 * 1999 =
// 6001.
const HalvingCase kHalvingCases[] = {
    {"sign pair of 6000 kept", 6, 5998, 1, 1, Call::binary(0, 5999, 1)},
    {"sign pair of 6001 halved", 6, 5999, 1, 1, Call::binary(0, 3001, 1)},
    {"zero pair of 6000 kept", 6, 1978, 0, 0, Call::binary(0, 1, 5999)},
    {"zero pair of 6001 halved", 1, 1999, 0, 0, Call::binary(0, 1, 3001)},
};

TEST(LaplaceModelCounts, PairAboveSixThousandIsHalvedBeforeTheNextValue) {
    for (const HalvingCase& halving : kHalvingCases) {
        SCOPED_TRACE(halving.name);
        RecordingCoder coder;
        RecordedLaplace model(halving.shift, 256);
        model.start(&coder, kCompress);
        for (int i = 0; i < halving.onesBefore; ++i) model.put(1);
        coder.calls.clear();
        model.put(halving.value);
        ASSERT_GT(coder.calls.size(), halving.callIndex);
        EXPECT_EQ(coder.calls[halving.callIndex], halving.expected);
    }
}

// --- Round trips through the real range coder.

using MemoryLaplace = BasicLaplaceModel<BasicArithCoder<MemoryByteFile>>;

struct LaplaceConfig {
    int shift;
    int escapeSymbol;
};

// The largest magnitude the model accepts: its quotient stays below the
// larger of escapeSymbol and the quotient bound.
int largestMagnitude(const LaplaceConfig& config) {
    // Shift 6 with escape 256 gives 2047 << 6 = 131008. At shift 10 the quotient bound is only
    // 127, so the escape symbol decides: 256 << 10 = 262144.
    const int bound = std::max(config.escapeSymbol, 0x1FFFF >> config.shift);
    return bound << config.shift;
}

std::vector<int> valueStream(const LaplaceConfig& config, std::uint32_t seed, int length) {
    std::mt19937 random(seed);
    std::geometric_distribution<int> small(0.05);
    const int largest = largestMagnitude(config);
    std::vector<int> values;
    for (int i = 0; i < length; ++i) {
        int magnitude = 0;
        switch (random() % 8) {
        case 0: magnitude = 0; break;
        // One draw in eight lands on the limit or up to two below it, where an error in the bound
        // would show.
        case 1: magnitude = largest - static_cast<int>(random() % 3); break;
        case 2: magnitude = 1 + static_cast<int>(random() % static_cast<std::uint32_t>(largest)); break;
        default: magnitude = std::min(small(random), largest); break;
        }
        values.push_back(random() % 2 == 0 ? magnitude : -magnitude);
    }
    return values;
}

TEST(LaplaceModelRoundTrip, RandomValuesDecodeExactly) {
    // With escape symbol 0 every quotient is escaped; at shifts 9 and 10 with 256 none is, since
    // quotients stay below 256.
    const LaplaceConfig configs[] = {{6, 256}, {0, 16}, {1, 256}, {2, 8}, {3, 128}, {4, 256}, {9, 256}, {10, 256}, {6, 0}};
    for (const LaplaceConfig& config : configs) {
        SCOPED_TRACE(::testing::Message() << "shift " << config.shift << ", escape " << config.escapeSymbol);
        const std::vector<int> values = valueStream(config, 5u + config.shift, 40000);

        MemoryByteFile file;
        BasicArithCoder<MemoryByteFile> coder;
        coder.initEncoder(&file);
        MemoryLaplace encoder(config.shift, config.escapeSymbol);
        encoder.start(&coder, kCompress);
        for (int value : values) encoder.put(value);
        encoder.finish();
        coder.finish();

        ASSERT_EQ(coder.initDecoder(&file), 0);
        MemoryLaplace decoder(config.shift, config.escapeSymbol);
        decoder.start(&coder, kDecompress);
        for (std::size_t i = 0; i < values.size(); ++i) {
            int value = 0;
            decoder.get(&value);
            ASSERT_EQ(value, values[i]) << "at " << i;
        }
        // The decoder must stop exactly four bytes before the end; equal values alone would not
        // show that it consumed the wrong number of bytes.
        EXPECT_EQ(file.readPos + 4, file.bytes.size());
        decoder.finish();
    }
}

// --- Damaged streams.

struct DamageCase {
    const char* name;
    int shift;
    int escapeSymbol;
    std::vector<std::uint32_t> answers;  // zero decision, sign, then the damaged parts
    int line;
};

// The expected number tells which check fired: 120 for the low bits, 121 for the quotient. Excess
// 1791 is inside its range of 1792, yet 256 + 1791 = 2047 is a quotient no encoder sends. In the
// last row eight chunks of 16384 already make 131072, past the shift 0 bound of 131071, so the run
// of 1 bits has to be cut off.
const DamageCase kDamageCases[] = {
    {"low bits at 2^shift", 6, 256, {1, 0, 64}, 120},
    {"escape target at its range", 6, 256, {1, 0, 0, 256, 1792}, 121},
    {"escaped quotient at the bound", 6, 256, {1, 0, 0, 256, 1791}, 121},
    {"escape target of a small shift at 16384", 0, 16, {1, 0, 16, 0, 16384}, 121},
    {"endless chunks of a small shift", 0, 16, {1, 0, 16, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 121},
};

TEST(LaplaceModelDamage, ImpossibleDecoderValuesStopTheRun) {
    for (const DamageCase& damage : kDamageCases) {
        SCOPED_TRACE(damage.name);
        RecordingCoder coder;
        coder.answers.assign(damage.answers.begin(), damage.answers.end());
        RecordedLaplace model(damage.shift, damage.escapeSymbol);
        model.start(&coder, kDecompress);
        int value = 0;
        expectDamaged([&] { model.get(&value); }, damage.line, "laplace");
    }
}

TEST(LaplaceModelDamage, RandomBytesGiveValuesInRangeOrStop) {
    const LaplaceConfig configs[] = {{6, 256}, {0, 16}, {2, 256}};
    int stopped = 0;
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        const LaplaceConfig& config = configs[seed % 3];
        std::mt19937 random(seed);
        MemoryByteFile file;
        // Reads past these bytes give zeros and leave the status at 0, so running out of input is
        // not itself a stop.
        for (int i = 0; i < 3000; ++i) file.bytes.push_back(static_cast<std::uint8_t>(random()));
        BasicArithCoder<MemoryByteFile> coder;
        coder.initDecoder(&file);
        MemoryLaplace model(config.shift, config.escapeSymbol);
        model.start(&coder, kDecompress);
        try {
            for (int i = 0; i < 3000; ++i) {
                int value = 0;
                model.get(&value);
                ASSERT_LE(std::abs(value), largestMagnitude(config));
            }
        } catch (const FatalError& error) {
            ASSERT_EQ(error.code, -769);
            ASSERT_NE(formatError(error.code).find("Damaged compressed data"), std::string::npos);
            ++stopped;
        }
        model.finish();
    }
    // Without this, the test would pass even if the damage checks never fired.
    EXPECT_GT(stopped, 0);
}

}  // namespace
}  // namespace plux::testing
