#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "coding/arith.h"
#include "tests/coding/coder_steps.h"
#include "tests/coding/expect_assert.h"
#include "tests/coding/memory_byte_file.h"
#include "tests/coding/recording_coder.h"
#include "tests/coding/stream_examples.h"

namespace plux::testing {
namespace {

using MemoryCoder = BasicArithCoder<MemoryByteFile>;
using Bytes = std::vector<std::uint8_t>;

Bytes encodeToBytes(const std::vector<CoderCall>& steps) {
    MemoryByteFile file;
    MemoryCoder coder;
    EXPECT_EQ(coder.initEncoder(&file), 0);
    encodeSteps(coder, steps);
    EXPECT_EQ(coder.finish(), 0);
    EXPECT_EQ(file.flushes, 1);
    return file.bytes;
}

// Decodes `bytes` and checks that the decoder reads exactly the bytes it
// needs: everything but the four trailing zero bytes.
void expectDecodes(const Bytes& bytes, const std::vector<CoderCall>& steps) {
    MemoryByteFile file;
    file.bytes = bytes;
    MemoryCoder coder;
    ASSERT_EQ(coder.initDecoder(&file), 0);
    EXPECT_EQ(coder.encoding, 0);
    decodeSteps(coder, steps);
    EXPECT_EQ(coder.finish(), 0);
    EXPECT_EQ(file.readPos + 4, bytes.size());
    EXPECT_EQ(file.readsPastEnd, 0u);
}

TEST(ArithCoderStream, WorkedExamplesGiveExactBytesAndDecodeBack) {
    for (const StreamExample& example : streamExamples()) {
        SCOPED_TRACE(example.name);
        EXPECT_EQ(encodeToBytes(example.steps), example.bytes);
        expectDecodes(example.bytes, example.steps);
    }
}

// Long fixed-seed streams mixing all three kinds of step, with totals up to
// the largest accepted and lopsided binary counts.
TEST(ArithCoderStream, RandomMixedStepsRoundTrip) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::vector<CoderCall> steps;
        for (int i = 0; i < 50000; ++i) {
            switch (random() % 3) {
            case 0: {
                const std::uint32_t total = 1 + random() % (seed == 3 ? 65536 : 300);
                const std::uint32_t cum = random() % total;
                const std::uint32_t freq = 1 + random() % (total - cum);
                steps.push_back(CoderCall::encode(cum, freq, total));
                break;
            }
            case 1: {
                const std::uint32_t count0 = 1 + random() % 60000;
                const std::uint32_t count1 = 1 + random() % (65536 - count0);
                steps.push_back(CoderCall::binary(random() % 2, count0, count1));
                break;
            }
            default: steps.push_back(CoderCall::evenBit(random() % 2)); break;
            }
        }
        expectDecodes(encodeToBytes(steps), steps);
    }
}

TEST(ArithCoderStream, BinaryWithOneImpossibleBitRoundTrips) {
    // A bit whose count is 0 never occurs; the other one takes the whole range.
    std::vector<CoderCall> steps;
    for (int i = 0; i < 1000; ++i) steps.push_back(CoderCall::binary(i % 3 == 0 ? 1 : 0, i % 3 == 0 ? 0 : 7, 5));
    expectDecodes(encodeToBytes(steps), steps);
}

// The coder's steps written out with the normalisation loop alone, to check
// the shortcut that both normalisations take first.
struct LoopOnlyCoder {
    std::uint32_t code = 0, low = 0, range = 0xFFFFFFFFu;
    MemoryByteFile* file = nullptr;
    bool encoding = false;

    void normalise() {
        for (;;) {
            if ((low ^ (low + range)) >= MemoryCoder::kTop) {
                if (range >= MemoryCoder::kBottom) return;
                range = (0u - low) & (MemoryCoder::kBottom - 1);
            }
            if (encoding)
                file->putByte(static_cast<int>(low >> 24));
            else
                code = (code << 8) | (static_cast<std::uint32_t>(file->getByte()) & 255u);
            low <<= 8;
            range <<= 8;
        }
    }
    void interval(std::uint32_t cum, std::uint32_t freq, std::uint32_t total) {
        const std::uint32_t r = range / total;
        low += r * cum;
        range = r * freq;
        normalise();
    }
    int binary(int bit, std::uint32_t count0, std::uint32_t count1) {
        const std::uint32_t r = range / (count0 + count1);
        if (!encoding) bit = code - low < r * count0 ? 0 : 1;
        if (bit != 0) {
            low += r * count0;
            range = r * count1;
        } else {
            range = r * count0;
        }
        normalise();
        return bit;
    }
    int evenBit(int bit) {
        range >>= 1;
        if (!encoding) bit = code - low >= range ? 1 : 0;
        if (bit != 0) low += range;
        normalise();
        return bit;
    }
};

