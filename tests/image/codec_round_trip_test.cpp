// Whole-codec round trips of synthetic images that reach every edge: tiny
// and thin images, flat, ramps, noise with extreme values, and a crafted row
// whose first-row residuals fall outside the coder's range.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "image/codec_harness.h"

namespace plux::testing {
namespace {

// Builds small images from value functions, codes them with compressImage and expects
// decompressImage to return the same bytes when given the stream and the image's dimensions.
// Values are drawn row by row, left to right and component by component, and that order fixes the
// content of images whose value function keeps state between calls. Further tests compare the
// streams for different run lengths, pin the stream of an empty image and bound the size of a
// smooth one.
TestImage makeImage(int width, int height, int bits, const std::function<int(int x, int y, int c)>& value) {
    TestImage image{width, height, bits, {}};
    const int components = image.components();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c) image.pixels.push_back(static_cast<std::uint8_t>(value(x, y, c)));
    return image;
}

// The generator sits behind a shared pointer because std::function copies its target: copies go on
// with one sequence instead of each restarting it, and the const call operator can still advance
// it. Each call draws one number, so the seed and the order of calls fix the image. A draw of 6
// gives 6 in plain noise and 0 with extremes, a draw of 7 gives 7 and 255.
std::function<int(int, int, int)> noise(unsigned seed, bool extremes) {
    auto random = std::make_shared<std::mt19937>(seed);
    return [random, extremes](int, int, int) {
        const unsigned v = (*random)();
        return extremes ? ((v & 1) ? 255 : 0) : static_cast<int>(v & 255);
    };
}

struct RoundTripCase {
    std::string name;
    TestImage image;
};

std::vector<RoundTripCase> syntheticImages() {
    auto flat = [](int, int, int) { return 128; };
    // The mask wraps the ramp: at x = 63, y = 47, c = 2 the sum 189 + 235 + 80 = 504 becomes 248.
    auto ramp = [](int x, int y, int c) { return (x * 3 + y * 5 + c * 40) & 255; };
    // Ignores y, so every row repeats the one above it, while x = 37 wraps from 259 to 3 along the
    // row.
    auto columnRamp = [](int x, int, int c) { return (x * 7 + c) & 255; };
    // Blocks three pixels wide and two high alternate between 3 and 250. Adding c flips the choice
    // from one component to the next, so pixel (0, 0) is 3, 250, 3.
    auto stripes = [](int x, int y, int c) { return ((x / 3 + y / 2 + c) & 1) ? 250 : 3; };
    std::vector<RoundTripCase> cases;
    // Each noise call below makes a new generator, so the grey image starts from the same seed as
    // its colour twin and does not depend on the cases before it.
    for (const int bits : {24, 8}) {
        const std::string kind = bits == 24 ? " rgb" : " grey";
        cases.push_back({"1x1" + kind, makeImage(1, 1, bits, ramp)});
        cases.push_back({"1x1 white" + kind, makeImage(1, 1, bits, [](int, int, int) { return 255; })});
        cases.push_back({"1x37" + kind, makeImage(1, 37, bits, noise(1, false))});
        cases.push_back({"37x1" + kind, makeImage(37, 1, bits, noise(2, false))});
        cases.push_back({"2x2" + kind, makeImage(2, 2, bits, noise(3, true))});
        cases.push_back({"flat 128" + kind, makeImage(40, 30, bits, flat)});
        cases.push_back({"ramp" + kind, makeImage(64, 48, bits, ramp)});
        cases.push_back({"column ramp" + kind, makeImage(50, 20, bits, columnRamp)});
        cases.push_back({"stripes" + kind, makeImage(45, 33, bits, stripes)});
        cases.push_back({"noise" + kind, makeImage(61, 43, bits, noise(4, false))});
        cases.push_back({"extreme noise" + kind, makeImage(53, 47, bits, noise(5, true))});
        cases.push_back({"extreme noise 1 wide" + kind, makeImage(1, 90, bits, noise(6, true))});
        cases.push_back({"extreme noise 1 high" + kind, makeImage(90, 1, bits, noise(7, true))});
    }
    // Plane 2's first-row prediction of the third pixel lies far below 0
    // after plane 0's second sample was folded: two folding steps.
    cases.push_back({"wrap row", {3, 1, 24, {255, 0, 0, 199, 200, 0, 0, 0, 255}}});
    return cases;
}

TEST(CodecRoundTrip, SyntheticImagesComeBackByteForByte) {
    for (const RoundTripCase& c : syntheticImages()) {
        const std::vector<std::uint8_t> stream = compressImage(c.image);
        EXPECT_EQ(decompressImage(stream, c.image.width, c.image.height, c.image.bits), c.image.pixels) << c.name;
    }
}

// Components handed over in runs that end inside pixels, rows and bands code
// and decode exactly as one component at a time.
TEST(CodecRoundTrip, RunsOfComponentsCodeAsSingleComponents) {
    // The last image has only 1 * 4 * 3 = 12 components, fewer than the longest run limit of 64.
    const TestImage images[] = {makeImage(7, 190, 24, noise(10, false)), makeImage(11, 185, 8, noise(11, false)),
                                makeImage(1, 4, 24, noise(12, true))};
    for (const TestImage& image : images) {
        const std::vector<std::uint8_t> stream = compressImage(image);
        for (const std::size_t maxRun : {1, 5, 64}) {
            // The 0 is the analyse argument, which has to be passed to reach maxRun after it. The
            // reference stream comes from the default arguments, so all run limits are held to one
            // result.
            EXPECT_EQ(compressImage(image, 0, maxRun), stream) << image.bits << " bits, runs up to " << maxRun;
            EXPECT_EQ(decompressImage(stream, image.width, image.height, image.bits, 0, maxRun), image.pixels)
                << image.bits << " bits, runs up to " << maxRun;
        }
    }
}

TEST(CodecRoundTrip, EmptyImagesCodeNothing) {
    // Zero width, zero height and both at once each leave no pixels, though the other dimension
    // may be positive.
    for (const TestImage& image : {TestImage{0, 5, 24, {}}, TestImage{7, 0, 8, {}}, TestImage{0, 0, 24, {}}}) {
        const std::vector<std::uint8_t> stream = compressImage(image);
        // The coder's eight closing bytes and the 32 zero bits.
        EXPECT_EQ(stream, std::vector<std::uint8_t>(12, 0));
        EXPECT_TRUE(decompressImage(stream, image.width, image.height, image.bits).empty());
    }
}

TEST(CodecRoundTrip, ImagesSpanningSeveralBands) {
    // Narrow images reach many rows with few pixels: 3 x 1001 is 3003. In the last one column 0 is
    // constantly 0, and the other columns climb by x per row and wrap.
    const TestImage images[] = {makeImage(3, 1001, 24, noise(8, false)), makeImage(5, 181, 8, noise(9, true)),
                                makeImage(4, 2000, 24, [](int x, int y, int c) { return (x + y + c) & 255; }),
                                makeImage(9, 361, 8, [](int x, int y, int) { return (x * y) & 255; })};
    for (const TestImage& image : images) {
        const std::vector<std::uint8_t> stream = compressImage(image);
        EXPECT_EQ(decompressImage(stream, image.width, image.height, image.bits), image.pixels)
            << image.width << "x" << image.height;
    }
}

// Structure gives far fewer bytes than noise: the predictors and models work.
TEST(CodecRoundTrip, SmoothImagesCompressWell) {
    // The largest value is 63 + 126 + 60 = 249, so the mask never wraps and the planes have no
    // jumps.
    const TestImage smooth = makeImage(64, 64, 24, [](int x, int y, int c) { return (x + 2 * y + 30 * c) & 255; });
    // The 64 * 64 * 3 = 12288 bytes divide to 1228, so the stream may take at most 1227 bytes.
    EXPECT_LT(compressImage(smooth).size(), smooth.pixels.size() / 10);
}

}  // namespace
}  // namespace plux::testing
