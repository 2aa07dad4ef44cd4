// Mode z's strip codec: round trips of synthetic strips that reach every
// edge (tiny, thin, extreme values, band edges, padded rows) and of real
// images, and refusal of damaged, cut, lengthened or mislabelled bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image/z_strip_codec.h"

namespace plux {
namespace {

struct Strip {
    ZStripView view;
    std::vector<std::uint8_t> pixels;  // rowStride bytes per row
};

Strip makeStrip(int width, int height, int components, const std::function<int(int, int, int)>& value,
                int padding = 0) {
    Strip s{{width, height, components, static_cast<std::ptrdiff_t>(width) * components + padding}, {}};
    s.pixels.assign(static_cast<std::size_t>(s.view.rowStride) * static_cast<std::size_t>(height), 0xA5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                s.pixels[static_cast<std::size_t>(y * s.view.rowStride + x * components + c)] =
                    static_cast<std::uint8_t>(value(x, y, c));
    return s;
}

std::function<int(int, int, int)> noise(unsigned seed, bool extremes) {
    auto random = std::make_shared<std::mt19937>(seed);
    return [random, extremes](int, int, int) {
        const unsigned v = (*random)();
        return extremes ? ((v & 1) ? 255 : 0) : static_cast<int>(v & 255);
    };
}

std::vector<std::uint8_t> encode(const Strip& s, int effort = 1) {
    std::vector<std::uint8_t> out;
    encodeZStrip(s.pixels.data(), s.view, kZProfile, effort, out);
    return out;
}

// Decodes into a buffer whose padding holds other bytes than the source's:
// the decoder must write the rows' pixels and nothing else.
bool decodesTo(const std::vector<std::uint8_t>& bytes, const Strip& s) {
    std::vector<std::uint8_t> back(s.pixels.size(), 0xA5);
    if (!decodeZStrip(bytes.data(), bytes.size(), s.view, kZProfile, back.data())) return false;
    return back == s.pixels;
}

struct RoundTripCase {
    const char* name;
    Strip strip;
};

std::vector<RoundTripCase> syntheticStrips() {
    auto ramp = [](int x, int y, int c) { return (x * 3 + y * 5 + c * 40) & 255; };
    auto flat = [](int, int, int) { return 128; };
    auto dark = [](int, int, int) { return 0; };
    auto bright = [](int, int, int) { return 255; };
    auto stripes = [](int x, int y, int c) { return ((x / 3 + y / 2 + c) & 1) ? 255 : 0; };
    // Planes that differ by the most: first-row and first-column
    // predictions of planes 0 and 2 leave 0..255 and are clamped.
    auto apart = [](int x, int y, int c) { return c == 1 ? ((x + y) & 1) * 255 : ((x + y + c) & 1) * 255; };
    return {
        {"OnePixelColour", makeStrip(1, 1, 3, ramp)},
        {"OnePixelGrey", makeStrip(1, 1, 1, ramp)},
        {"OneRowColour", makeStrip(300, 1, 3, noise(1, false))},
        {"OneColumnColour", makeStrip(1, 300, 3, noise(2, false))},
        {"OneColumnGrey", makeStrip(1, 200, 1, noise(3, false))},
        {"TwoByTwoGrey", makeStrip(2, 2, 1, stripes)},
        {"FlatColour", makeStrip(40, 30, 3, flat)},
        {"BlackColour", makeStrip(33, 17, 3, dark)},
        {"WhiteGrey", makeStrip(33, 17, 1, bright)},
        {"ExtremeNoiseColour", makeStrip(64, 48, 3, noise(4, true))},
        {"ExtremeNoiseGrey", makeStrip(64, 48, 1, noise(5, true))},
        {"NoiseColour", makeStrip(70, 50, 3, noise(6, false))},
        {"PlanesApart", makeStrip(50, 40, 3, apart)},
        {"StripesGrey", makeStrip(90, 60, 1, stripes)},
        {"RampPaddedRows", makeStrip(37, 23, 3, ramp, 5)},
        // A band of 1000 rows and one of 1: the second band's rows above
        // come from the first, and its fits from one row.
        {"BandEdgeColour", makeStrip(5, 1001, 3, ramp)},
        {"BandEdgeGrey", makeStrip(7, 1002, 1, noise(7, false))},
        // More rows than the rings hold: bands wrap around the rings.
        {"RingWrapGrey", makeStrip(3, 2100, 1, ramp)},
    };
}

TEST(ZStripCodec, SyntheticStripsRoundTripAtEveryEffortTheyAreGiven) {
    for (const RoundTripCase& c : syntheticStrips()) {
        for (int effort : {1, 4}) {
            const std::vector<std::uint8_t> bytes = encode(c.strip, effort);
            EXPECT_TRUE(decodesTo(bytes, c.strip)) << c.name << " effort " << effort;
        }
    }
}

std::uint32_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t h = 0x811C9DC5u;
    for (std::uint8_t b : bytes) h = (h ^ b) * 0x01000193u;
    return h;
}

// Profile 1 is frozen: these strips code to exactly these bytes on every
// compiler and machine (pinned by their size and FNV-1a hash).
TEST(ZStripCodec, ProfileOneCodesPinnedBytes) {
    auto texture = [](int x, int y, int c) { return (x * x + 3 * y * y + 17 * c + (x ^ y) * 5) / 7 & 255; };
    struct Pinned {
        const char* name;
        Strip strip;
        std::size_t size;
        std::uint32_t hash;
    };
    const Pinned cases[] = {
        {"colour", makeStrip(61, 43, 3, texture), 2739, 0xAE8E9CD5u},
        {"grey", makeStrip(47, 39, 1, noise(13, false)), 1949, 0xAC131784u},
    };
    for (const Pinned& c : cases) {
        const std::vector<std::uint8_t> bytes = encode(c.strip);
        EXPECT_EQ(bytes.size(), c.size) << c.name;
        EXPECT_EQ(fnv1a(bytes), c.hash) << c.name;
    }
}

TEST(ZStripCodec, EncodingIsRepeatable) {
    const Strip s = makeStrip(64, 40, 3, noise(8, false));
    EXPECT_EQ(encode(s), encode(s));
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A true-colour Targa image's pixel bytes as a strip (18-byte header, no
// identification field or colour map, as the shared samples are).
Strip targaStrip(const std::string& path) {
    const std::vector<std::uint8_t> b = readFile(path);
    if (b.size() < 18 || b[2] != 2 || b[16] != 24) return {};
    Strip s;
    s.view.width = b[12] + 256 * b[13];
    s.view.height = b[14] + 256 * b[15];
    s.view.components = 3;
    s.view.rowStride = s.view.width * 3;
    const std::size_t bytes = static_cast<std::size_t>(s.view.rowStride) * static_cast<std::size_t>(s.view.height);
    if (b.size() < 18 + bytes) return {};
    s.pixels.assign(b.begin() + 18, b.begin() + 18 + static_cast<std::ptrdiff_t>(bytes));
    return s;
}

TEST(ZStripCodec, SampleImagesRoundTripAndShrink) {
    for (const char* name : {"/samples/astronaut.tga", "/corpus/ellipses.tga"}) {
        const Strip s = targaStrip(std::string(PLUX_SHARED_DIR) + name);
        if (s.pixels.empty()) GTEST_SKIP() << "no " << name << " under " << PLUX_SHARED_DIR;
        const std::vector<std::uint8_t> bytes = encode(s);
        EXPECT_LT(bytes.size(), s.pixels.size() / 2) << name;
        EXPECT_TRUE(decodesTo(bytes, s)) << name;
    }
}

TEST(ZStripCodec, CutOrLengthenedBytesAreRefused) {
    const Strip s = makeStrip(24, 20, 3, noise(9, false));
    const std::vector<std::uint8_t> bytes = encode(s);
    ASSERT_TRUE(decodesTo(bytes, s));
    std::vector<std::uint8_t> back(s.pixels.size());
    // Every cut within the first and last 40 bytes, and some between.
    for (std::size_t size = 0; size < bytes.size(); size += (size < 40 || size + 40 > bytes.size()) ? 1 : 37)
        EXPECT_FALSE(decodeZStrip(bytes.data(), size, s.view, kZProfile, back.data())) << "cut to " << size;
    for (std::uint8_t extra : {0x00, 0xFF}) {
        std::vector<std::uint8_t> longer = bytes;
        longer.push_back(extra);
        EXPECT_FALSE(decodeZStrip(longer.data(), longer.size(), s.view, kZProfile, back.data()));
    }
}

// A flipped bit anywhere is refused: in the coded decisions the strip's
// hash sees the change, in the last bytes the decoder's exact end does.
TEST(ZStripCodec, FlippedBitsAreRefused) {
    const Strip s = makeStrip(30, 20, 3, noise(10, false));
    const std::vector<std::uint8_t> bytes = encode(s);
    std::vector<std::uint8_t> back(s.pixels.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::vector<std::uint8_t> damaged = bytes;
        damaged[i] ^= static_cast<std::uint8_t>(1 << (i % 8));
        EXPECT_FALSE(decodeZStrip(damaged.data(), damaged.size(), s.view, kZProfile, back.data())) << "byte " << i;
    }
}

TEST(ZStripCodec, ForeignShapesAndProfilesAreRefused) {
    const Strip s = makeStrip(16, 12, 3, noise(11, false));
    const std::vector<std::uint8_t> bytes = encode(s);
    std::vector<std::uint8_t> back(s.pixels.size() * 4);
    EXPECT_FALSE(decodeZStrip(bytes.data(), bytes.size(), s.view, kZProfile + 1, back.data()));
    const ZStripView others[] = {
        {16, 13, 3, 48}, {17, 12, 3, 51}, {16, 12, 1, 16}, {0, 12, 3, 0}, {16, 0, 3, 48}, {16, 12, 2, 32},
    };
    for (const ZStripView& v : others)
        EXPECT_FALSE(decodeZStrip(bytes.data(), bytes.size(), v, kZProfile, back.data()))
            << v.width << "x" << v.height << "x" << v.components;
    // Random bytes never decode as a strip (and never read outside them).
    std::mt19937 random(12);
    for (int trial = 0; trial < 20; ++trial) {
        std::vector<std::uint8_t> junk(1 + random() % 600);
        for (std::uint8_t& b : junk) b = static_cast<std::uint8_t>(random());
        EXPECT_FALSE(decodeZStrip(junk.data(), junk.size(), s.view, kZProfile, back.data()));
    }
}

}  // namespace
}  // namespace plux