// Random steps on healthy and on random (damaged) streams, with totals up to
// the largest and intervals of one count in 65536: the coder's state after
// every step (decode and decodeTrusted alternating) equals the loop's. The
// runs reach the rare states the shortcut must handle: range below 2^24,
// and low + range exactly 2^32.
TEST(ArithCoderStream, NormalisationShortcutMatchesTheLoop) {
    struct Run {
        std::uint32_t seed;
        bool encoding;
        bool randomStream;  // decoding: random bytes instead of an encoded stream
    };
    const Run runs[] = {{11, true, false}, {12, false, false}, {13, false, true}, {14, false, true}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.seed);
        std::mt19937 random(run.seed);
        MemoryByteFile file, loopFile;
        if (!run.encoding) {
            if (run.randomStream) {
                for (int i = 0; i < 400000; ++i) file.bytes.push_back(static_cast<std::uint8_t>(random()));
            } else {
                std::vector<CoderCall> steps;
                for (int i = 0; i < 100000; ++i) steps.push_back(CoderCall::encode(random() % 65536, 1, 65536));
                file.bytes = encodeToBytes(steps);
            }
            loopFile.bytes = file.bytes;
        }
        MemoryCoder coder;
        LoopOnlyCoder loop;
        loop.encoding = run.encoding;
        loop.file = &loopFile;
        if (run.encoding) {
            coder.initEncoder(&file);
        } else {
            coder.initDecoder(&file);
            for (int i = 0; i < 4; ++i) loop.code = (loop.code << 8) | loopFile.getByte();
        }
        ASSERT_EQ(coder.code, loop.code);
        int belowTop = 0, endingAtTop = 0;
        for (int i = 0; i < 200000; ++i) {
            const std::uint32_t kind = random() % 4;
            const std::uint32_t total = kind == 0 ? 65536 : 1 + random() % (kind == 1 ? 65536 : 300);
            const std::uint32_t cum = random() % total;
            const std::uint32_t freq = kind == 0 ? 1 : 1 + random() % (total - cum);
            const int bit = static_cast<int>(random() % 2);
            switch (random() % 3) {
            case 0:
                if (run.encoding) {
                    coder.encode(cum, freq, total);
                } else {
                    coder.getFreq(total);  // leaves range / total for decode
                    if (i % 2 == 0)
                        coder.decode(cum, freq, total);
                    else
                        coder.decodeTrusted(cum, freq);  // the same for a valid interval
                }
                loop.interval(cum, freq, total);
                break;
            case 1: {
                const std::uint32_t count0 = 1 + random() % 65535;
                const std::uint32_t count1 = 1 + random() % (65536 - count0);
                if (run.encoding)
                    coder.encodeBinary(bit, count0, count1);
                else
                    ASSERT_EQ(coder.decodeBinary(count0, count1), loop.binary(bit, count0, count1)) << i;
                if (run.encoding) loop.binary(bit, count0, count1);
                break;
            }
            default:
                if (run.encoding)
                    coder.encodeEvenBit(bit);
                else
                    ASSERT_EQ(coder.decodeEvenBit(), loop.evenBit(bit)) << i;
                if (run.encoding) loop.evenBit(bit);
                break;
            }
            ASSERT_EQ(coder.low, loop.low) << i;
            ASSERT_EQ(coder.range, loop.range) << i;
            ASSERT_EQ(coder.code, loop.code) << i;
            belowTop += coder.range < MemoryCoder::kTop ? 1 : 0;
            endingAtTop += std::uint64_t{coder.low} + coder.range == std::uint64_t{1} << 32 ? 1 : 0;
        }
        EXPECT_EQ(file.bytes, loopFile.bytes);
        EXPECT_GT(belowTop, 0);
        EXPECT_GT(endingAtTop, 0);
    }
}

