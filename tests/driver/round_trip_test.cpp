// Images with pixels through both roads on the in-memory host: every accepted
// kind comes back byte for byte, and the file holds what the format says.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "driver/driver.h"
#include "tests/driver/image_files.h"
#include "tests/support/fake_host.h"

namespace plux {
namespace {

using test::Bytes;
using test::countingBytes;
using test::sunRasterHeader;
using test::targaHeader;
using test::operator+;

Bytes noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes) b = static_cast<unsigned char>(random());
    return bytes;
}

int run(FakeHost& host, std::vector<std::string> args) {
    args.insert(args.begin(), "plux");
    return runPlux(args, host);
}

struct Image {
    const char* what;
    Bytes file;
    std::size_t containerHeader;
    std::size_t tail;
};

const Image kImages[] = {
    {"sun 3x2", sunRasterHeader(3, 2) + noise(18, 1), 36, 0},
    {"sun type 0 1x1", sunRasterHeader(1, 1, 24, 0) + Bytes{255, 0, 128}, 36, 0},
    // Rows of an odd-width Sun raster are padded to 16 bits: the last 2
    // bytes lie beyond the pixel run.
    {"sun odd width padded", sunRasterHeader(3, 2) + noise(20, 2), 36, 2},
    {"targa 2 noise", targaHeader(2, 17, 9) + noise(17 * 9 * 3, 3), 22, 0},
    {"targa 2 depth 32", targaHeader(2, 4, 4, 0, 32) + noise(64, 4), 22, 16},
    {"targa 3 ramp", targaHeader(3, 40, 5) + countingBytes(200), 22, 0},
    {"targa 1", targaHeader(1, 6, 7) + countingBytes(768, 3) + noise(42, 5), 790, 0},
    {"targa 2 id and footer", targaHeader(2, 2, 2, 5) + noise(5 + 12 + 26, 6), 22, 5 + 26},
    {"targa 3 1xN", targaHeader(3, 1, 200) + noise(200, 7), 22, 0},
    {"targa 2 Nx1 flat", targaHeader(2, 300, 1) + Bytes(900, 128), 22, 0},
    {"targa 3 two bands", targaHeader(3, 3, 181) + noise(3 * 181, 8), 22, 0},
};

TEST(RoundTrip, EveryKindComesBackByteForByte) {
    for (const char* command : {"c", "cx"}) {
        for (const Image& image : kImages) {
            FakeHost host;
            host.files["in.img"] = image.file;
            ASSERT_EQ(run(host, {command, "in.img", "out.plx"}), 0) << image.what << host.out;
            const Bytes& packed = host.files["out.plx"];
            // Container header: magic, version and the source header unchanged.
            ASSERT_GE(packed.size(), image.containerHeader + 12) << image.what;
            EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), (Bytes{'P', 'L', 'X', '3'}));
            EXPECT_EQ(Bytes(packed.begin() + 4, packed.begin() + image.containerHeader),
                      Bytes(image.file.begin(), image.file.begin() + image.containerHeader - 4))
                << image.what;
            const std::size_t streamSize = packed.size() - image.containerHeader;
            EXPECT_EQ(streamSize % 4, 0u) << image.what;
            if (image.tail == 0) {
                EXPECT_EQ(Bytes(packed.end() - 8, packed.end()), Bytes(8, 0)) << image.what;
            } else {
                EXPECT_NE(std::search(packed.begin(), packed.end(), std::begin("PLXT"),
                                      std::begin("PLXT") + 4),
                          packed.end())
                    << image.what;
            }

            ASSERT_EQ(run(host, {"e", "out.plx", "back.img"}), 0) << image.what << host.out;
            EXPECT_EQ(host.files["back.img"], image.file) << image.what << " " << command;
            EXPECT_EQ(host.files.size(), 3u) << image.what;  // no temporary left
        }
    }
}

// The extension only follows the stream: the stream itself is the one the
// image without its trailing bytes gets, so a reader that ignores the
// extension still decodes the image.
TEST(RoundTrip, TrailingDataLeavesTheCodedStreamUnchanged) {
    const Bytes image = targaHeader(2, 8, 8) + noise(8 * 8 * 3, 9);
    FakeHost host;
    host.files["plain.tga"] = image;
    host.files["tailed.tga"] = image + Bytes{'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N'};
    ASSERT_EQ(run(host, {"c", "plain.tga"}), 0);
    ASSERT_EQ(run(host, {"c", "tailed.tga"}), 0);
    const Bytes& plain = host.files["plain.plx"];
    const Bytes& tailed = host.files["tailed.plx"];
    ASSERT_EQ(tailed.size(), plain.size() + 4 + 8 + 12);
    EXPECT_EQ(Bytes(tailed.begin(), tailed.begin() + static_cast<long>(plain.size())), plain);
}

}  // namespace
}  // namespace plux
