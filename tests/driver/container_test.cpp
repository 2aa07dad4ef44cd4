/*
 * These tests pin down how a source image header is judged, copied into a container and read back.
 * Source images are built as byte strings; checkWhole passes them to the source check, whose
 * layout or refusal text is compared with literals. The writing and reading tests use files of a
 * FakeHost held in memory. containerOf checks a source, writes the container header with the
 * resulting layout and closes the file before taking its bytes. Reading back goes in two steps,
 * first the magic and version, then the stored image header.
 */
#include "driver/container.h"

#include <gtest/gtest.h>

#include "driver/image_stream.h"
#include "fileio/volume_file.h"
#include "tests/driver/image_files.h"
#include "tests/support/fake_host.h"

namespace plux {
namespace {

using test::Bytes;
using test::countingBytes;
using test::sunRasterHeader;
using test::targaHeader;
using test::operator+;

// The check gets at most kLongestImageHeader bytes to look at but the size of the whole file, so
// it can tell that pixels are lacking without being handed them.
HeaderCheck checkWhole(const Bytes& file) {
    const std::size_t available = std::min<std::size_t>(file.size(), kLongestImageHeader);
    return checkSourceImage(file.data(), available, file.size(), "pic");
}

TEST(Container, AcceptedKindsGiveTheirLayout) {
    // Each body has exactly the bytes its layout needs: 3 x 2 pixels of 3 components take 18, and
    // type 1 takes 768 for the map plus 2 x 2 indices. Its header length counts the map too, 18 +
    // 768 = 786. Width 300 does not fit one byte, so both bytes of the field must be read.
    const struct {
        const char* what;
        Bytes file;
        ImageKind kind;
        int width, height, components, headerLength;
    } cases[] = {
        {"sun type 1", sunRasterHeader(3, 2) + Bytes(18), ImageKind::SunRaster, 3, 2, 3, 32},
        {"sun type 0", sunRasterHeader(3, 2, 24, 0) + Bytes(18), ImageKind::SunRaster, 3, 2, 3, 32},
        {"targa 2", targaHeader(2, 4, 1) + Bytes(12), ImageKind::TargaTrueColour, 4, 1, 3, 18},
        {"targa 2 depth 32", targaHeader(2, 2, 2, 0, 32) + Bytes(12), ImageKind::TargaTrueColour,
         2, 2, 3, 18},
        {"targa 3", targaHeader(3, 5, 2) + Bytes(10), ImageKind::TargaGrey, 5, 2, 1, 18},
        {"targa 1", targaHeader(1, 2, 2) + Bytes(768 + 4), ImageKind::TargaColourMapped, 2, 2, 1,
         786},
        {"targa 300x2", targaHeader(3, 300, 2) + Bytes(600), ImageKind::TargaGrey, 300, 2, 1, 18},
    };
    for (const auto& c : cases) {
        const HeaderCheck check = checkWhole(c.file);
        ASSERT_TRUE(check.accepted()) << c.what << ": " << check.refusal;
        EXPECT_EQ(check.layout.kind, c.kind) << c.what;
        EXPECT_EQ(check.layout.width, c.width) << c.what;
        EXPECT_EQ(check.layout.height, c.height) << c.what;
        EXPECT_EQ(check.layout.components, c.components) << c.what;
        EXPECT_EQ(check.layout.headerLength, c.headerLength) << c.what;
    }
}

TEST(Container, SunRasterCountsOnlyTheLow16BitsOfWidthAndHeight) {
    // The 15 pixel bytes fit a width of 5 only. Counting the upper half of the field would give
    // 65541 pixels a row, and the file would be refused as too short.
    Bytes file = sunRasterHeader(5, 1) + Bytes(15);
    file[4] = 0x00, file[5] = 0x01;  // width field 00 01 00 05
    file[8] = 0x7F;                  // height field 7F 00 00 01
    const HeaderCheck check = checkWhole(file);
    ASSERT_TRUE(check.accepted());
    EXPECT_EQ(check.layout.width, 5);
    EXPECT_EQ(check.layout.height, 1);
}

TEST(Container, UnsupportedKindsAreRefusedWithTheirMessage) {
    // The bodies hold the 3 bytes of one pixel, so shortness cannot be the reason for refusal.
    // Where depth and type are both unsupported, the depth is reported.
    const struct { const char* what; Bytes file; const char* message; } cases[] = {
        {"sun depth 8", sunRasterHeader(1, 1, 8) + Bytes(3), "Unsupported RAS colour depth!\n"},
        {"sun depth 8 type 2", sunRasterHeader(1, 1, 8, 2) + Bytes(3),
         "Unsupported RAS colour depth!\n"},
        {"sun type 2", sunRasterHeader(1, 1, 24, 2) + Bytes(3), "Unsupported RAS encoding!\n"},
        {"targa 0", targaHeader(0, 1, 1) + Bytes(3), "Unsupported TGA type!\n"},
        {"targa 9", targaHeader(9, 1, 1) + Bytes(3), "Unsupported TGA type!\n"},
        {"targa 10", targaHeader(10, 1, 1) + Bytes(3), "Unsupported TGA type!\n"},
        {"targa 11", targaHeader(11, 1, 1) + Bytes(3), "Unsupported TGA type!\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(checkWhole(c.file).refusal, c.message) << c.what;
}

TEST(Container, ASourceShorterThanHeaderColourMapAndPixelsIsRefused) {
    const std::string message =
        "ERROR: Input file pic is shorter than its image header and pixel data.\n";
    // Length comes before kind: the three-byte file has 0x6A where a Targa type stands, yet is
    // reported as short. The cut Sun header has 20 bytes, enough for a Targa header but not for
    // the 32 its magic calls for. The 0 x 0 image needs no pixels and fails on its colour map
    // alone, 518 bytes against 786.
    const struct { const char* what; Bytes file; } cases[] = {
        {"empty", Bytes()},
        {"three bytes", Bytes{0x59, 0xA6, 0x6A}},
        {"cut sun header", Bytes{0x59, 0xA6, 0x6A, 0x95} + Bytes(16)},
        {"cut targa header", Bytes(10)},
        {"cut colour map", targaHeader(1, 0, 0) + Bytes(500)},
        {"one pixel byte short", sunRasterHeader(3, 2) + Bytes(17)},
        {"grey one byte short", targaHeader(3, 4, 4) + Bytes(15)},
    };
    for (const auto& c : cases) EXPECT_EQ(checkWhole(c.file).refusal, message) << c.what;
}

TEST(Container, SourceHeaderIsReadAsFarAsItsKindNeedsAndPixelsFollow) {
    // 0xAB marks the first pixel byte. Finding it next in the source proves that the header read
    // took neither too much nor too little.
    const struct { const char* what; Bytes file; std::size_t headerBytes; } cases[] = {
        {"sun", sunRasterHeader(1, 1) + Bytes{0xAB, 1, 2}, 32},
        {"targa 2", targaHeader(2, 1, 1) + Bytes{0xAB, 1, 2}, 18},
        {"targa 1", targaHeader(1, 1, 1) + Bytes(768) + Bytes{0xAB}, 786},
        {"short", Bytes{1, 2}, 2},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.files["src"] = c.file;
        SourceReader source(host.openRead("src"), "src");
        unsigned char head[kLongestImageHeader];
        EXPECT_EQ(readSourceHeader(source, head), c.headerBytes) << c.what;
        // The short source is used up by the header read, so it has no next byte to look at.
        if (c.headerBytes < c.file.size()) {
            std::size_t run = 0;
            EXPECT_EQ(*source.nextRun(1, run), 0xAB) << c.what;
        }
    }
}

Bytes containerOf(const Bytes& source) {
    FakeHost host;
    const HeaderCheck check = checkWhole(source);
    // ASSERT_TRUE returns without a value, which a function returning Bytes cannot do, so a
    // refused source is recorded as a failure and the helper runs on.
    EXPECT_TRUE(check.accepted());
    VolumeFile file(host);
    EXPECT_EQ(file.openWrite("out.plx"), 0);
    EXPECT_EQ(writeContainerHeader(file, source.data(), check.layout), 0);
    file.volume = file.lastVolume = 0;  // a single volume under the final name
    EXPECT_EQ(file.close(), 0);
    return host.files["out.plx"];
}

TEST(Container, HeaderIsMagicVersionAndTheSourceHeaderUnchanged) {
    const Bytes sun = sunRasterHeader(3, 2) + Bytes(18, 7);
    EXPECT_EQ(containerOf(sun), Bytes({'P', 'L', 'X', '3'}) + Bytes(sun.begin(), sun.begin() + 32));

    // The 768 bytes after a type 1 header are kept whatever its colour-map fields say.
    Bytes mapped = targaHeader(1, 1, 1) + countingBytes(768, 5) + Bytes{9};
    // In a Targa header, byte 1 says whether there is a colour map and bytes 5 and 6 give its
    // length. With all three zero the header claims no map.
    mapped[1] = 0, mapped[5] = 0, mapped[6] = 0;
    EXPECT_EQ(containerOf(mapped),
              Bytes({'P', 'L', 'X', '3'}) + Bytes(mapped.begin(), mapped.begin() + 786));
}

std::string containerStartRefusal(const Bytes& start) {
    FakeHost host;
    host.files["in.plx"] = start + Bytes(8);
    VolumeFile file(host);
    EXPECT_EQ(file.openRead("in.plx"), 0);
    std::string refusal;
    const int version = readContainerVersion(file, refusal);
    // Version 0 and a refusal text must come together: either one without the other fails here.
    EXPECT_EQ(version == 0, !refusal.empty());
    return refusal;
}

TEST(Container, MagicIsCheckedBeforeTheVersion) {
    const std::string notOurs = "This file is not an plumo image format file.\n";
    // 'PLY9' is wrong in both magic and version and must get the magic's message. The version is
    // the fourth byte less '0', taken as unsigned: 0xFF gives 255 - 48 = 207, and 0x00 gives -48.
    const struct { Bytes start; std::string refusal; } cases[] = {
        {{'P', 'L', 'X', '3'}, ""},
        {{'Q', 'L', 'X', '3'}, notOurs},
        {{'P', 'M', 'X', '3'}, notOurs},
        {{'P', 'L', 'Y', '9'}, notOurs},
        {{'P', 'L', 'X', '4'}, ""},
        {{'P', 'L', 'X', '5'}, "Cannot read file. Requires version 1.05.\n"},
        {{'P', 'L', 'X', 0xFF}, "Cannot read file. Requires version 1.07.\n"},   // 207 % 100
        {{'P', 'L', 'X', 0x00}, "Cannot read file. Requires version 1.-48.\n"},  // below '0'
    };
    for (const auto& c : cases) EXPECT_EQ(containerStartRefusal(c.start), c.refusal);
}

TEST(Container, StoredHeaderIsReadBackWithItsLayout) {
    // Stored headers are judged more loosely than sources: the Sun case has a depth that
    // checkSourceImage refuses, and only 12 bytes follow where 3 x 2 pixels would need 18. The
    // Targa type is still tested.
    const struct { const char* what; Bytes header; int headerLength; const char* refusal; } cases[] = {
        {"sun", sunRasterHeader(3, 2, 8, 7), 32, ""},  // depth and type not tested again
        {"targa 2", targaHeader(2, 3, 2), 18, ""},
        {"targa 1", targaHeader(1, 3, 2) + countingBytes(768), 786, ""},
        {"targa 10", targaHeader(10, 3, 2), 18, "Unsupported TGA type!\n"},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.files["in.plx"] = c.header + Bytes(12);
        VolumeFile file(host);
        ASSERT_EQ(file.openRead("in.plx"), 0);
        unsigned char head[kLongestImageHeader] = {};
        // readStoredHeader expects the first four header bytes in head already and reads the rest
        // behind them; the last comparison below covers both pieces.
        ASSERT_EQ(file.readBlock(head, 4), 0);
        const HeaderCheck check = readStoredHeader(file, head);
        EXPECT_EQ(check.refusal, c.refusal) << c.what;
        if (!check.accepted()) continue;
        EXPECT_EQ(check.layout.headerLength, c.headerLength) << c.what;
        EXPECT_EQ(check.layout.width, 3) << c.what;
        EXPECT_EQ(check.layout.height, 2) << c.what;
        EXPECT_EQ(Bytes(head, head + c.headerLength), c.header) << c.what;
    }
}

}  // namespace
}  // namespace plux
