// Analysed mode end to end at codec level: ImageComp with analyse 1 codes
// through the range coder into a VolumeFile on the in-memory host and back.
// Besides byte-exact round trips, the encoder's and the decoder's linear
// predictors are compared after every band: they must be identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "coding/arith.h"
#include "fileio/volume_file.h"
#include "image/enc_band_analysis.h"
#include "image/image_comp.h"
#include "image/side_information.h"
#include "support/fake_host.h"

namespace plux {
namespace {

struct Image {
    int width = 0;
    int height = 0;
    int bits = 24;
    std::vector<std::uint8_t> bytes;  // raster order, components in file order

    int components() const { return bits == 24 ? 3 : 1; }
    std::uint8_t& at(int x, int r, int c) {
        return bytes[(static_cast<std::size_t>(r) * width + x) * components() + c];
    }
};

Image makeImage(int width, int height, int bits, const std::function<int(int x, int r, int c)>& value) {
    Image image{width, height, bits, {}};
    image.bytes.resize(static_cast<std::size_t>(width) * height * image.components());
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < image.components(); ++c)
                image.at(x, r, c) = static_cast<std::uint8_t>(value(x, r, c));
    return image;
}

// The linear predictors as they stand after a band.
struct Predictors {
    std::int32_t coefficients[kSetCount][kClassCount][kTapCount];
    std::int32_t classEnabled[kSetCount][kClassCount];
    int flagCount0, flagCount1;

