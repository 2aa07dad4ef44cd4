// The effort levels of analysed mode: every level's stream restores every
// byte, is the same for every thread count, and the default level's stream
// is the one analysed mode always made.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "image/codec_harness.h"
#include "image/enc_band_fits.h"
#include "image/side_information.h"

namespace plux::testing {
namespace {

// The level, and the thread count, for one test; the defaults come back.
struct AnalysisSettings {
    AnalysisSettings(int level, int threads) {
        setAnalysisEffort(level);
        setAnalysisThreads(threads);
    }
    ~AnalysisSettings() {
        setAnalysisEffort(kDefaultEffort);
        setAnalysisThreads(0);
        setParallelAnalysis(true);
    }
};

TestImage madeImage(int width, int height, int bits, const std::function<int(int, int, int)>& value) {
    TestImage image{width, height, bits, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < image.components(); ++c)
                image.pixels.push_back(static_cast<std::uint8_t>(value(x, y, c)));
    return image;
}

int noisy(unsigned seed, int x, int y, int c) {
    std::minstd_rand random(seed + static_cast<unsigned>((y * 7919 + x) * 3 + c));
    return (x * 3 + y * 5 + c * 40 + static_cast<int>(random() % 23)) & 255;
}

// A region of a photograph: the committed sample always, the corpus's
// when it is there (an empty image otherwise).
TestImage crop(const std::string& path, int x0, int y0, int width, int height) {
    TestImage whole;
    if (!loadRasterFile(path, whole)) return {};
    TestImage part{width, height, whole.bits, {}};
    const int n = whole.components();
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x)
            for (int c = 0; c < n; ++c)
                part.pixels.push_back(whole.pixels[(static_cast<std::size_t>(y) * whole.width + x) * n + c]);
    return part;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

const std::string kSamples = std::string(PLUX_SOURCE_DIR) + "/samples/";
const std::string kCorpus = std::string(PLUX_SHARED_DIR) + "/corpus/";

TEST(AnalysisEffort, EveryLevelRestoresEveryByte) {
    const struct {
        const char* name;
        TestImage image;
    } cases[] = {
        {"one pixel wide", madeImage(1, 40, 24, [](int, int y, int c) { return y * 6 + c; })},
        {"one row", madeImage(50, 1, 8, [](int x, int, int) { return x * 5; })},
        {"mid-grey", madeImage(20, 20, 24, [](int, int, int) { return 128; })},
        {"grey ramp, saturated fit", madeImage(40, 30, 8, [](int x, int y, int) { return 62 + 2 * (x + y); })},
        {"extremes", madeImage(30, 30, 24, [](int x, int y, int c) { return ((x + y + c) & 1) ? 255 : 0; })},
        // Predictions of 510 for samples of 0 in the first row and column:
        // plane 0 folds its residuals, so stored samples leave 0..255.
        {"folded first row and column", madeImage(45, 60, 24, [](int x, int y, int c) {
             const int edge = y == 0 ? x : x == 0 ? y : -1;
             if (edge < 0 || c == 2) return noisy(11, x, y, c);
             return (c == 1) == ((edge & 1) != 0) ? 255 : 0;
         })},
        {"noise over a band edge", madeImage(24, 1010, 24, [](int x, int y, int c) { return noisy(3, x, y, c); })},
        {"grey over band edges", madeImage(40, 400, 8, [](int x, int y, int) { return noisy(4, x, y, 0); })},
        {"astronaut crop", crop(kSamples + "astronaut.ras", 180, 200, 96, 80)},
        {"flower_palette crop", crop(kCorpus + "flower_palette.tga", 300, 200, 80, 60)},
        {"riaphotographs crop", crop(kCorpus + "riaphotographs.ras", 100, 100, 80, 60)},
        {"keong_macan_grey crop", crop(kCorpus + "keong_macan_grey.tga", 150, 150, 80, 60)},
    };
    for (const auto& c : cases) {
        if (c.image.pixels.empty()) continue;  // a corpus file that is not there
        for (int level = 1; level <= kMostEffort; ++level) {
            const AnalysisSettings settings(level, 0);
            const std::vector<std::uint8_t> stream = compressImage(c.image, 1);
            EXPECT_TRUE(decompressImage(stream, c.image.width, c.image.height, c.image.bits, 1) == c.image.pixels)
                << c.name << " at level " << level;
        }
    }
}

// Set 1 splits its rows among threads (8 slices from 13 threads on), the
// other sets run on threads of their own or on the coding thread: every way
// gives the stream of one thread.
TEST(AnalysisEffort, EveryThreadCountGivesTheSameStream) {
    const TestImage image = madeImage(40, 1100, 24, [](int x, int y, int c) { return noisy(9, x, y, c); });
    for (int level : {2, kMostEffort}) {
        std::vector<std::uint8_t> oneThread;
        {
            const AnalysisSettings settings(level, 1);
            setParallelAnalysis(false);
            oneThread = compressImage(image, 1);
        }
        for (int threads : {1, 3, 7, 13, 0}) {
            const AnalysisSettings settings(level, threads);
            EXPECT_TRUE(compressImage(image, 1) == oneThread) << "level " << level << ", " << threads << " threads";
        }
    }
}

// Each level's stream of a photograph crop, pinned: the fits are integer
// decisions and ordered floating point, the same on every machine. Level 1
// is the stream analysed mode made before there were levels.
TEST(AnalysisEffort, PinnedStreamsByLevel) {
    const TestImage image = crop(kSamples + "astronaut.ras", 180, 200, 96, 80);
    ASSERT_FALSE(image.pixels.empty());
    const struct {
        int level;
        std::size_t size;
        std::uint64_t digest;
    } cases[] = {
        {1, 9940, 0x7216de82a305ef9cull}, {2, 9920, 0x5b8df8c88ec4a6c7ull}, {3, 9916, 0x227e767dbcb8f74eull},
        {4, 9916, 0x20bb1f73f3590e4eull}, {5, 9908, 0x1cdf1789f7460e32ull}, {6, 9916, 0x1b5551af7de1a6baull},
        {7, 9912, 0x2a6151f9e3c32b86ull}, {8, 9912, 0xcea25530a893fe8full}, {9, 9700, 0x7f994ecb60905c91ull},
    };
    for (const auto& c : cases) {
        const AnalysisSettings settings(c.level, 0);
        const std::vector<std::uint8_t> stream = compressImage(image, 1);
        EXPECT_EQ(stream.size(), c.size) << "level " << c.level;
        EXPECT_EQ(fnv1a(stream), c.digest) << "level " << c.level << std::hex << " 0x" << fnv1a(stream);
    }
}

// The default needs no call: a codec that was never given a level codes
// as level 1 does, and more effort gives a photograph a smaller stream.
TEST(AnalysisEffort, DefaultIsLevelOneAndTheMostEffortCodesSmaller) {
    const TestImage image = crop(kSamples + "astronaut.ras", 100, 100, 128, 128);
    ASSERT_FALSE(image.pixels.empty());
    const std::vector<std::uint8_t> unset = compressImage(image, 1);
    std::vector<std::uint8_t> levelOne, most;
    {
        const AnalysisSettings settings(1, 0);
        levelOne = compressImage(image, 1);
    }
    {
        const AnalysisSettings settings(kMostEffort, 0);
        most = compressImage(image, 1);
    }
    EXPECT_TRUE(unset == levelOne);
    EXPECT_LT(most.size(), levelOne.size());
}

}  // namespace
}  // namespace plux::testing
