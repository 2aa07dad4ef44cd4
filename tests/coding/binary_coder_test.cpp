// The binary coder and its models: pinned bytes for a fixed run of
// decisions, round trips at extreme probabilities, damaged streams told from
// whole ones, and the integer logistic pair.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "coding/binary_coder.h"
#include "coding/binary_models.h"

namespace plux {
namespace {

// Decision i: bit (i * 7 + i / 3) % 3 == 0 at probability 1000 + i * 997 mod 64000.
int knownBit(int i) { return (i * 7 + i / 3) % 3 == 0; }
int knownProbability(int i) { return 1000 + (i * 997) % 64000; }

TEST(BinaryCoder, KnownDecisionsGiveKnownBytes) {
    std::vector<std::uint8_t> out;
    BinaryEncoder encoder(out);
    for (int i = 0; i < 64; ++i) encoder.code(knownBit(i), knownProbability(i));
    encoder.finish();
    const std::vector<std::uint8_t> expected = {0x00, 0xCE, 0xC6, 0x7B, 0xDF, 0x4F, 0x2C, 0x3F, 0x5E, 0x8C, 0xA2, 0xA9, 0x10, 0x00};
    EXPECT_EQ(out, expected);

    BinaryDecoder decoder(out.data(), out.size());
    for (int i = 0; i < 64; ++i) EXPECT_EQ(decoder.code(0, knownProbability(i)), knownBit(i)) << i;
    EXPECT_TRUE(decoder.endsExactly());
}

TEST(BinaryCoder, ExtremeProbabilitiesRoundTrip) {
    std::vector<std::uint8_t> out;
    BinaryEncoder encoder(out);
    const int probabilities[] = {kMinProbability, kMaxProbability, 1 << 15, 2, kMaxProbability - 1};
    for (int i = 0; i < 5000; ++i) encoder.code((i % 5 == 1) ^ (i % 11 == 0), probabilities[i % 5]);
    encoder.finish();
    BinaryDecoder decoder(out.data(), out.size());
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(decoder.code(0, probabilities[i % 5]), (i % 5 == 1) ^ (i % 11 == 0)) << i;
    EXPECT_TRUE(decoder.endsExactly());
}

// A cut stream, one with a byte more, and one with any bit of its last
// four bytes changed all decode 200 decisions, and all are told apart from
// the whole stream at the end.
TEST(BinaryCoder, DecoderTellsAWholeStreamFromADamagedOne) {
    std::vector<std::uint8_t> whole;
    BinaryEncoder encoder(whole);
    for (int i = 0; i < 200; ++i) encoder.codeEven(i & 1);
    encoder.finish();
    const auto endsExactly = [](const std::vector<std::uint8_t>& bytes, std::size_t size) {
        BinaryDecoder decoder(bytes.data(), size);
        for (int i = 0; i < 200; ++i) decoder.codeEven(0);
        return decoder.endsExactly();
    };
    EXPECT_TRUE(endsExactly(whole, whole.size()));
    EXPECT_FALSE(endsExactly(whole, whole.size() - 1));
    std::vector<std::uint8_t> longer = whole;
    longer.push_back(0);
    EXPECT_FALSE(endsExactly(longer, longer.size()));
    for (std::size_t at = whole.size() - 4; at < whole.size(); ++at)
        for (int bit = 0; bit < 8; ++bit) {
            std::vector<std::uint8_t> changed = whole;
            changed[at] ^= static_cast<std::uint8_t>(1 << bit);
            EXPECT_FALSE(endsExactly(changed, changed.size())) << at << " bit " << bit;
        }
}

TEST(BinaryModels, StretchInvertsSquash) {
    EXPECT_EQ(squash(0), 2048);
    EXPECT_EQ(squash(-5000), 1);
    EXPECT_EQ(squash(5000), 4095);
    for (int p = 2; p < 4095; ++p) {  // stretch(1) is the lowest value
        EXPECT_GE(squash(stretch(p)), p) << p;
        EXPECT_LT(squash(stretch(p) - 1), p) << p;
    }
}

TEST(BinaryModels, CounterLearnsFastThenSettles) {
    BitCounter c;
    updateCounter<255>(c, 1);
    EXPECT_EQ(c.probability16(), 54613);  // the first bit moves it two thirds of the way
    for (int i = 0; i < 4000; ++i) updateCounter<255>(c, 1);
    EXPECT_GE(c.probability16(), 65530);  // it comes within 1/2^14 of certainty
    for (int i = 0; i < 4000; ++i) updateCounter<255>(c, 0);
    EXPECT_LE(c.probability16(), 5);
    EXPECT_EQ(c.count(), 255);
}

}  // namespace
}  // namespace plux
