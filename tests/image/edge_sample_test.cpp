// First-row samples whose residual lies beyond the residual coder's range:
// the two-value coder still takes them as they are, and only a residual that
// must be coded is folded.
#include <gtest/gtest.h>

#include "coding/arith.h"
#include "fileio/volume_file.h"
#include "image/codec_harness.h"
#include "image/image_comp.h"
#include "support/fake_host.h"

namespace plux {
namespace {

// Pixels (0,0,255) (2,0,0): plane 2 at x = 1 is predicted as 256, so its
// residual is -256, but its difference to plane 1 (0) equals the first value
// of its neighbourhood (NN = 0; W = 255 is the second value), in context 94.
const testing::TestImage kImage{2, 1, 24, {0, 0, 255, 2, 0, 0}};

TEST(EdgeSample, TwoValueCoderTakesAnUnfoldedSample) {
    FakeHost host;
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("image.plx"), 0);
    ArithCoder coder;
    coder.initEncoder(&file);
    ImageComp codec(kImage.width, kImage.height, kImage.bits, 0);
    ASSERT_EQ(codec.start(&coder, 1), 0);
    for (std::uint8_t value : kImage.pixels) codec.put(value);
    codec.flush();
    // Frequencies are counts plus one: the first value was coded once.
    EXPECT_EQ(codec.models().twoValue().firstValueFrequencies[94], 2u);
    EXPECT_EQ(codec.models().twoValue().otherValueFrequencies[94], 1u);
    EXPECT_EQ(codec.rings().sampleRows[2].row(0)[1], 0);  // the sample was not moved
    codec.finish();
    file.abandon();
}

TEST(EdgeSample, UnfoldedTwoValueSampleRoundTrips) {
    const std::vector<std::uint8_t> stream = testing::compressImage(kImage);
    EXPECT_EQ(testing::decompressImage(stream, kImage.width, kImage.height, kImage.bits), kImage.pixels);
}

}  // namespace
}  // namespace plux
