// ImageComp's sample interface: band bookkeeping in both directions and the
// progress it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/arith.h"
#include "fileio/volume_file.h"
#include "image/codec_harness.h"
#include "image/image_comp.h"
#include "support/fake_host.h"

namespace plux::testing {
namespace {

// The defaulted comparison lets a test check a whole sequence of calls with one EXPECT_EQ, so
// order, text and counts must all match.
struct ProgressCall {
    std::string label, name;
    int done, total;
    bool operator==(const ProgressCall&) const = default;
};

class RecordingProgress : public ProgressReporter {
public:
    void showProgress(const char* label, const std::string& name, int done, int total) override {
        // The label is copied into a std::string here, so calls compare by text and not by
        // pointer.
        calls.push_back({label, name, done, total});
    }
    std::vector<ProgressCall> calls;
};

TEST(ImageCompBands, TwoBandsEachWay) {
    struct Case {
        int width, height, bits;
        std::vector<std::pair<int, int>> bands;
    };
    // Each depth is tried at its row limit and one row past it: at 24 bits 1000 rows stay one band
    // and row 1001 opens a second, at 8 bits the limit is 180.
    const Case cases[] = {{2, 1001, 24, {{0, 1000}, {1000, 1}}},
                          {3, 181, 8, {{0, 180}, {180, 1}}},
                          {2, 1000, 24, {{0, 1000}}},
                          {2, 180, 8, {{0, 180}}}};
    for (const Case& c : cases) {
        TestImage image{c.width, c.height, c.bits, {}};
        image.pixels.assign(image.sampleCount(), 77);

        FakeHost host;
        VolumeFile file(host);
        ASSERT_EQ(file.openWrite("bands.plx"), 0);
        ArithCoder coder;
        coder.initEncoder(&file);
        ImageComp encoder(c.width, c.height, c.bits, 0);
        encoder.start(&coder, 1);
        std::vector<std::pair<int, int>> encoded;
        // lastBand() keeps returning the same band until another is coded, so polling it after
        // each sample must drop repeats. A rowCount of 0 means no band yet, and the empty() test
        // guards back().
        const auto recordBand = [&](const ImageComp& codec, std::vector<std::pair<int, int>>& bands) {
            const BandRange band = codec.lastBand();
            if (band.rowCount > 0 && (bands.empty() || bands.back() != std::pair{band.firstRow, band.rowCount}))
                bands.push_back({band.firstRow, band.rowCount});
        };
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            encoder.put(image.pixels[i]);
            recordBand(encoder, encoded);
        }
        encoder.finish();  // codes the last, shorter band
        recordBand(encoder, encoded);
        EXPECT_EQ(encoded, c.bands) << c.height;
        // The order matters: the encoder's last band goes through the coder, which must finish
        // before the file is flushed, closed and reopened.
        coder.finish();
        file.flush();
        file.close();

        // Uses the same host, so the name resolves to the file just written.
        VolumeFile input(host);
        ASSERT_EQ(input.openRead("bands.plx"), 0);
        ArithCoder decoderCoder;
        decoderCoder.initDecoder(&input);
        ImageComp decoder(c.width, c.height, c.bits, 0);
        decoder.start(&decoderCoder, 0);
        std::vector<std::pair<int, int>> decoded;
        for (std::size_t i = 0; i < image.pixels.size(); ++i) {
            int value = 0;
            decoder.get(value);
            ASSERT_EQ(value, 77);
            recordBand(decoder, decoded);
        }
        // Checked before finish(), so the gets alone must have consumed every decoded row.
        EXPECT_EQ(decoder.pendingBandRows(), 0);
        decoder.finish();
        // Nothing is recorded after finish() here, unlike when encoding: the last band must
        // already show by the final get.
        EXPECT_EQ(decoded, c.bands) << c.height;
    }
}

// Three planes of three rows give the total of 9. Each call carries the row's zero-based index
// over all planes, so 0, 3 and 6 are missing.
TEST(ImageCompProgress, OneCallPerRowAfterTheFirstOfEachPlane) {
    TestImage image{2, 3, 24, std::vector<std::uint8_t>(18, 9)};
    FakeHost host;
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("p.plx"), 0);
    ArithCoder coder;
    coder.initEncoder(&file);
    ImageComp codec(2, 3, 24, 0);
    RecordingProgress progress;
    codec.setDisplayName("pic.ras");
    codec.setProgressReporter(&progress);
    codec.start(&coder, 1);
    for (std::uint8_t v : image.pixels) codec.put(v);
    codec.finish();
    // Planes 1, 0, 2; the first row of each only counts.
    const std::vector<ProgressCall> expected = {
        {"Compressing", "pic.ras", 1, 9}, {"Compressing", "pic.ras", 2, 9}, {"Compressing", "pic.ras", 4, 9},
        {"Compressing", "pic.ras", 5, 9}, {"Compressing", "pic.ras", 7, 9}, {"Compressing", "pic.ras", 8, 9}};
    EXPECT_EQ(progress.calls, expected);
    // The last call said 8, since a row is counted only after its report.
    EXPECT_EQ(codec.progress().done(), 9);
}

// With one row per plane, each row is a first row: three are counted, none reported.
TEST(ImageCompProgress, OneRowImageNeverReportsButCountsEveryPlane) {
    FakeHost host;
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("p.plx"), 0);
    ArithCoder coder;
    coder.initEncoder(&file);
    ImageComp codec(5, 1, 24, 0);
    RecordingProgress progress;
    codec.setProgressReporter(&progress);
    codec.start(&coder, 1);
    // 5 x 1 pixels x 3 samples make 15 puts, with values from 0 to 238.
    for (int i = 0; i < 15; ++i) codec.put(i * 17);
    codec.finish();
    EXPECT_TRUE(progress.calls.empty());
    EXPECT_EQ(codec.progress().done(), 3);
}

}  // namespace
}  // namespace plux::testing
