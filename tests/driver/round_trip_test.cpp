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

// How a file is kept: the version-3 container, version 4, or stored as it is
// (any file whose coded form would be larger than itself).
enum class Kept { Version3, Version4, Stored };

struct Image {
    const char* what;
    Bytes file;
    std::size_t containerHeader;  // version 3
    std::size_t tail;             // version 3
    Kept kept = Kept::Version3;
};

const Image kImages[] = {
    {"sun 3x2 noise", sunRasterHeader(3, 2) + noise(18, 1), 0, 0, Kept::Stored},
    {"sun 6x2", sunRasterHeader(6, 2) + countingBytes(36), 36, 0},
    // Without its row padding, as files were always read.
    {"sun type 0 odd width unpadded", sunRasterHeader(5, 4, 24, 0) + Bytes(60, 9), 36, 0},
    {"sun type 3 (RGB)", sunRasterHeader(8, 3, 24, 3) + countingBytes(72), 36, 0},
    // Rows of an odd-width Sun raster are padded to 16 bits.
    {"sun odd width padded", sunRasterHeader(7, 20) + countingBytes(22 * 20), 0, 0, Kept::Version4},
    {"sun odd width, padding not zero", sunRasterHeader(7, 20) + Bytes(22 * 20, 9), 0, 0, Kept::Version4},
    {"sun depth 8, colour map", [] {
         Bytes h = sunRasterHeader(9, 9, 8);
         h[27] = 1, h[30] = 3;  // an RGB map of 768 bytes
         return h + countingBytes(768) + countingBytes(10 * 9);
     }(), 0, 0, Kept::Version4},
    {"sun depth 32", sunRasterHeader(10, 10, 32) + countingBytes(400), 0, 0, Kept::Version4},
    {"sun depth 1", sunRasterHeader(17, 3, 1) + Bytes(12, 0x55), 0, 0, Kept::Stored},
    {"targa 2 noise", targaHeader(2, 17, 9) + noise(17 * 9 * 3, 3), 0, 0, Kept::Stored},
    {"targa 2 ramp", targaHeader(2, 17, 9) + countingBytes(17 * 9 * 3), 22, 0},
    {"targa 2 depth 32", targaHeader(2, 16, 16, 0, 32) + countingBytes(1024), 0, 0, Kept::Version4},
    {"targa 2 depth 16", targaHeader(2, 16, 16, 0, 16) + countingBytes(512), 0, 0, Kept::Version4},
    {"targa 2 depth 15, odd id", targaHeader(2, 16, 16, 7, 15) + countingBytes(519), 0, 0, Kept::Version4},
    {"targa 3 depth 16", targaHeader(3, 16, 16, 0, 16) + countingBytes(512), 0, 0, Kept::Version4},
    {"targa 3 ramp", targaHeader(3, 40, 5) + countingBytes(200), 22, 0},
    {"targa 1", [] {
         Bytes h = targaHeader(1, 6, 7, 0, 8);
         h[1] = 1, h[6] = 1, h[7] = 24;  // 256 entries of 24 bits
         return h + countingBytes(768, 3) + countingBytes(42, 5);
     }(), 790, 0},
    {"targa 1, 16 entries", [] {
         Bytes h = targaHeader(1, 6, 7, 0, 8);
         h[1] = 1, h[5] = 16, h[7] = 24;
         h[12] = 32, h[14] = 32;
         return h + countingBytes(48, 3) + countingBytes(32 * 32, 5);
     }(), 0, 0, Kept::Version4},
    // Without map fields, the 768 bytes after the header are its map, as always.
    {"targa 1, no map fields", targaHeader(1, 6, 7, 0, 8) + countingBytes(768, 3) + countingBytes(42, 5), 790, 0},
    {"targa 2 id of 6 and footer", targaHeader(2, 12, 12, 6) + countingBytes(6 + 432 + 26), 22, 6 + 26},
    {"targa 2 id of 5 and footer", targaHeader(2, 12, 12, 5) + countingBytes(5 + 432 + 26), 0, 0, Kept::Version4},
    {"targa 3 1xN", targaHeader(3, 1, 200) + countingBytes(200), 22, 0},
    {"targa 2 Nx1 flat", targaHeader(2, 300, 1) + Bytes(900, 128), 22, 0},
    {"targa 3 two bands", targaHeader(3, 3, 181) + countingBytes(3 * 181), 22, 0},
    {"targa 2 depth 32, two bands", targaHeader(2, 3, 1001, 0, 32) + countingBytes(3 * 1001 * 4), 0, 0,
     Kept::Version4},
};

