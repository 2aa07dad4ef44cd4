// Run-length sources through the whole program: decoded, coded in a
// version-4 file, and written back as the very packets they had; malformed
// packets refused before anything is written.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "tests/driver/image_files.h"
#include "tests/driver/run_length_files.h"
#include "tests/support/fake_host.h"

namespace plux {
namespace {

using test::Bytes;
using test::operator+;

int run(FakeHost& host, std::vector<std::string> args) {
    args.insert(args.begin(), "plux");
    return runPlux(args, host);
}

// Flat stretches (runs) between smooth ones (raw packets the codec codes
// far better than the packets do), so the file is coded, not stored.
Bytes pixelsWithFlats(int width, int height, int bytesPerPixel) {
    Bytes pixels;
    // Tiles of 16 by 8 pixels alternate. A flat tile repeats one pixel along a row: 0, 40, 80 for
    // three bytes at y = 0, x = 0 to 15. In a smooth tile neighbours differ by 3, starting with
    // 48, 88, 128 at x = 16, so no run forms there.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int b = 0; b < bytesPerPixel; ++b)
                pixels.push_back(static_cast<unsigned char>((x / 16 + y / 8) % 2 == 0 ? 40 * b + y / 8
                                                                                     : x * 3 + y * 5 + b * 40));
    return pixels;
}

// Joins header, id field, colour map (type 9), packets and footer in file order. The style decides
// only how writerPackets cuts the pixels, not what they are.
Bytes targaRunLength(int type, int width, int height, int depth, const test::WriterStyle& style,
                     const Bytes& idField = {}, const Bytes& footer = {}) {
    Bytes header = test::targaHeader(type, width, height, static_cast<int>(idField.size()), depth);
    const int bpp = (depth + 7) / 8;
    if (type == 9) {
        // The entry count is little-endian in bytes 5 and 6, so 1 in byte 6 means 256; at 3 bytes
        // an entry that is the 768 bytes added below.
        header[1] = 1, header[6] = 1, header[7] = 24;  // 256 entries of 24 bits
        header = header + idField + test::countingBytes(768);
    } else {
        header = header + idField;
    }
    const Bytes pixels = pixelsWithFlats(width, height, bpp);
    return header + test::targaPackets(pixels, bpp, test::writerPackets(pixels, bpp, width, style)) + footer;
}

// A Sun raster type 2 stream as netpbm writes it: three equal bytes (or two
// of 0x80) make a run of up to 256, one stream across the padded rows.
Bytes sunRuns(const Bytes& raster) {
    Bytes out;
    for (std::size_t x = 0; x < raster.size();) {
        // Capped at 256 because the count byte holds run - 1, at most 255.
        std::size_t run = 1;
        while (x + run < raster.size() && run < 256 && raster[x + run] == raster[x]) ++run;
        // The escape byte is 0x80: 5 5 5 becomes 80 02 05, and 80 80 becomes 80 01 80, one byte
        // less than escaping both singly. A pair of another value stays literal.
        if (run >= 3 || (raster[x] == 0x80 && run == 2)) {
            out.insert(out.end(), {0x80, static_cast<unsigned char>(run - 1), raster[x]});
            x += run;
        } else if (raster[x] == 0x80) {
            out.insert(out.end(), {0x80, 0});
            ++x;
        } else {
            out.push_back(raster[x++]);
        }
    }
    return out;
}

// Sun rasters also go in under the name in.tga, so the kind has to come from the header. A failed
// ASSERT returns from this helper only, and the calls after it still run.
void expectRoundTrip(const char* what, const Bytes& source) {
    for (const char* command : {"c", "cx"}) {
        FakeHost host;
        host.console = false;
        host.files["in.tga"] = source;
        ASSERT_EQ(run(host, {command, "in.tga", "out.plx"}), 0) << what << host.out;
        const Bytes& packed = host.files["out.plx"];
        EXPECT_EQ(packed[3], '4') << what;
        // A stored file would come back whole without its packets ever being rebuilt.
        EXPECT_EQ(packed[8], 1) << what << ": stored, not coded";
        ASSERT_EQ(run(host, {"e", "out.plx", "back.img"}), 0) << what << host.out;
        EXPECT_EQ(host.files["back.img"], source) << what << " " << command;
        EXPECT_EQ(host.files.size(), 3u) << what;
    }
}

TEST(RunLengthRoad, EveryKindAndLayoutComesBackPacketForPacket) {
    const test::WriterStyle rows{};
    // A run needs three equal pixels and is shortened by the raw pixels already gathered: after
    // 100 of them it is followed for at most 28.
    test::WriterStyle imageMagick;
    imageMagick.shortestRun = 3;
    imageMagick.runShortenedByRaw = true;
    test::WriterStyle acrossRows;
    acrossRows.segmentRows = 0;
    test::WriterStyle onePixelPackets;  // not greedy: no rule predicts it, the script lists it
    // No run reaches 1000, as packets stop at 128 pixels, so all pixels go raw: one packet of 60
    // for each row of the 60-pixel-wide image.
    onePixelPackets.shortestRun = 1000;
    const Bytes footer = Bytes(8, 0) + Bytes{'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O', 'N', '-', 'X', 'F', 'I',
                                             'L', 'E', '.', 0};
    expectRoundTrip("type 10, 24 bits", targaRunLength(10, 61, 40, 24, rows));
    expectRoundTrip("type 10, 32 bits, id and footer", targaRunLength(10, 61, 40, 32, imageMagick, {1, 2, 3, 4, 5}, footer));
    expectRoundTrip("type 10, 16 bits, across rows", targaRunLength(10, 97, 64, 16, acrossRows));
    expectRoundTrip("type 9, mapped", targaRunLength(9, 80, 40, 8, rows));
    expectRoundTrip("type 11, grey", targaRunLength(11, 80, 40, 8, imageMagick));
    expectRoundTrip("type 11, grey and alpha", targaRunLength(11, 40, 40, 16, rows));
    expectRoundTrip("type 10, packets of one pixel", targaRunLength(10, 60, 60, 24, onePixelPackets));

    for (int depth : {8, 24, 32}) {
        const int width = 37;  // odd: rows padded to 16 bits
        // Row bytes rounded up to even: 37 becomes 38 at depth 8, 111 becomes 112 at depth 24, and
        // 148 stays at depth 32. The pattern fills the padding too, so runs may cross it.
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * depth / 8 + 1) / 2 * 2;
        const Bytes raster = pixelsWithFlats(static_cast<int>(rowBytes), 30, 1);
        Bytes header = test::sunRasterHeader(width, 30, depth, 2);
        if (depth == 8) header[27] = 1, header[30] = 3;  // a map of 768 bytes
        expectRoundTrip("sun type 2", header + (depth == 8 ? test::countingBytes(768) : Bytes()) + sunRuns(raster));
    }
}

TEST(RunLengthRoad, MalformedPacketsAreRefusedAndNothingIsWritten) {
    const std::string past = "ERROR: Input file pic.tga has a run-length packet that runs past the end of its image.\n";
    const std::string cut = "ERROR: Input file pic.tga ends inside its run-length pixel data.\n";
    const Bytes header = test::targaHeader(10, 2, 2, 0, 24);
    const Bytes sun = test::sunRasterHeader(2, 2, 24, 2);
    // The Targa image has 4 pixels, the Sun one 12 bytes. 0x84 is a run of 5; 0x02 and 0x01 hold 3
    // + 2 raw pixels; 0x03 announces 12 bytes but 5 follow; 0x82 stops one pixel early. The Sun
    // count of 20 asks for 21 bytes.
    const struct { const char* what; Bytes file; std::string refusal; } cases[] = {
        {"a run past the image", header + Bytes{0x84, 1, 2, 3}, past},
        {"raw pixels past the image", header + Bytes{0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9} + Bytes{0x01} + Bytes(6, 0), past},
        {"ends inside a packet", header + Bytes{0x03, 1, 2, 3, 4, 5}, cut},
        {"ends before the last packet", header + Bytes{0x82, 1, 2, 3}, cut},
        {"no packets at all", header, cut},
        {"sun run past the image", sun + Bytes{0x80, 20, 7}, past},
        {"sun ends after an escape", sun + Bytes{1, 2, 0x80}, cut},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.console = false;
        host.files["pic.tga"] = c.file;
        host.files["pic.plx"] = Bytes{'o', 'l', 'd'};
        EXPECT_EQ(run(host, {"c", "pic.tga"}), -1) << c.what;
        // Compares only the end of the error text. The size test comes first because the unsigned
        // difference would wrap on a shorter text and compare would throw.
        EXPECT_TRUE(host.err.size() >= c.refusal.size() &&
                    host.err.compare(host.err.size() - c.refusal.size(), c.refusal.size(), c.refusal) == 0)
            << c.what << host.err;
        EXPECT_EQ(host.files.size(), 2u) << c.what;
        EXPECT_EQ(host.files["pic.plx"], (Bytes{'o', 'l', 'd'})) << c.what;
    }
}

}  // namespace
}  // namespace plux
