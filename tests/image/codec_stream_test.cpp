// The codec's coded stream: exact coder steps for one-pixel images, worked
// out by hand from the coding rules, and damaged streams that must stop
// cleanly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "coding/arith.h"
#include "coding/recording_coder.h"
#include "fileio/errors.h"
#include "fileio/volume_file.h"
#include "image/codec_harness.h"
#include "support/fake_host.h"

namespace plux::testing {
namespace {

// The stream that these coder steps give, closed as the codec's streams are.
std::vector<std::uint8_t> streamOf(const std::vector<CoderCall>& calls) {
    FakeHost host;
    VolumeFile file(host);
    EXPECT_EQ(file.openWrite("calls.plx"), 0);
    ArithCoder coder;
    coder.initEncoder(&file);
    for (const CoderCall& call : calls) {
        switch (call.op) {
        case CoderCall::Op::Encode: coder.encode(call.a, call.b, call.c); break;
        case CoderCall::Op::Binary: coder.encodeBinary(static_cast<int>(call.a), call.b, call.c); break;
        case CoderCall::Op::EvenBit: coder.encodeEvenBit(static_cast<int>(call.a)); break;
        }
    }
    coder.finish();
    for (int i = 0; i < 32; ++i) file.putBit(0);
    file.volume = file.lastVolume = 0;
    file.flush();
    file.close();
    const FakeHost::Bytes& bytes = host.files.at("calls.plx");
    return {bytes.begin(), bytes.end()};
}

TEST(CodecStream, OnePixelImagesCodeTheirWorkedSteps) {
    struct Case {
        const char* name;
        int width, height, bits;
        std::vector<std::uint8_t> pixels;
        std::vector<CoderCall> calls;
    };
    const std::vector<Case> cases = {
        {"grey 200",
         1, 1, 8, {200},
         {// Plane 1 predicted 128; every neighbour difference is 0, the sample's 72.
          CoderCall::encode(1, 1, 2),
          // Residual 72: bucket 16 as the model's first symbol, offset 4 of 32, sign +.
          CoderCall::encode(16, 1, 20), CoderCall::encode(4, 1, 32), CoderCall::binary(0, 1, 1)}},
        {"rgb (10, 200, 30)",
         1, 1, 24, {10, 200, 30},
         {// Plane 1 as above.
          CoderCall::encode(1, 1, 2), CoderCall::encode(16, 1, 20), CoderCall::encode(4, 1, 32),
          CoderCall::binary(0, 1, 1),
          // Plane 0 predicted s1 = 200: residual -190, bucket 18 is new to the
          // first-row model (escape, then rank 17 of 19), offset 58 of 64.
          CoderCall::encode(1, 1, 2), CoderCall::binary(1, 1, 1), CoderCall::encode(17, 1, 19),
          CoderCall::encode(58, 1, 64), CoderCall::binary(1, 2, 1),
          // Plane 2 predicted 128 + ((200 - 128) + (10 - 128)) / 2 = 105:
          // residual -75, bucket 16 known, offset 7 of 32.
          CoderCall::encode(1, 1, 2), CoderCall::binary(0, 2, 2), CoderCall::encode(0, 1, 2),
          CoderCall::encode(7, 1, 32), CoderCall::binary(1, 2, 2)}},
        {"grey 128 is the first value",
         1, 1, 8, {128},
         {CoderCall::encode(0, 1, 2)}},
    };
    for (const Case& c : cases) {
        const TestImage image{c.width, c.height, c.bits, c.pixels};
        EXPECT_EQ(compressImage(image), streamOf(c.calls)) << c.name;
    }
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
    return hash;
}

// The inputs whose streams are pinned: a small textured image, the
// astronaut sample and a grey image made from its upper half.
struct PinnedImages {
    TestImage textured{37, 29, 24, {}};
    TestImage astronaut;
    TestImage grey;
};

PinnedImages pinnedImages() {
    PinnedImages images;
    TestImage& textured = images.textured;
    std::mt19937 random(5);
    for (int y = 0; y < textured.height; ++y)
        for (int x = 0; x < textured.width; ++x)
            for (int c = 0; c < 3; ++c)
                textured.pixels.push_back(static_cast<std::uint8_t>(x * 5 + y * 3 + c * 60 + random() % 9));
    EXPECT_TRUE(loadRasterFile(std::string(PLUX_SOURCE_DIR) + "/samples/astronaut.ras", images.astronaut));
    const TestImage& astronaut = images.astronaut;
    images.grey = TestImage{astronaut.width, astronaut.height / 2, 8, {}};
    for (std::size_t i = 1; i < astronaut.pixels.size() / 2; i += 3) images.grey.pixels.push_back(astronaut.pixels[i]);
    return images;
}

struct PinnedCase {
    const char* name;
    const TestImage* image;
    std::size_t size;
    std::uint64_t digest;
};

void expectPinnedStreams(const PinnedCase* cases, std::size_t count, int analyse) {
    for (std::size_t i = 0; i < count; ++i) {
        const PinnedCase& c = cases[i];
        const std::vector<std::uint8_t> stream = compressImage(*c.image, analyse);
        EXPECT_EQ(stream.size(), c.size) << c.name;
        EXPECT_EQ(fnv1a(stream), c.digest) << c.name << std::hex << " 0x" << fnv1a(stream);
    }
}

// Digests of the streams of a few inputs, so that no change alters the
// stream format unnoticed. A deliberate change of the format updates them.
TEST(CodecStream, PinnedStreams) {
    const PinnedImages images = pinnedImages();
    const PinnedCase cases[] = {{"textured", &images.textured, 1884, 0x8ac62acf69407fe1ull},
                                {"astronaut", &images.astronaut, 323808, 0x7a0f3fbaebf5f890ull},
                                {"grey", &images.grey, 59164, 0xdd4dfdb31c161c0dull}};
    expectPinnedStreams(cases, std::size(cases), 0);
}

// The same in analysed mode: the fitted weights, the side information and
// the linear predictions all reach the stream.
TEST(CodecStream, PinnedAnalysedStreams) {
    const PinnedImages images = pinnedImages();
    const PinnedCase cases[] = {{"textured", &images.textured, 2124, 0xe5f2a122fb4d7783ull},
                                {"astronaut", &images.astronaut, 317564, 0x94c25a74774521d5ull},
                                {"grey", &images.grey, 58524, 0x2a9d77c01e064f30ull}};
    expectPinnedStreams(cases, std::size(cases), 1);
}

// A damaged stream decodes to wrong pixels or stops with a fatal error; it
// never reads outside a table (the sanitizer build checks that) or hangs.
TEST(CodecStream, DamagedStreamsStopCleanly) {
    TestImage image{23, 19, 24, {}};
    std::mt19937 random(3);
    for (std::size_t i = 0; i < image.width * image.height * 3u; ++i)
        image.pixels.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? random() : 100 + i % 5));
    const std::vector<std::uint8_t> good = compressImage(image);
    int stopped = 0;
    for (int trial = 0; trial < 200; ++trial) {
        std::vector<std::uint8_t> bad = good;
        const std::size_t at = random() % (bad.size() - 12);
        bad[at] = static_cast<std::uint8_t>(bad[at] ^ (1u + random() % 255));
        if (trial % 4 == 0) std::fill(bad.begin() + static_cast<std::ptrdiff_t>(at), bad.end(), 0xFF);
        try {
            decompressImage(bad, image.width, image.height, image.bits);
        } catch (const FatalError& error) {
            EXPECT_EQ(error.code, kAssertFailed);
            ++stopped;
        }
    }
    EXPECT_GT(stopped, 0);
}

}  // namespace
}  // namespace plux::testing