// decodeBinaryThenGetFreq against decodeBinary and, after a 0, getFreq, on
// random bytes and on an encoded stream, with splits on both sides of kTop.
TEST(ArithCoderStream, BinaryThenGetFreqMatchesTheTwoCalls) {
    for (const bool randomStream : {true, false}) {
        SCOPED_TRACE(randomStream);
        std::mt19937 random(21);
        MemoryByteFile file;
        if (randomStream) {
            for (int i = 0; i < 300000; ++i) file.bytes.push_back(static_cast<std::uint8_t>(random()));
        } else {
            std::vector<CoderCall> steps;
            for (int i = 0; i < 100000; ++i) steps.push_back(CoderCall::binary(random() % 2, 1 + random() % 300, 7));
            file.bytes = encodeToBytes(steps);
        }
        MemoryByteFile twoCallFile = file;
        MemoryCoder fused, twoCalls;
        fused.initDecoder(&file);
        twoCalls.initDecoder(&twoCallFile);
        int wide = 0, narrow = 0;
        for (int i = 0; i < 100000; ++i) {
            // Counts from 1 to the largest total, and a low count0 against a
            // high count1 so that the split often falls under kTop.
            const std::uint32_t kind = random() % 3;
            const std::uint32_t count0 = kind == 0 ? 1 : 1 + random() % (kind == 1 ? 300 : 65535);
            const std::uint32_t count1 = 1 + random() % (65536 - count0);
            const std::uint32_t split = fused.range / (count0 + count1) * count0;
            (split >= MemoryCoder::kTop ? wide : narrow) += 1;
            std::uint32_t target = 0xFFFFFFFFu;
            const int bit = fused.decodeBinaryThenGetFreq(count0, count1, target);
            ASSERT_EQ(bit, twoCalls.decodeBinary(count0, count1)) << i;
            if (bit == 0) {
                ASSERT_EQ(target, twoCalls.getFreq(count0)) << i;
            }
            ASSERT_EQ(fused.low, twoCalls.low) << i;
            ASSERT_EQ(fused.range, twoCalls.range) << i;
            ASSERT_EQ(fused.code, twoCalls.code) << i;
            if (bit == 0) {
                // The decode that follows a getFreq, with a valid interval
                // when target < count0 and a damaged one's place otherwise.
                const std::uint32_t cum = target < count0 ? target : count0 - 1;
                fused.decodeTrusted(cum, 1);
                twoCalls.decodeTrusted(cum, 1);
            }
        }
        EXPECT_EQ(file.readPos, twoCallFile.readPos);
        EXPECT_GT(wide, 1000);
        EXPECT_GT(narrow, 1000);
    }
}

struct BadInterval {
    std::uint32_t cum, freq, total;
};

const BadInterval kBadIntervals[] = {
    {0, 1, 65537},        // total one above the largest
    {0, 0, 10},           // empty interval
    {0, 0, 65536},
    {9, 2, 10},           // cum + freq one above the total
    {0xFFFFFFFFu, 2, 10}, // a sum that would wrap
    {0, 1, 0},
};

TEST(ArithCoderChecks, BadIntervalIsTheRangeAssertionOnBothSides) {
    for (const BadInterval& bad : kBadIntervals) {
        SCOPED_TRACE(::testing::Message() << bad.cum << ", " << bad.freq << ", " << bad.total);
        MemoryByteFile out;
        MemoryCoder encoder;
        encoder.initEncoder(&out);
        expectAssert([&] { encoder.encode(bad.cum, bad.freq, bad.total); }, 192, "arith",
                     "Arith coding range error!");

        MemoryByteFile in;
        in.bytes.assign(16, 0x55);
        MemoryCoder decoder;
        decoder.initDecoder(&in);
        expectAssert([&] { decoder.decode(bad.cum, bad.freq, bad.total); }, 205, "arith",
                     "Arith coding range error!");
    }
}

TEST(ArithCoderChecks, LargestTotalAndFullIntervalAreAccepted) {
    const std::vector<CoderCall> steps = {CoderCall::encode(0, 1, 65536), CoderCall::encode(65535, 1, 65536),
                                          CoderCall::encode(9, 1, 10), CoderCall::encode(0, 65536, 65536)};
    expectDecodes(encodeToBytes(steps), steps);
}

TEST(ArithCoderFile, InitDecoderReportsAFailedFirstWord) {
    MemoryByteFile file;
    file.status = -6;
    MemoryCoder coder;
    coder.encoding = 7;
    EXPECT_EQ(coder.initDecoder(&file), -6);
    EXPECT_EQ(coder.encoding, 7);  // left unchanged on failure
}

TEST(ArithCoderFile, EncoderFinishReturnsAFailedTransferWithoutFlushing) {
    MemoryByteFile file;
    MemoryCoder coder;
    coder.initEncoder(&file);
    coder.encodeEvenBit(1);
    file.status = -5;
    EXPECT_EQ(coder.finish(), -5);
    EXPECT_EQ(file.flushes, 0);
    EXPECT_EQ(file.bytes.size(), 8u);  // the eight closing bytes are still put
}

// getFreqChecked refuses the targets that only a damaged stream gives.
TEST(ArithCoderChecks, CheckedTargetStopsOnDamage) {
    RecordingCoder coder;
    coder.answers = {4, 5};
    EXPECT_EQ(getFreqChecked(coder, 5, 900, "image"), 4u);
    expectDamaged([&] { getFreqChecked(coder, 5, 901, "image"); }, 901, "image");
    expectDamaged([&] { getFreqChecked(coder, 0, 902, "image"); }, 902, "image");
    expectDamaged([&] { checkTarget(7, 7, 903, "image"); }, 903, "image");
}

}  // namespace
}  // namespace plux::testing
