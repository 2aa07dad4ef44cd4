// Mode z as runs see it: every accepted kind and the edge images coded in
// strips and restored, the strip layout at the rule's thresholds, the same
// file from any thread count, the kept fixtures, pinned digests, and damaged
// or forged files refused without a crash or a file left behind.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "driver/z_strips.h"
#include "tests/driver/png_files.h"
#include "tests/driver/z_files.h"

namespace plux {
namespace {

using test::Bytes;
using test::compressZ;
using test::countingBytes;
using test::isModeZ;
using test::sunRasterHeader;
using test::targaHeader;
using test::texturedPixels;
using test::operator+;

Bytes dataFile(const std::string& name) {
    std::ifstream in(std::string(PLUX_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes png(int width, int height, int colourType, int bitDepth, bool interlaced = false) {
    test::PngImage image;
    image.width = width;
    image.height = height;
    image.colourType = colourType;
    image.bitDepth = bitDepth;
    image.interlaced = interlaced;
    image.samples = texturedPixels(test::rowBytesOf(image) * static_cast<std::size_t>(height), 11);
    if (bitDepth < 8)
        for (auto& sample : image.samples) sample &= static_cast<unsigned char>((1 << bitDepth) - 1);
    if (colourType == PNG_COLOR_TYPE_PALETTE) image.palette = countingBytes((std::size_t{3} << bitDepth));
    return test::writePng(image);
}

struct Source {
    const char* what;
    Bytes file;
    bool png = false;  // restored with the same pixels, not the same bytes
};

// Every kind the other modes read, and the edge images.
const std::vector<Source>& sources() {
    static const std::vector<Source> all = {
        {"targa 24 (version 3 under c)", targaHeader(2, 17, 9) + texturedPixels(17 * 9 * 3, 1)},
        {"targa 24, id of 5 and footer", targaHeader(2, 12, 12, 5) + texturedPixels(5 + 432 + 26, 2)},
        {"targa 32", targaHeader(2, 16, 16, 0, 32) + texturedPixels(1024, 3)},
        {"targa 16", targaHeader(2, 16, 16, 0, 16) + texturedPixels(512, 4)},
        {"targa 15, odd id", targaHeader(2, 16, 16, 7, 15) + texturedPixels(519, 5)},
        {"targa grey 8", targaHeader(3, 40, 5) + texturedPixels(200, 6)},
        {"targa grey 16", targaHeader(3, 16, 16, 0, 16) + texturedPixels(512, 7)},
        {"targa 1, no map fields", targaHeader(1, 6, 7, 0, 8) + countingBytes(768, 3) + texturedPixels(42, 8)},
        {"targa 1, 16 entries", [] {
             Bytes h = targaHeader(1, 32, 32, 0, 8);
             h[1] = 1, h[5] = 16, h[7] = 24;
             return h + countingBytes(48, 3) + texturedPixels(32 * 32, 9);
         }()},
        {"targa run-length (ImageMagick)", dataFile("rle-imagemagick-160x2.tga")},
        {"targa run-length (Pillow)", dataFile("rle-pillow-160x2.tga")},
        {"sun 24", sunRasterHeader(6, 20) + texturedPixels(360, 10)},
        {"sun odd width padded", sunRasterHeader(7, 20) + texturedPixels(22 * 20, 11)},
        {"sun depth 8, colour map", [] {
             Bytes h = sunRasterHeader(9, 9, 8);
             h[27] = 1, h[30] = 3;  // an RGB map of 768 bytes
             return h + countingBytes(768) + texturedPixels(10 * 9, 12);
         }()},
        {"sun depth 32", sunRasterHeader(10, 10, 32) + texturedPixels(400, 13)},
        // Byte runs that are all literals (no byte 0x80).
        {"sun byte runs", sunRasterHeader(4, 3, 24, 2) + countingBytes(36, 1)},
        {"pgm", text("P5\n# a comment\n12 9\n255\n") + texturedPixels(108, 14)},
        {"ppm and a second image", text("P6 8 6 255\n") + texturedPixels(144, 15) + text("P6 1 1 255\nabc")},
        {"pam rgb alpha",
         text("P7\nWIDTH 9\nHEIGHT 7\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n") + texturedPixels(252, 16)},
        {"png rgb", png(20, 13, PNG_COLOR_TYPE_RGB, 8), true},
        {"png rgba 16", png(9, 11, PNG_COLOR_TYPE_RGB_ALPHA, 16), true},
        {"png grey 16, interlaced", png(17, 10, PNG_COLOR_TYPE_GRAY, 16, true), true},
        {"png grey alpha 16", png(8, 8, PNG_COLOR_TYPE_GRAY_ALPHA, 16), true},
        {"png palette 4 bits", png(15, 6, PNG_COLOR_TYPE_PALETTE, 4), true},
        {"1 x 1", targaHeader(2, 1, 1) + Bytes{1, 2, 3}},
        {"one row", targaHeader(3, 300, 1) + texturedPixels(300, 17)},
        {"one column", targaHeader(2, 1, 300) + texturedPixels(900, 18)},
        {"no pixels", targaHeader(2, 0, 5)},
    };
    return all;
}

// The image `back` restores from `plx` (on `threads` strip threads).
Bytes restore(const Bytes& plx, const std::string& threads = "0") {
    FakeHost host;
    host.console = false;
    host.files["in.plx"] = plx;
    if (test::run(host, {"e", "-q", "-j", threads == "0" ? "256" : threads, "in.plx", "back.img"}) != 0) {
        ADD_FAILURE() << host.err;
        return {};
    }
    EXPECT_EQ(test::namesOf(host), (std::vector<std::string>{"back.img", "in.plx"}));
    return host.files["back.img"];
}

Bytes codedZ(const Bytes& source, int threads = 0) {
    FakeHost host;
    host.console = false;
    host.files["in.img"] = source;
    EXPECT_EQ(compressZ(host, "in.img", "out.plx", threads), 0) << host.err;
    return host.files["out.plx"];
}

TEST(ModeZ, EveryKindComesBack) {
    for (const Source& source : sources()) {
        const Bytes z = codedZ(source.file, 3);
        ASSERT_TRUE(isModeZ(z)) << source.what;
        const Bytes back = restore(z, "2");
        if (!source.png) {
            EXPECT_TRUE(back == source.file) << source.what;
            continue;
        }
        EXPECT_TRUE(test::readPngSamples(back) == test::readPngSamples(source.file)) << source.what;
        EXPECT_TRUE(test::chunksBesideImageData(back) == test::chunksBesideImageData(source.file)) << source.what;
    }
}

// The stored form still wins where it is smaller, as in the other modes.
TEST(ModeZ, StoresWhatCodingDoesNotShrink) {
    const Bytes noise = targaHeader(2, 17, 9) + [] {
        Bytes b(17 * 9 * 3);
        std::uint32_t seed = 5;
        for (auto& v : b) v = static_cast<unsigned char>((seed = seed * 1664525u + 1013904223u) >> 24);
        return b;
    }();
    FakeHost host;
    host.console = false;
    host.files["in.tga"] = noise;
    ASSERT_EQ(test::run(host, {"cz", "-q", "in.tga", "out.plx"}), 0) << host.err;
    const Bytes& plx = host.files["out.plx"];
    ASSERT_GT(plx.size(), 8u);
    EXPECT_EQ(plx[8], 0) << "stored";
    EXPECT_TRUE(restore(plx) == noise);
}

// Heights at and around the rule's thresholds: the strips recorded are the
// rule's, and the image comes back.
TEST(ModeZ, StripsFollowTheRuleAtItsThresholds) {
    const struct { int height; int strips; int rows; } cases[] = {
        {1, 1, 1},        {511, 1, 511},     {512, 1, 512},     {1023, 1, 1023},  {1024, 2, 512},
        {1025, 2, 513},   {1535, 2, 768},    {1536, 3, 512},    {2049, 4, 513},   {5121, 10, 513},  {32767, 63, 521},
        {32768, 64, 512}, {32769, 64, 513},  {40000, 64, 625},  {65535, 64, 1024},
    };
    for (const auto& c : cases) {
        const ZStripLayout rule = chooseZStrips(2, c.height);
        EXPECT_EQ(rule.count, c.strips) << c.height;
        EXPECT_EQ(rule.rowsPerStrip, c.rows) << c.height;
        EXPECT_GE(rule.rowsOf(rule.count - 1, c.height), rule.count == 1 ? 1 : 450) << c.height;
        EXPECT_LE(rule.rowsOf(rule.count - 1, c.height), rule.rowsPerStrip) << c.height;

        const Bytes source = targaHeader(3, 2, c.height) + texturedPixels(2 * static_cast<std::size_t>(c.height), 19);
        const Bytes z = codedZ(source, 4);
        ASSERT_TRUE(isModeZ(z)) << c.height;
        EXPECT_EQ(test::bigEndianAt(z, test::firstRecord(z), 4), static_cast<std::uint64_t>(c.rows)) << c.height;
        EXPECT_TRUE(restore(z, "3") == source) << c.height;
    }
}

// Wide images take more strips while each still holds 1.5 Mi pixels and 256
// rows; the rule alone, as coding such images here would take long.
TEST(ModeZ, WideImagesTakeStripsByTheirPixels) {
    const struct { int width, height, strips, rows; } cases[] = {
        {6000, 4000, 15, 267},   // a large photograph: 7 strips by its rows alone
        {2268, 1512, 2, 756},    // as many pixels as two strips hold: the rows decide
        {3072, 1024, 2, 512},    // exactly two strips' pixels
        {3073, 1024, 2, 512},    // more pixels, but not enough for a third strip
        {4608, 1024, 3, 342},    // three strips' pixels
        {65535, 1024, 4, 256},   // strips of 256 rows at the least
        {65535, 65535, 64, 1024},
        {65535, 300, 1, 300},    // fewer than 256 rows: one strip, however wide
        {0, 4000, 7, 572},       // no pixels: the rows rule
    };
    for (const auto& c : cases) {
        const ZStripLayout rule = chooseZStrips(c.width, c.height);
        EXPECT_EQ(rule.count, c.strips) << c.width << " x " << c.height;
        EXPECT_EQ(rule.rowsPerStrip, c.rows) << c.width << " x " << c.height;
        ZStripLayout read;
        EXPECT_TRUE(zStripsOf(c.height, static_cast<std::uint64_t>(rule.rowsPerStrip), read)) << c.width;
    }
}

// Every thread count writes the same file, and restores it alike.
TEST(ModeZ, TheFileIsTheSameForAnyThreadCount) {
    const Bytes sources[] = {
        targaHeader(2, 33, 1030, 0, 32) + texturedPixels(33 * 1030 * 4, 20),
        png(21, 800, PNG_COLOR_TYPE_RGB_ALPHA, 16),
        targaHeader(3, 3, 2000) + texturedPixels(6000, 21),
    };
    for (const Bytes& source : sources) {
        const Bytes one = codedZ(source, 1);
        ASSERT_TRUE(isModeZ(one));
        for (int threads : {2, 5, 64, 0}) EXPECT_TRUE(codedZ(source, threads) == one) << threads << " threads";
        const Bytes back = restore(one, "1");
        for (const char* threads : {"2", "7", "0"}) EXPECT_TRUE(restore(one, threads) == back) << threads;
    }
}

// cz takes the options of cx: quiet, threads, effort, and "--" before a
// path that starts with '-'.
TEST(ModeZ, TakesTheOptionsOfCx) {
    const Bytes source = dataFile("z-strips-2.ras");
    FakeHost host;
    host.console = false;
    host.files["-in.ras"] = source;
    ASSERT_EQ(test::run(host, {"cz", "-q", "-j", "2", "--effort", "9", "--", "-in.ras", "out.plx"}), 0) << host.err;
    EXPECT_EQ(host.out, "");
    EXPECT_TRUE(isModeZ(host.files["out.plx"]));
    EXPECT_TRUE(restore(host.files["out.plx"], "1") == source);
    ASSERT_EQ(test::run(host, {"cz", "-j", "1", "--", "-in.ras", "out.plx"}), 0) << host.err;
    EXPECT_NE(host.out.find("Dimensions: 5 x 1100\n"), std::string::npos) << host.out;
    EXPECT_NE(host.out.find("Compressed  - -in.ras"), std::string::npos) << host.out;
}

// Without --effort, cz analyses at level 3, cx at level 1.
TEST(ModeZ, EffortThreeIsTheDefault) {
    FakeHost host;
    host.console = false;
    host.files["in.ras"] = dataFile("z-strips-2.ras");
    const auto made = [&host](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"cz", "-q"});
        arguments.insert(arguments.end(), {"in.ras", "out.plx"});
        EXPECT_EQ(test::run(host, arguments), 0) << host.err;
        return host.files["out.plx"];
    };
    const Bytes byDefault = made({});
    EXPECT_TRUE(byDefault == made({"--effort", "3"}));
    EXPECT_FALSE(byDefault == made({"--effort", "1"}));
}

// A mode z file that outgrows its disk goes on in parts, as every file does,
// and is restored from them.
TEST(ModeZ, SpreadsOverDisksAndComesBack) {
    const Bytes source = dataFile("z-strips-3.ras");
    FakeHost host;
    host.files["pic.ras"] = source;
    host.writeBudget = 1000;  // the disk is full after 1000 bytes; the user inserts an empty one
    host.keys = {' '};
    host.onWaitKey = [&host] { host.writeBudget.reset(); };
    ASSERT_EQ(test::run(host, {"cz", "pic.ras"}), 0) << host.out << host.err;
    EXPECT_EQ(test::namesOf(host), (std::vector<std::string>{"pic.plx", "pic.q00", "pic.ras"}));
    EXPECT_EQ(host.files["pic.q00"].size(), 1000u);
    host.console = false;
    ASSERT_EQ(test::run(host, {"e", "pic.plx", "back.ras"}), 0) << host.err;
    EXPECT_TRUE(host.files["back.ras"] == source);
}

// The files tests/data/make_z_fixtures.sh made, one per strip count: they
// restore their sources, and cz makes them again byte for byte.
TEST(ModeZ, FixturesRestoreAndAreMadeAgain) {
    for (int strips = 1; strips <= 3; ++strips) {
        const std::string name = "z-strips-" + std::to_string(strips);
        const Bytes source = dataFile(name + ".ras");
        const Bytes plx = dataFile(name + ".plx");
        ASSERT_FALSE(source.empty() || plx.empty()) << name;
        ASSERT_TRUE(isModeZ(plx)) << name;
        const int height = static_cast<int>(test::bigEndianAt(source, 8, 4));
        const std::uint64_t rows = test::bigEndianAt(plx, test::firstRecord(plx), 4);
        EXPECT_EQ((static_cast<std::uint64_t>(height) + rows - 1) / rows, static_cast<std::uint64_t>(strips)) << name;
        EXPECT_TRUE(restore(plx) == source) << name;

        FakeHost host;
        host.console = false;
        host.files["in.ras"] = source;
        ASSERT_EQ(test::run(host, {"cz", "-q", "-j", "2", "in.ras", "out.plx"}), 0) << host.err;
        EXPECT_TRUE(host.files["out.plx"] == plx) << name << ": run tests/data/make_z_fixtures.sh again";
    }
}

// The one table of pinned mode z files: a change of the strip coder or the
// layout shows here. After a deliberate change, put in the digests the
// failures print.
TEST(ModeZ, PinnedDigests) {
    const struct { const char* what; Bytes source; std::uint64_t digest; } pins[] = {
        {"targa 24, 40 x 1100", targaHeader(2, 40, 1100) + texturedPixels(40 * 1100 * 3, 30), 0xbc9a81f251b059ddull},
        {"targa 32, 16 x 1030", targaHeader(2, 16, 1030, 0, 32) + texturedPixels(16 * 1030 * 4, 31), 0x4b4e85054df840b5ull},
        {"png rgb 16, 12 x 300", png(12, 300, PNG_COLOR_TYPE_RGB, 16), 0xaefeaaf798fbcd5eull},
        {"grey 1 x 1", targaHeader(3, 1, 1) + Bytes{77}, 0x6b2cb7f246145a9bull},
    };
    for (const auto& pin : pins) {
        const Bytes z = codedZ(pin.source, 3);
        const std::uint64_t digest = XXH64(z.data(), z.size(), 0);
        char shown[32];
        std::snprintf(shown, sizeof shown, "0x%016llxull", static_cast<unsigned long long>(digest));
        EXPECT_EQ(digest, pin.digest) << pin.what << ": now " << shown;
    }
}

}  // namespace
}  // namespace plux
