// Round trips of real photographs: the shared corpus when it is there (a
// clone without it skips), and the committed samples always.
#include <gtest/gtest.h>

#include <string>

#include "image/codec_harness.h"

namespace plux::testing {
namespace {

// Loads a raster file, codes and decodes it, and requires identical pixels and a stream clearly
// smaller than they are. The parameterised corpus suite and the sample test both pass their paths
// through this one check.
void expectRoundTrip(const std::string& path) {
    TestImage image;
    ASSERT_TRUE(loadRasterFile(path, image)) << path;
    const std::vector<std::uint8_t> stream = compressImage(image);
    // Comparing inside ASSERT_TRUE keeps a failure message to the path instead of printing pixel
    // vectors.
    ASSERT_TRUE(decompressImage(stream, image.width, image.height, image.bits) == image.pixels) << path;
    // A stream as large as the pixels gives 8.0, so the limit of 7.0 asks for less than seven
    // eighths of their size.
    const double bitsPerByte = 8.0 * static_cast<double>(stream.size()) / static_cast<double>(image.pixels.size());
    ::testing::Test::RecordProperty("bits_per_byte", std::to_string(bitsPerByte));
    // Photographs compress; a codec that stopped predicting would not.
    EXPECT_LT(bitsPerByte, 7.0) << path;
}

class CorpusRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusRoundTrip, RestoresEveryByte) {
    const std::string path = std::string(PLUX_SHARED_DIR) + "/corpus/" + GetParam();
    TestImage probe;
    // This probe has to come first, since expectRoundTrip fails the test when a file does not
    // load.
    if (!loadRasterFile(path, probe)) GTEST_SKIP() << "no corpus file " << path;
    expectRoundTrip(path);
}

INSTANTIATE_TEST_SUITE_P(Files, CorpusRoundTrip,
                         ::testing::Values("bliznaca.tga", "ellipses.tga", "flower.ras", "flower_grey.tga",
                                           "flower_palette.tga", "keong_macan.tga", "keong_macan_grey.tga",
                                           "riaphotographs.ras"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // flower.ras becomes flower_ras.
                             std::string name = info.param;
                             for (char& c : name)
                                 if (c == '.') c = '_';
                             return name;
                         });

TEST(SampleRoundTrip, AstronautInBothFormats) {
    // A failed ASSERT leaves only expectRoundTrip, so the second format is still tested.
    for (const char* name : {"astronaut.ras", "astronaut.tga"})
        expectRoundTrip(std::string(PLUX_SOURCE_DIR) + "/samples/" + name);
}

}  // namespace
}  // namespace plux::testing