    explicit Predictors(const ImageComp& codec) {
        std::memcpy(coefficients, codec.sideInformation().linear().coefficients, sizeof coefficients);
        std::memcpy(classEnabled, codec.sideInformation().linear().classEnabled, sizeof classEnabled);
        flagCount0 = codec.sideInformation().linear().flagCount0;
        flagCount1 = codec.sideInformation().linear().flagCount1;
    }
    bool operator==(const Predictors& other) const {
        return std::memcmp(coefficients, other.coefficients, sizeof coefficients) == 0 &&
               std::memcmp(classEnabled, other.classEnabled, sizeof classEnabled) == 0 &&
               flagCount0 == other.flagCount0 && flagCount1 == other.flagCount1;
    }
};

struct RoundTrip {
    std::size_t codedBytes = 0;
    Image restored;
    std::vector<Predictors> encoderBands;  // after each band, in order
    std::vector<Predictors> decoderBands;
};

constexpr const char* kCodedName = "image.plx";

RoundTrip roundTrip(const Image& image, int analyse) {
    RoundTrip result;
    FakeHost host;
    const int bandHeight = image.bits == 24 ? ImageComp::kColourBandHeight : ImageComp::kGreyBandHeight;
    const int perRow = image.width * image.components();
    {
        VolumeFile file(host);
        EXPECT_EQ(file.openWrite(kCodedName), 0);
        ArithCoder coder;
        coder.initEncoder(&file);
        ImageComp codec(image.width, image.height, image.bits, analyse);
        codec.start(&coder, kCompress);
        std::size_t i = 0;
        for (int r = 0; r < image.height; ++r) {
            for (int k = 0; k < perRow; ++k) codec.put(image.bytes[i++]);
            // A band is coded as its last row comes in.
            if ((r + 1) % bandHeight == 0) result.encoderBands.emplace_back(codec);
        }
        codec.finish();
        if (image.height % bandHeight != 0) result.encoderBands.emplace_back(codec);
        // As the driver does: the part being closed is the file's last.
        file.volume = file.lastVolume = 0;
        EXPECT_EQ(coder.finish(), 0);
        EXPECT_EQ(file.close(), 0);
    }
    result.codedBytes = host.files[kCodedName].size();
    {
        VolumeFile file(host);
        EXPECT_EQ(file.openRead(kCodedName), 0);
        ArithCoder coder;
        EXPECT_EQ(coder.initDecoder(&file), 0);
        ImageComp codec(image.width, image.height, image.bits, analyse);
        codec.start(&coder, kDecompress);
        result.restored = image;
        std::fill(result.restored.bytes.begin(), result.restored.bytes.end(), 0);
        std::size_t i = 0;
        for (int r = 0; r < image.height; ++r) {
            for (int k = 0; k < perRow; ++k) {
                int value = 0;
                codec.get(value);
                result.restored.bytes[i++] = static_cast<std::uint8_t>(value);
                // The whole band is decoded on its first get.
                if (r % bandHeight == 0 && k == 0) result.decoderBands.emplace_back(codec);
            }
        }
        codec.finish();
        coder.finish();
    }
    return result;
}

void expectExactRoundTrip(const Image& image, int analyse, const std::string& what) {
    const RoundTrip trip = roundTrip(image, analyse);
    EXPECT_TRUE(trip.restored.bytes == image.bytes) << what;
    ASSERT_EQ(trip.encoderBands.size(), trip.decoderBands.size()) << what;
    for (std::size_t b = 0; b < trip.encoderBands.size(); ++b)
        EXPECT_TRUE(trip.encoderBands[b] == trip.decoderBands[b]) << what << ": predictors differ after band " << b;
}

// A smooth random texture: busy enough for many gradient classes to be fitted.
int texture(unsigned seed, int x, int r, int c) {
    std::uint32_t h = static_cast<std::uint32_t>(x / 3) * 73856093u ^ static_cast<std::uint32_t>(r / 3) * 19349663u ^
                      (seed + static_cast<unsigned>(c)) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return 40 + ((x * 3 + r * 2 + c * 17) % 120) + static_cast<int>(h % 60);
}

int noise(std::uint32_t seed, int x, int r, int c) {
    std::uint32_t h = (static_cast<std::uint32_t>(x) * 2654435761u) ^ (static_cast<std::uint32_t>(r) * 40503u + seed) ^
                      (static_cast<std::uint32_t>(c) << 24);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    return static_cast<int>(h & 255);
}

// ---------------------------------------------------------------------------
// Shape of the side information: one flag per set and class and band.

TEST(SideInformationShape, OneDecisionPerSetAndClassPerBand) {
    struct Case {
        const char* what;
        int width, height, bits, analyse;
        int decisions;
    };
    const Case cases[] = {
        {"24-bit, two bands", 20, 1001, 24, 1, 2 * 126},
        {"24-bit, one band", 20, 30, 24, 1, 126},
        {"grey, two bands", 20, 181, 8, 1, 2 * 21},
        {"grey, one band", 7, 5, 8, 1, 21},
        {"fixed predictors, 24-bit", 20, 1001, 24, 0, 0},
        {"fixed predictors, grey", 20, 181, 8, 0, 0},
    };
    for (const Case& c : cases) {
        const Image image = makeImage(c.width, c.height, c.bits, [](int x, int r, int k) { return texture(1, x, r, k); });
        const RoundTrip trip = roundTrip(image, c.analyse);
        ASSERT_FALSE(trip.encoderBands.empty()) << c.what;
        const Predictors& last = trip.encoderBands.back();
        EXPECT_EQ(last.flagCount0 + last.flagCount1 - 4, c.decisions) << c.what;
        EXPECT_TRUE(trip.restored.bytes == image.bytes) << c.what;
    }
}

TEST(SideInformationShape, FixedPredictorsLeaveTheTablesAlone) {
    const Image image = makeImage(30, 40, 24, [](int x, int r, int k) { return texture(2, x, r, k); });
    const RoundTrip trip = roundTrip(image, 0);
    for (const Predictors& p : trip.encoderBands) {
        EXPECT_EQ(p.flagCount0, 1);
        EXPECT_EQ(p.flagCount1, 3);
        for (const auto& set : p.coefficients)
            for (const auto& cls : set)
                for (int c : cls) EXPECT_EQ(c, 0);
    }
}

// ---------------------------------------------------------------------------
// Classes that drop out and come back.

TEST(SideInformationClasses, ClassDisabledThenEnabledAgainRoundTrips) {
    // Band 1 textured in all planes; band 2 textured in plane 1 only, so
    // sets 0 and 2 lose their classes while set 1 keeps changing; band 3
    // textured again.
    const Image image = makeImage(24, 2100, 24, [](int x, int r, int c) {
        const bool band2 = r >= 1000 && r < 2000;
        if (band2 && c != 1) return 100;
        return texture(r < 1000 ? 3u : 4u, x, r, c);
    });
    const RoundTrip trip = roundTrip(image, 1);
    ASSERT_EQ(trip.encoderBands.size(), 3u);
    EXPECT_TRUE(trip.restored.bytes == image.bytes);
    for (std::size_t b = 0; b < 3; ++b)
        EXPECT_TRUE(trip.encoderBands[b] == trip.decoderBands[b]) << "after band " << b;

    // The case this guards: a class of set 0 off in band 2 while the same
    // class of set 1 (its reference) changed, and on again in band 3.
    int comebacks = 0;
    for (int k = 0; k < kClassCount; ++k) {
        const auto& b1 = trip.encoderBands[0];
        const auto& b2 = trip.encoderBands[1];
        const auto& b3 = trip.encoderBands[2];
        if (!(b1.classEnabled[0][k] && !b2.classEnabled[0][k] && b3.classEnabled[0][k])) continue;
        // Kept through the band in which it was off.
        EXPECT_EQ(std::memcmp(b1.coefficients[0][k], b2.coefficients[0][k], sizeof b1.coefficients[0][k]), 0);
        if (std::memcmp(b1.coefficients[1][k], b2.coefficients[1][k], sizeof b1.coefficients[1][k]) != 0) ++comebacks;
    }
    EXPECT_GT(comebacks, 0);
}

// ---------------------------------------------------------------------------
// Changes larger than coefficientModel can code.

// The walk of the side information on its own, with chosen coefficients in
// place of fitted ones: the encoder's tables are set as the analysis would
// leave them (targets in flagged classes, untouched values elsewhere).
struct SideChannel {
    FakeHost host;
    ImageComp encoder{8, 8, 24, 1};
    ImageComp decoder{8, 8, 24, 1};
    VolumeFile writeFile{host};
    VolumeFile readFile{host};
    ArithCoder writeCoder, readCoder;