Kept keptAs(const Bytes& packed) {
    if (packed[3] == '3') return Kept::Version3;
    return packed[8] == 0 ? Kept::Stored : Kept::Version4;
}

TEST(RoundTrip, EveryKindComesBackByteForByte) {
    for (const char* command : {"c", "cx"}) {
        for (const Image& image : kImages) {
            FakeHost host;
            host.files["in.img"] = image.file;
            ASSERT_EQ(run(host, {command, "in.img", "out.plx"}), 0) << image.what << host.out;
            const Bytes& packed = host.files["out.plx"];
            ASSERT_GE(packed.size(), 12u) << image.what;
            EXPECT_EQ(keptAs(packed), image.kept) << image.what << " " << command;
            EXPECT_LE(packed.size(), image.file.size() + 46) << image.what;
            ASSERT_EQ(run(host, {"e", "out.plx", "back.img"}), 0) << image.what << host.out;
            EXPECT_EQ(host.files["back.img"], image.file) << image.what << " " << command;
            EXPECT_EQ(host.files.size(), 3u) << image.what;  // no temporary left
            if (image.kept != Kept::Version3) continue;

            // Container header: magic, version and the source header unchanged.
            ASSERT_GE(packed.size(), image.containerHeader + 12) << image.what;
            EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 4), (Bytes{'P', 'L', 'X', '3'}));
            EXPECT_EQ(Bytes(packed.begin() + 4, packed.begin() + image.containerHeader),
                      Bytes(image.file.begin(), image.file.begin() + image.containerHeader - 4))
                << image.what;
            const std::size_t streamSize = packed.size() - image.containerHeader;
            EXPECT_EQ(streamSize % 4, 0u) << image.what;
            const Bytes check = test::checkExtension(image.file);
            EXPECT_EQ(Bytes(packed.end() - static_cast<long>(check.size()), packed.end()), check) << image.what;
            const bool hasTail = std::search(packed.begin(), packed.end(), std::begin("PLXT"),
                                             std::begin("PLXT") + 4) != packed.end();
            EXPECT_EQ(hasTail, image.tail > 0) << image.what;
        }
    }
}

// A stored file names its restored file by the source's family: an
// odd-width Sun raster without row padding (noise, so it is stored) comes
// back as .ras, by c and by cz alike.
TEST(RoundTrip, AStoredPackedSunRasterComesBackAsRas) {
    const Bytes source = sunRasterHeader(5, 40, 24, 1) + noise(5 * 40 * 3, 8);
    for (const char* command : {"c", "cz"}) {
        FakeHost host;
        host.files["pic.ras"] = source;
        ASSERT_EQ(run(host, {command, "pic.ras", "pic.plx"}), 0) << command << host.out;
        ASSERT_EQ(keptAs(host.files["pic.plx"]), Kept::Stored) << command;
        ASSERT_EQ(run(host, {"e", "pic.plx", "back"}), 0) << command << host.out;
        EXPECT_EQ(host.files["back.ras"], source) << command;
    }
}

// The extension only follows the stream: the stream itself is the one the
// image without its trailing bytes gets, so a reader that ignores the
// extension still decodes the image.
TEST(RoundTrip, TrailingDataLeavesTheCodedStreamUnchanged) {
    const Bytes image = targaHeader(2, 8, 8) + countingBytes(8 * 8 * 3, 9);
    FakeHost host;
    host.files["plain.tga"] = image;
    host.files["tailed.tga"] = image + Bytes{'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N'};
    ASSERT_EQ(run(host, {"c", "plain.tga"}), 0);
    ASSERT_EQ(run(host, {"c", "tailed.tga"}), 0);
    const Bytes& plain = host.files["plain.plx"];
    const Bytes& tailed = host.files["tailed.plx"];
    ASSERT_EQ(tailed.size(), plain.size() + 4 + 8 + 12);
    // Up to the check, which differs with the file.
    const long stream = static_cast<long>(plain.size()) - 28;
    EXPECT_EQ(Bytes(tailed.begin(), tailed.begin() + stream), Bytes(plain.begin(), plain.begin() + stream));
}

}  // namespace
}  // namespace plux
