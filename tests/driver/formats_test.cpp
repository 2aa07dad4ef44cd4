// netpbm and PNG sources through both roads on the in-memory host: netpbm
// comes back byte for byte, PNG with the same pixels and every other chunk
// in its place; a source that does not shrink is stored; a damaged or lying
// source is refused with its message and nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "tests/driver/hostile_runs.h"
#include "tests/driver/png_files.h"

namespace plux {
namespace {

using test::Bytes;
using test::endsWith;
using test::namesOf;
using test::PngImage;
using test::run;
using test::texturedPixels;
using test::operator+;

// Copies the string's full length, so a NUL inside it survives as long as the string was built
// with an explicit length, as the tEXt chunks below are.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Byte 3 is the version digit after "PLX", and byte 8, the first after the eight-byte start, is 1
// for a coded source and 0 for a stored one. The size is tested first because a shorter file has
// no byte 8 to read.
bool isCodedVersion4(const Bytes& packed) {
    return packed.size() > 8 && packed[3] == '4' && packed[8] == 1;
}

struct NetpbmCase {
    const char* what;
    Bytes file;
    const char* restoredName;  // `e` without a destination names the file by its kind
};

// Pixel lengths are width x height x channels x bytes a sample: 12 x 10 grey takes 120, RGB 360,
// and RGB past maxval 255 takes 720. Maxval 256 is the smallest that needs two bytes, so that case
// sits right on the boundary. The P6 file with a second image checks that bytes after the first
// image are kept as well.
const NetpbmCase kNetpbm[] = {
    {"P5", text("P5\n12 10\n255\n") + texturedPixels(120, 1), "pic.pgm"},
    {"P5 comments, odd spacing, maxval 15",
     text("P5 # made by hand\n  12\t10 # size\n#\n15\r") + Bytes(120, 7), "pic.pgm"},
    {"P6", text("P6\n12 10\n255\n") + texturedPixels(360, 2), "pic.ppm"},
    {"P6 with a second image after it",
     text("P6 12 10 255\n") + texturedPixels(360, 3) + text("P6 1 1 255\n") + Bytes{1, 2, 3}, "pic.ppm"},
    {"P6 empty", text("P6\n0 0\n255\n"), "pic.ppm"},
    {"PAM grey", text("P7\nWIDTH 12\nHEIGHT 10\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n") +
                     texturedPixels(120, 4), "pic.pam"},
    {"PAM grey alpha", text("P7\n# comment\nWIDTH 12\nHEIGHT 10\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n"
                            "ENDHDR\n") + texturedPixels(240, 5), "pic.pam"},
    {"PAM RGB", text("P7\nWIDTH 12\nHEIGHT 10\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n") +
                    texturedPixels(360, 6), "pic.pam"},
    {"PAM RGB alpha", text("P7\nTUPLTYPE RGB_ALPHA\nMAXVAL 255\nDEPTH 4\nHEIGHT 10\nWIDTH 12\nENDHDR\n") +
                          texturedPixels(480, 7), "pic.pam"},
    // Two bytes a sample past maxval 255, as scanners and raw converters write them.
    {"P5 16 bits", text("P5\n12 10\n65535\n") + texturedPixels(240, 8), "pic.pgm"},
    {"P6 16 bits, maxval 4095", text("P6\n12 10\n4095\n") + texturedPixels(720, 9), "pic.ppm"},
    {"P6 maxval 256", text("P6\n12 10\n256\n") + texturedPixels(720, 10), "pic.ppm"},
    {"PAM grey 16 bits", text("P7\nWIDTH 12\nHEIGHT 10\nDEPTH 1\nMAXVAL 65535\nENDHDR\n") +
                             texturedPixels(240, 11), "pic.pam"},
    {"PAM grey alpha 16 bits", text("P7\nWIDTH 12\nHEIGHT 10\nDEPTH 2\nMAXVAL 65535\nENDHDR\n") +
                                   texturedPixels(480, 12), "pic.pam"},
    {"PAM RGB 16 bits", text("P7\nWIDTH 12\nHEIGHT 10\nDEPTH 3\nMAXVAL 65535\nENDHDR\n") +
                            texturedPixels(720, 13), "pic.pam"},
    {"PAM RGB alpha 16 bits", text("P7\nWIDTH 12\nHEIGHT 10\nDEPTH 4\nMAXVAL 1023\nENDHDR\n") +
                                  texturedPixels(960, 14), "pic.pam"},
};

// Each case is packed from the neutral name pic.img and restored without a destination, so the
// extension that comes back has to follow from the content and not from the source's name.
TEST(Netpbm, EveryVariantComesBackByteForByteUnderItsOwnExtension) {
    for (const char* command : {"c", "cx"}) {
        for (const NetpbmCase& c : kNetpbm) {
            // A fresh host for each run keeps the file count below exact: the source, the packed
            // file and the restored one.
            FakeHost host;
            host.files["pic.img"] = c.file;
            ASSERT_EQ(run(host, {command, "pic.img", "pic.plx"}), 0) << c.what << host.out;
            // Small images may be coded or stored, so only an upper bound holds here. 46 bytes is
            // what storing adds, as the PNG test on stored sources checks exactly.
            EXPECT_LE(host.files["pic.plx"].size(), c.file.size() + 46) << c.what;
            ASSERT_EQ(run(host, {"e", "pic.plx"}), 0) << c.what << host.out;
            EXPECT_EQ(host.files[c.restoredName], c.file) << c.what << " " << command;
            EXPECT_EQ(host.files.size(), 3u) << c.what;  // nothing else left
        }
    }
    // An image that neighbours predict is coded, not stored.
    FakeHost host;
    host.files["pic.img"] = text("P6\n48 32\n255\n") + test::countingBytes(48 * 32 * 3);
    ASSERT_EQ(run(host, {"c", "pic.img", "pic.plx"}), 0);
    EXPECT_TRUE(isCodedVersion4(host.files["pic.plx"]));
    // So is a 16-bit one, whose low bytes are its high bytes (8-bit samples written as 16).
    Bytes wide = text("P6\n48 32\n65535\n");
    // Writing a byte twice multiplies the sample by 257: 3 becomes 0x0303, which is 771. The pixel
    // data doubles from 4608 to 9216 bytes, yet the packed size may grow by less than 64.
    for (unsigned char v : test::countingBytes(48 * 32 * 3)) wide.insert(wide.end(), {v, v});
    host.files["wide.img"] = wide;
    ASSERT_EQ(run(host, {"c", "wide.img", "wide.plx"}), 0);
    EXPECT_TRUE(isCodedVersion4(host.files["wide.plx"]));
    EXPECT_LT(host.files["wide.plx"].size(), host.files["pic.plx"].size() + 64);
}

// Gradients with a little noise, within the depth's range: neighbours
// predict them, while deflate finds few repeats, so the image is coded
// rather than stored.
Bytes noisyGradient(const PngImage& image) {
    // The seed depends on the kind of image alone, so a failure repeats on the next run, and the
    // interlaced and plain versions of a kind hold the same samples. 8-bit RGB is colour type 2
    // and gets seed 208.
    std::mt19937 random(static_cast<unsigned>(image.colourType * 100 + image.bitDepth));
    // A palette image may only use indices that its palette has, so its entry count is the limit.
    // Otherwise the limit is two to the bit depth, capped at 256 because the loop fills single
    // bytes; both bytes of a 16-bit sample get a value of their own.
    const int levels = image.colourType == PNG_COLOR_TYPE_PALETTE ? static_cast<int>(image.palette.size() / 3)
                                                                  : 1 << std::min(image.bitDepth, 8);
    const std::size_t rowBytes = test::rowBytesOf(image);
    Bytes samples(rowBytes * static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        for (std::size_t i = 0; i < rowBytes; ++i) {
            // The sum of i and y stays below the divisor, so the ramp stays below `levels`. With
            // 64 bytes a row, 48 rows and 256 levels, byte 32 of row 24 gives 56 * 256 / 112 =
            // 128.
            const int ramp = (static_cast<int>(i) + y) * levels / (static_cast<int>(rowBytes) + image.height);
            // Few levels: a sample in 16 moved, or the ramp's noise is all there is.
            const bool moved = levels > 4 || random() % 16 == 0;
            // The noise is -1, 0 or 1. With more than four levels the test above ends before it
            // draws a number, so changing that condition shifts the random sequence and with it
            // the whole image.
            const int noise = moved ? static_cast<int>(random() % 3) - 1 : 0;
            // Noise can push a value past either end of the ramp. Without the clamp, -1 would turn
            // into 255 in the cast below, which a small palette has no entry for.
            const int v = std::clamp(ramp + noise, 0, levels - 1);
            samples[static_cast<std::size_t>(y) * rowBytes + i] = static_cast<unsigned char>(v);
        }
    return samples;
}

PngImage pngImage(int colourType, int bitDepth, bool interlaced = false, int width = 64, int height = 48) {
    PngImage image;
    image.width = width;
    image.height = height;
    image.colourType = colourType;
    image.bitDepth = bitDepth;
    image.interlaced = interlaced;
    // The palette has to be filled before the samples are made, because noisyGradient takes its
    // number of levels from it; an empty one would leave no valid range to clamp to. The entries
    // are three bytes each and wrap past 255, so byte 37 is 259 - 256 = 3.
    if (colourType == PNG_COLOR_TYPE_PALETTE)
        for (int i = 0; i < (1 << bitDepth) * 3; ++i) image.palette.push_back(static_cast<unsigned char>(i * 7));
    image.samples = noisyGradient(image);
    return image;
}

struct PngCase {
    int colourType;
    int bitDepth;
};

// These fifteen pairs are all the combinations of colour type and bit depth that the PNG standard
// allows.
const PngCase kPngKinds[] = {
    {PNG_COLOR_TYPE_GRAY, 1},       {PNG_COLOR_TYPE_GRAY, 2},       {PNG_COLOR_TYPE_GRAY, 4},
    {PNG_COLOR_TYPE_GRAY, 8},       {PNG_COLOR_TYPE_GRAY, 16},      {PNG_COLOR_TYPE_RGB, 8},
    {PNG_COLOR_TYPE_RGB, 16},       {PNG_COLOR_TYPE_PALETTE, 1},    {PNG_COLOR_TYPE_PALETTE, 2},
    {PNG_COLOR_TYPE_PALETTE, 4},    {PNG_COLOR_TYPE_PALETTE, 8},    {PNG_COLOR_TYPE_GRAY_ALPHA, 8},
    {PNG_COLOR_TYPE_GRAY_ALPHA, 16}, {PNG_COLOR_TYPE_RGB_ALPHA, 8}, {PNG_COLOR_TYPE_RGB_ALPHA, 16},
};

// Chunks before and after the image data, which must come back in place.
const Bytes kBefore = test::pngChunk("gAMA", {0, 0, 0xB1, 0x8F}) + test::pngChunk("tEXt", text(std::string("Title\0x", 7)));
// The length 24 is given because the text has a NUL between keyword and value, where a plain
// literal would end. By PNG's letter-case rule zzZz is a private, ancillary type, so a chunk
// without a known meaning has to survive too.
const Bytes kAfter = test::pngChunk("tEXt", text(std::string("Comment\0after the pixels", 24))) + test::pngChunk("zzZz", {1, 2, 3});

// Packs each kind plain and interlaced with both commands, then restores it by its default name.
// Pixels and the remaining chunks are compared separately because a coded PNG need not return with
// the same compressed bytes.
TEST(Png, EveryColourTypeAndDepthComesBackWithItsPixelsAndChunks) {
    for (const PngCase& kind : kPngKinds) {
        for (const bool interlaced : {false, true}) {
            const PngImage image = pngImage(kind.colourType, kind.bitDepth, interlaced);
            Bytes file = test::withChunks(test::writePng(image), kBefore, kAfter);
            // Two alpha values fit even the smallest palette here, the two entries of depth 1; PNG
            // does not allow more of them than there are palette entries.
            if (kind.colourType == PNG_COLOR_TYPE_PALETTE)  // transparency after the palette
                file = test::withChunks(file, test::pngChunk("tRNS", {0, 128}), {});
            const std::string what = "colour type " + std::to_string(kind.colourType) + ", depth " +
                                     std::to_string(kind.bitDepth) + (interlaced ? ", interlaced" : "");
            for (const char* command : {"c", "cx"}) {
                FakeHost host;
                host.files["pic.png"] = file;
                ASSERT_EQ(run(host, {command, "pic.png"}), 0) << what << host.out;
                EXPECT_TRUE(isCodedVersion4(host.files["pic.plx"])) << what;
                // With the source gone, the pic.png found afterwards can only be the restored one.
                host.files.erase("pic.png");
                ASSERT_EQ(run(host, {"e", "pic.plx"}), 0) << what << host.out;
                ASSERT_EQ(namesOf(host), (std::vector<std::string>{"pic.plx", "pic.png"})) << what;
                const Bytes& back = host.files["pic.png"];
                EXPECT_EQ(test::readPngSamples(back), image.samples) << what << " " << command;
                EXPECT_EQ(test::chunksBesideImageData(back), test::chunksBesideImageData(file)) << what;
            }
        }
    }
}

// Packs the file with `c` and returns the packed size. It checks with EXPECT because the ASSERT
// macros return without a value and so do not compile in a function that returns one.
std::size_t codedSize(const Bytes& file) {
    FakeHost host;
    host.files["pic.png"] = file;
    EXPECT_EQ(run(host, {"c", "pic.png"}), 0) << host.out;
    EXPECT_TRUE(isCodedVersion4(host.files["pic.plx"]));
    return host.files["pic.plx"].size();
}

// 8-bit samples written as 16 bits (v x 257): the low bytes, coded as their
// difference from the high bytes, are all zero and cost next to nothing.
TEST(Png, SixteenBitSamplesThatRepeatTheirHighByteCostLittleMore) {
    // Palette images are left out because PNG gives them no 16-bit form.
    for (const int colourType : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY_ALPHA,
                                 PNG_COLOR_TYPE_RGB_ALPHA}) {
        const PngImage eight = pngImage(colourType, 8);
        PngImage sixteen = pngImage(colourType, 16);
        // The gradient that pngImage made for the 16-bit image had its own seed, so it is
        // overwritten entirely: 8-bit sample i fills bytes 2i and 2i + 1, and 0x12 becomes 0x1212.
        for (std::size_t i = 0; i < eight.samples.size(); ++i)
            sixteen.samples[2 * i] = sixteen.samples[2 * i + 1] = eight.samples[i];
        const std::size_t eightBits = codedSize(test::writePng(eight));
        // Allows a tenth more plus 64 bytes: if the 8-bit image packs to 2000 bytes, the 16-bit
        // one must stay below 2264, though its raw samples are twice as long.
        EXPECT_LT(codedSize(test::writePng(sixteen)), eightBits + eightBits / 10 + 64) << colourType;
    }
}

TEST(Png, ASourceThatDoesNotShrinkIsStoredAndComesBackByteForByte) {
    // Six RGB pixels are 18 bytes of samples, too few for coding to win back its own overhead.
    PngImage image = pngImage(PNG_COLOR_TYPE_RGB, 8, false, 3, 2);
    image.compressionLevel = 9;
    const Bytes file = test::writePng(image);
    FakeHost host;
    host.files["pic.png"] = file;
    ASSERT_EQ(run(host, {"cx", "pic.png"}), 0) << host.out;
    const Bytes& packed = host.files["pic.plx"];
    EXPECT_EQ(packed[8], 0);  // stored
    EXPECT_EQ(packed.size(), file.size() + 46);
    host.files.erase("pic.png");
    ASSERT_EQ(run(host, {"e", "pic.plx"}), 0) << host.out;
    // A stored source returns whole, compressed image data included, so here the files themselves
    // are compared and not just the pixels.
    EXPECT_EQ(host.files["pic.png"], file);
}

// A PNG file with its IHDR chunk made to say `height` (its CRC mended).
Bytes withHeight(Bytes file, int height) {
    // The signature takes 8 bytes, the chunk's length and type 8 and the width 4, so the height is
    // at bytes 20 to 23. Only its low two are set, which is enough up to 65535 when the file's own
    // height is as small as here: 300 becomes 1 and 44.
    file[8 + 8 + 6] = static_cast<unsigned char>(height >> 8);
    file[8 + 8 + 7] = static_cast<unsigned char>(height);
    const Bytes data(file.begin() + 16, file.begin() + 29);
    // The rebuilt chunk is 4 + 4 + 13 + 4 = 25 bytes, as long as the old one, so it can be copied
    // over it without moving what follows. The new CRC lets the file get past the chunk check and
    // fail on its image data.
    const Bytes chunk = test::pngChunk("IHDR", data);
    std::copy(chunk.begin(), chunk.end(), file.begin() + 8);
    return file;
}

// Every source is tried with three commands, and each must give status -1, end with the expected
// message and leave the source as the only file.
TEST(HostileFormats, DamagedOrLyingSourcesAreRefusedWithNothingWritten) {
    const Bytes png = test::withChunks(test::writePng(pngImage(PNG_COLOR_TYPE_RGB, 8)), kBefore, kAfter);
    Bytes brokenCrc = png;
    // One flipped bit is enough to make the chunk and its CRC disagree, since nothing mends the
    // CRC here as withHeight does.
    brokenCrc[8 + 25 + 12] ^= 1;  // a byte of the gAMA chunk's data
    const std::string input = "ERROR: Input file pic.img ";
    // The short cases miss by a single byte: 12 x 10 RGB needs 360 and gets 359, and 2 x 2 grey at
    // two bytes a sample needs 8 and gets 7. The PNG without image data keeps the first 33 bytes,
    // which are the signature and IHDR.
    const struct {
        const char* what;
        Bytes file;
        std::string refusal;
    } cases[] = {
        {"PNG with a broken CRC", brokenCrc, input + "is a PNG file with a broken chunk CRC.\n"},
        {"PNG cut short", Bytes(png.begin(), png.end() - 20), input + "is cut short inside its PNG chunks.\n"},
        {"PNG image larger than its data", withHeight(png, 300),
         input + "has PNG image data that is damaged or short.\n"},
        // Found short after two strips of cz have gone to their threads.
        {"PNG of 1200 rows saying 2100", withHeight(test::writePng(pngImage(PNG_COLOR_TYPE_RGB, 8, false, 64, 1200)), 2100),
         input + "has PNG image data that is damaged or short.\n"},
        {"PNG far larger than its data", withHeight(png, 65535),
         input + "has PNG image data that is damaged or short.\n"},
        {"PNG without image data", Bytes(png.begin(), png.begin() + 33) + test::pngChunk("IEND", {}),
         input + "is a PNG file whose chunks are not valid.\n"},
        {"PNG of bit depth 3", [&] {
             Bytes f = png;
             // The bit depth follows width and height, at byte 24. The CRC is then made anew, so
             // the refusal has to come from the depth and not from a broken chunk.
             f[8 + 8 + 8] = 3;
             const Bytes chunk = test::pngChunk("IHDR", Bytes(f.begin() + 16, f.begin() + 29));
             std::copy(chunk.begin(), chunk.end(), f.begin() + 8);
             return f;
         }(), "Unsupported PNG colour type or bit depth!\n"},
        {"PNM shorter than its header says", text("P6\n12 10\n255\n") + Bytes(359, 1),
         input + "is shorter than its image header and pixel data.\n"},
        {"PNM maxval above 65535", text("P5\n2 2\n65536\n") + Bytes(8, 1), "Unsupported PNM maxval!\n"},
        {"PNM maxval 0", text("P6\n2 2\n0\n") + Bytes(12, 1), "Unsupported PNM maxval!\n"},
        {"PNM of 16 bits a byte short", text("P5\n2 2\n65535\n") + Bytes(7, 1),
         input + "is shorter than its image header and pixel data.\n"},
        {"PNM size beyond 65535", text("P5\n70000 1\n255\n") + Bytes(8, 1), "Unsupported PNM image size!\n"},
        {"PNM header without its numbers", text("P5\nwide tall\n"), input + "has a netpbm header that is not valid.\n"},
        {"PNM header that never ends", text("P6\n12 10\n255"), input + "has a netpbm header that is not valid.\n"},
        {"PAM of depth 5", text("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n") + Bytes(5, 1),
         "Unsupported PAM depth!\n"},
        {"PAM without a height", text("P7\nWIDTH 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n") + Bytes(1, 1),
         input + "has a netpbm header that is not valid.\n"},
        {"PAM with a field twice", text("P7\nWIDTH 1\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n") + Bytes(1),
         input + "has a netpbm header that is not valid.\n"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"c", "cx", "cz"}) {
            FakeHost host;
            host.console = false;
            host.files["pic.img"] = c.file;
            EXPECT_EQ(run(host, {command, "pic.img", "pic.plx"}), -1) << c.what;
            // Only the end of the error text is compared, so other output may come before the
            // refusal.
            EXPECT_TRUE(endsWith(host.err, c.refusal)) << c.what << host.err;
            // Neither pic.plx nor a temporary file may exist after the refusal, even where the
            // damage shows up late in the image data.
            EXPECT_EQ(namesOf(host), std::vector<std::string>{"pic.img"}) << c.what;
        }
    }
}

}  // namespace
}  // namespace plux