    SideChannel() {
        EXPECT_EQ(writeFile.openWrite(kCodedName), 0);
        writeCoder.initEncoder(&writeFile);
        encoder.start(&writeCoder, kCompress);
    }
    // The band's snapshot comes before the analysis changes anything.
    void beginBand() {
        encoder.sideInformation().linear().startBand();
    }
    void send() {
        for (int group = 0; group < 3; ++group)
            sendSideInformation(writeCoder, encoder.sideInformation().coefficientModel(),
                                encoder.sideInformation().linear(), group);
    }
    void startReading() {
        encoder.finish();
        writeFile.volume = writeFile.lastVolume = 0;
        EXPECT_EQ(writeCoder.finish(), 0);
        EXPECT_EQ(writeFile.close(), 0);
        EXPECT_EQ(readFile.openRead(kCodedName), 0);
        EXPECT_EQ(readCoder.initDecoder(&readFile), 0);
        decoder.start(&readCoder, kDecompress);
    }
    void receive() {
        decoder.sideInformation().linear().startBand();
        for (int group = 0; group < 3; ++group)
            receiveSideInformation(readCoder, decoder.sideInformation().coefficientModel(),
                                   decoder.sideInformation().linear(), group);
    }
};

TEST(SideInformationLimits, LargeChangesAreSentAsTheLargestStep) {
    constexpr int kStep = 131008;
    constexpr int kSaturated = kSaturatedCoefficient;
    SideChannel channel;
    LinearPredictors& e = channel.encoder.sideInformation().linear();
    e.coefficients[0][1][0] = 42;  // from an earlier band; set 0 class 1 stays off in band 1
    // Band 1, from all-zero tables.
    channel.beginBand();
    e.classEnabled[1][0] = 1;
    e.coefficients[1][0][0] = kSaturated;  // -> kStep
    e.coefficients[1][0][1] = -500;
    e.classEnabled[0][0] = 1;
    e.coefficients[0][0][0] = -kSaturated;  // against 0 + delta1 = kStep: -> 0
    e.coefficients[0][0][1] = 300;          // sent as 800 against delta1 = -500
    e.classEnabled[1][1] = 1;
    e.coefficients[1][1][0] = 1000;
    e.classEnabled[3][2] = 1;
    e.coefficients[3][2][5] = 9999999;  // -> kStep
    e.classEnabled[4][2] = 1;
    e.coefficients[4][2][5] = -kSaturated;  // against delta3 = kStep: -> 0
    e.classEnabled[5][2] = 1;
    e.coefficients[5][2][5] = kSaturated;  // against delta4 = 0: -> kStep
    channel.send();
    const Predictors afterBand1(channel.encoder);
    EXPECT_EQ(e.coefficients[1][0][0], kStep);
    EXPECT_EQ(e.coefficients[1][0][1], -500);
    EXPECT_EQ(e.coefficients[0][0][0], 0);
    EXPECT_EQ(e.coefficients[0][0][1], 300);
    EXPECT_EQ(e.coefficients[0][1][0], 42);
    EXPECT_EQ(e.coefficients[3][2][5], kStep);
    EXPECT_EQ(e.coefficients[4][2][5], 0);
    EXPECT_EQ(e.coefficients[5][2][5], kStep);

    // Band 2: the saturated targets again; set 0 class 1 comes back on.
    channel.beginBand();
    e.coefficients[1][0][0] = kSaturated;  // -> 2 kStep
    e.coefficients[0][0][0] = -kSaturated;  // against 0 + kStep: -> 0
    e.classEnabled[0][1] = 1;
    e.coefficients[0][1][0] = 43;  // against 42 + 0 (set 1 class 1 unchanged)
    e.classEnabled[3][2] = 0;  // keeps kStep
    e.classEnabled[5][2] = 1;
    e.coefficients[4][2][5] = 5;    // against 0 + delta3 (0) -> 5
    e.coefficients[5][2][5] = 100;  // against kStep + delta4 (5): -> 100
    channel.send();
    const Predictors afterBand2(channel.encoder);
    EXPECT_EQ(e.coefficients[1][0][0], 2 * kStep);
    EXPECT_EQ(e.coefficients[0][0][0], 0);
    EXPECT_EQ(e.coefficients[0][1][0], 43);
    EXPECT_EQ(e.coefficients[3][2][5], kStep);
    EXPECT_EQ(e.coefficients[4][2][5], 5);
    EXPECT_EQ(e.coefficients[5][2][5], 100);
    EXPECT_EQ(afterBand2.flagCount0 + afterBand2.flagCount1, 4 + 2 * 126);

    channel.startReading();
    channel.decoder.sideInformation().linear().coefficients[0][1][0] = 42;  // the decoder's own history of that class
    channel.receive();
    EXPECT_TRUE(Predictors(channel.decoder) == afterBand1);
    channel.receive();
    EXPECT_TRUE(Predictors(channel.decoder) == afterBand2);
    channel.decoder.finish();
}

// A diagonal ramp: every tap is an affine function of x + r, so the normal
// matrix of the smooth class is singular; elimination in floating point
// leaves a tiny pivot rather than an exact zero, and the fit saturates. The
// changes sent for it are clamped, and both sides still agree exactly.
TEST(SideInformationLimits, SaturatedFitRoundTrips) {
    const auto ramp = [](int x, int r, int) { return 62 + 2 * (r + x); };
    const Image grey = makeImage(40, 30, 8, ramp);
    RowRing ring;
    ring.allocate(grey.width, 1024, 128);
    for (int r = 0; r < grey.height; ++r)
        for (int x = 0; x < grey.width; ++x) ring.row(r)[x] = static_cast<std::int16_t>(ramp(x, r, 0));
    SetCoefficients coefficients{};
    SetClassFlags flags{};
    analyseSet(ring, AnalysisRange{1, 0, grey.width - 1, grey.height}, coefficients, flags);
    ASSERT_EQ(flags[0], 1);
    EXPECT_TRUE(std::any_of(std::begin(coefficients[0]), std::end(coefficients[0]), [](std::int32_t c) {
        return c == kSaturatedCoefficient || c == -kSaturatedCoefficient;
    }));

    expectExactRoundTrip(grey, 1, "saturated grey ramp");
    expectExactRoundTrip(makeImage(40, 30, 24, ramp), 1, "saturated colour ramp");
}

// The analysed-mode stream of an image, its sets fitted on worker threads or
// on the calling thread; `afterPut` sees the codec after each component.
FakeHost::Bytes analysedStream(const Image& image, bool parallel,
                               const std::function<void(std::size_t, const ImageComp&)>& afterPut = {}) {
    setParallelAnalysis(parallel);
    FakeHost host;
    VolumeFile file(host);
    EXPECT_EQ(file.openWrite(kCodedName), 0);
    ArithCoder coder;
    coder.initEncoder(&file);
    ImageComp codec(image.width, image.height, image.bits, 1);
    codec.start(&coder, kCompress);
    for (std::size_t i = 0; i < image.bytes.size(); ++i) {
        codec.put(image.bytes[i]);
        if (afterPut) afterPut(i, codec);
    }
    codec.finish();
    file.volume = file.lastVolume = 0;
    EXPECT_EQ(coder.finish(), 0);
    EXPECT_EQ(file.close(), 0);
    setParallelAnalysis(true);
    return host.files[kCodedName];
}

TEST(SideInformationThreads, OneThreadGivesTheSameStream) {
    const Image image = makeImage(45, 1200, 24, [](int x, int r, int c) { return texture(9, x, r, c); });
    const FakeHost::Bytes oneThread = analysedStream(image, false);
    const FakeHost::Bytes parallel = analysedStream(image, true);
    EXPECT_FALSE(oneThread.empty());
    EXPECT_TRUE(oneThread == parallel);
}

// The band's sets are fitted from its start, while the planes before them
// are coded; that is only the same fit if coding leaves their rings alone.
// Plane 0 folds its first-row and first-column residuals here (predictions
// of 510 for samples of 0), which changes its stored samples and
// difference 0 mid-band; the stream must still be the one-thread one.
TEST(SideInformationThreads, FoldedPlaneZeroGivesTheSameStream) {
    const auto value = [](int x, int r, int c) {
        const int edge = r == 0 ? x : x == 0 ? r : -1;
        if (edge < 0 || c == 2) return texture(11, x, r, c);
        const bool high = (edge & 1) != 0;
        return (c == 1) == high ? 255 : 0;
    };
    const Image image = makeImage(45, 2100, 24, value);
    // The stored plane 0 sample of column 1 of the first row once the first
    // band is coded.
    const std::size_t firstBand = static_cast<std::size_t>(image.width) * 3 * ImageComp::kColourBandHeight;
    int folded = 0;
    const FakeHost::Bytes oneThread = analysedStream(image, false, [&](std::size_t i, const ImageComp& codec) {
        if (i + 1 == firstBand) folded = codec.rings().sampleRows[0].row(0)[1];
    });
    const FakeHost::Bytes parallel = analysedStream(image, true);
    // Column 1 predicts 255 + 255 - 0 for a sample of 0: the residual -510
    // is folded to -254, and the stored sample becomes 256.
    EXPECT_EQ(folded, 256);
    EXPECT_FALSE(oneThread.empty());
    EXPECT_TRUE(oneThread == parallel);
    expectExactRoundTrip(image, 1, "folded plane 0");
}

// ---------------------------------------------------------------------------
// Round trips.

TEST(SideInformationRoundTrip, SyntheticEdgeImages) {
    struct Case {
        const char* what;
        int width, height, bits;
        std::function<int(int, int, int)> value;
    };
    const Case cases[] = {
        {"1x1 colour", 1, 1, 24, [](int, int, int c) { return 50 * c; }},
        {"1x1 grey", 1, 1, 8, [](int, int, int) { return 255; }},
        {"1 wide colour", 1, 1003, 24, [](int x, int r, int c) { return noise(1, x, r, c); }},
        {"1 tall colour", 300, 1, 24, [](int x, int r, int c) { return noise(2, x, r, c); }},
        {"2 wide grey", 2, 400, 8, [](int x, int r, int c) { return noise(3, x, r, c); }},
        {"flat 128 colour", 40, 30, 24, [](int, int, int) { return 128; }},
        {"flat 128 grey", 40, 200, 8, [](int, int, int) { return 128; }},
        {"grey colour image", 40, 300, 24, [](int x, int r, int) { return texture(5, x, r, 0); }},
        {"noise colour", 50, 1010, 24, [](int x, int r, int c) { return noise(4, x, r, c); }},
        {"noise grey", 60, 370, 8, [](int x, int r, int c) { return noise(5, x, r, c); }},
        {"extremes colour", 33, 60, 24, [](int x, int r, int c) { return noise(6, x, r, c) & 1 ? 255 : 0; }},
        {"ramps colour", 256, 50, 24, [](int x, int r, int c) { return (x + r * (c + 1)) & 255; }},
        {"texture colour", 45, 1200, 24, [](int x, int r, int c) { return texture(7, x, r, c); }},
        {"texture grey", 45, 400, 8, [](int x, int r, int c) { return texture(8, x, r, c); }},
    };
    for (const Case& c : cases) expectExactRoundTrip(makeImage(c.width, c.height, c.bits, c.value), 1, c.what);
}

// The real images, when the shared folder is there. Their pixel data is
// taken as raw bytes after the header: the codec only sees a byte stream.
TEST(SideInformationRoundTrip, Corpus) {
    const std::filesystem::path corpus = std::filesystem::path(PLUX_SHARED_DIR) / "corpus";
    if (!std::filesystem::is_directory(corpus)) GTEST_SKIP() << "no corpus at " << corpus;
    int tried = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Image image;
        std::size_t offset = 0;
        if (entry.path().extension() == ".ras" && file.size() >= 32) {
            auto be32 = [&](std::size_t at) {
                return static_cast<int>(std::uint32_t{file[at]} << 24 | std::uint32_t{file[at + 1]} << 16 |
                                        std::uint32_t{file[at + 2]} << 8 | file[at + 3]);
            };
            image.width = be32(4);
            image.height = be32(8);
            image.bits = be32(12) == 24 ? 24 : 8;
            offset = 32 + static_cast<std::size_t>(be32(28));
        } else if (entry.path().extension() == ".tga" && file.size() >= 18) {
            image.width = file[12] | file[13] << 8;
            image.height = file[14] | file[15] << 8;
            image.bits = file[16] == 24 ? 24 : 8;
            const int mapBytes = file[1] ? (file[5] | file[6] << 8) * ((file[7] + 7) / 8) : 0;
            offset = 18 + file[0] + static_cast<std::size_t>(mapBytes);
        } else {
            continue;
        }
        const std::size_t need = static_cast<std::size_t>(image.width) * image.height * (image.bits == 24 ? 3 : 1);
        if (image.width < 1 || file.size() < offset + need) continue;
        image.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(offset),
                           file.begin() + static_cast<std::ptrdiff_t>(offset + need));
        const RoundTrip trip = roundTrip(image, 1);
        EXPECT_TRUE(trip.restored.bytes == image.bytes) << name;
        std::printf("%s: %dx%d %d bits, %zu -> %zu bytes\n", name.c_str(), image.width, image.height, image.bits,
                    need, trip.codedBytes);
        ++tried;
    }
    if (tried == 0) GTEST_SKIP() << "no image in " << corpus;
}

}  // namespace
}  // namespace plux
