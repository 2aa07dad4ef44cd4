// Targa run-length packets: every layout, greedy or not, is checked by the
// first pass, decoded by the second and written back byte for byte from the
// pixels; the layouts of the writers' rules need no exceptions.
#include "driver/targa_packets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <iterator>

#include "driver/image_stream.h"
#include "driver/targa_packet_rules.h"
#include "tests/driver/run_length_files.h"
#include "tests/support/fake_host.h"

namespace plux {
namespace {

using test::Bytes;
using test::Packet;
using test::operator+;

// Placed after the last packet to show that scanning stops exactly at the end of the pixels and
// leaves what follows unread.
const Bytes kTrailer = {'T', 'R', 'A', 'I', 'L'};

struct Scan {
    std::string refusal;
    PacketScript script;
    std::uint64_t encodedLength = 0;
    Bytes after;  // what the source still held after the scan
};

// Runs the first pass over a file held in memory, then drains the reader, so that a test can see
// both the script and the place where the scan stopped.
Scan scan(const Bytes& file, const TargaPacketGeometry& geometry) {
    FakeHost host;
    host.files["src"] = file;
    SourceReader source(host.openRead("src"), "src");
    Scan result;
    result.refusal = scanTargaPackets(source, geometry, "src", result.script, result.encodedLength);
    result.after.resize(file.size());
    result.after.resize(source.readUpTo(result.after.data(), result.after.size()));
    return result;
}

// The chunk counts pixels, not bytes. The reads return nothing that is checked here, so the tests
// call this only after a scan has accepted the same stream.
Bytes decode(const Bytes& file, const TargaPacketGeometry& geometry, std::size_t chunk) {
    FakeHost host;
    host.files["src"] = file;
    SourceReader source(host.openRead("src"), "src");
    TargaPacketDecoder decoder(source, geometry);
    const std::size_t bpp = static_cast<std::size_t>(geometry.bytesPerPixel);
    Bytes pixels(geometry.pixelCount * bpp);
    // The last read is cut to the pixels that remain, so the buffer is filled exactly.
    for (std::size_t at = 0; at < geometry.pixelCount; at += chunk)
        decoder.read(pixels.data() + at * bpp, std::min<std::size_t>(chunk, geometry.pixelCount - at));
    return pixels;
}

// Feeds the pixels as 7, then a row, then chunks of `chunk`. Empty when the
// encoder refused.
std::optional<Bytes> encode(const Bytes& pixels, const TargaPacketGeometry& geometry, const PacketScript& script,
                            std::size_t chunk) {
    test::MemorySink sink;
    TargaPacketEncoder encoder(sink, geometry, script);
    const std::size_t bpp = static_cast<std::size_t>(geometry.bytesPerPixel);
    const std::size_t n = pixels.size() / bpp;
    std::size_t at = 0;
    bool ok = true;
    // The 7 puts the next writes out of step with the rows for most widths, so row ends fall
    // inside a write. When the pixels run out early the second step hands over zero pixels, as it
    // does with 7 pixels in all.
    for (std::size_t step : {std::size_t{7}, std::size_t{geometry.width}}) {
        const std::size_t take = std::min(step, n - at);
        // A refusal sticks: later writes are skipped, while the position still moves on so that
        // the loops end.
        ok = ok && encoder.write(pixels.data() + at * bpp, take);
        at += take;
    }
    for (; at < n; at += chunk) ok = ok && encoder.write(pixels.data() + at * bpp, std::min(chunk, n - at));
    ok = ok && encoder.finish();
    if (!ok) return std::nullopt;
    return sink.bytes;
}

// Packets that no greedy rule makes.
std::vector<Packet> rawPacketsOfOne(std::size_t n) { return std::vector<Packet>(n, {false, 1}); }
// A run of 5 becomes runs of 2 and 3. Runs of 2 or 3 pixels are not cut but turned into raw
// packets, which is how equal pixels come to lie inside raw ones.
std::vector<Packet> splitRunsAndEqualRaws(const Bytes& pixels, int bpp, std::size_t width) {
    // Every run of the netpbm rule cut in halves, and its raw packets joined
    // with the following pair where they fit (a raw packet holding equal pixels).
    std::vector<Packet> out;
    // The empty style is the one listed as netpbm in the round trip test.
    for (const Packet& p : test::writerPackets(pixels, bpp, width, {})) {
        if (p.run && p.count >= 4) {
            out.push_back({true, p.count / 2});
            out.push_back({true, p.count - p.count / 2});
        } else if (!out.empty() && !out.back().run && out.back().count + p.count <= 128) {
            // Joining stops at 128 pixels, the most a packet can hold, because its header keeps
            // the count less one in seven bits.
            out.back().count += p.count;
        } else {
            out.push_back({false, p.count});
        }
    }
    return out;
}
// A valid but arbitrary layout, the same on each call with the same seed and pixels, so a failing
// case can be repeated.
std::vector<Packet> randomPackets(const Bytes& pixels, int bpp, unsigned seed) {
    std::mt19937 random(seed);
    const std::size_t n = pixels.size() / static_cast<std::size_t>(bpp);
    std::vector<Packet> out;
    for (std::size_t x = 0; x < n;) {
        std::size_t run = 1;
        while (run < 128 && x + run < n &&
               std::memcmp(&pixels[(x + run) * bpp], &pixels[x * bpp], static_cast<std::size_t>(bpp)) == 0)
            ++run;
        // The raw length is drawn even when a run is then chosen. It ranges from 1 to 128 and
        // stays within the pixels that remain.
        const std::size_t count = 1 + random() % std::min<std::size_t>(n - x, 128);
        // A run is drawn no longer than the equal pixels found at this place, so it always decodes
        // correctly. It may be as short as one pixel.
        if (random() % 2 == 0) out.push_back({true, 1 + random() % run});
        else out.push_back({false, count});
        // Each packet holds at least one pixel, so the loop ends, and none reaches past the end,
        // so x stops exactly at n.
        x += out.back().count;
    }
    return out;
}

TEST(TargaPackets, EveryLayoutRoundTripsAndTheWritersRulesNeedNoExceptions) {
    // The shapes sit around the limits: 130 is just over the 128 pixels of a packet, rows of 1 or
    // 3 pixels let a packet span many rows, and 70 rows are enough to cross a strip of 64.
    const struct { std::uint32_t width; std::uint32_t height; } shapes[] = {{1, 9}, {7, 5}, {130, 3}, {300, 4}, {3, 150}, {300, 70}};
    const struct { const char* name; test::WriterStyle style; } writers[] = {
        {"netpbm", {}},
        {"pillow", {2, 1, false, true, 0}},
        {"imagemagick", {3, 1, true, false, 0}},
        {"across rows", {2, 0, false, false, 0}},
        {"strips of 64 rows", {2, 64, false, false, 1}},
        {"rows, lone last pixel a run", {2, 1, false, false, 2}},
    };
    unsigned seed = 1;
    for (int bpp = 1; bpp <= 4; ++bpp) {
        for (const auto& shape : shapes) {
            const TargaPacketGeometry geometry{bpp, shape.width, std::uint64_t{shape.width} * shape.height};
            const Bytes pixels = test::pixelsWithRuns(geometry.pixelCount, bpp, seed++);
            // The writers' layouts must be added first, because the check for exceptions below
            // goes by position in this list.
            std::vector<std::pair<std::string, std::vector<Packet>>> layouts;
            for (const auto& w : writers) layouts.emplace_back(w.name, test::writerPackets(pixels, bpp, shape.width, w.style));
            layouts.emplace_back("raw packets of one", rawPacketsOfOne(geometry.pixelCount));
            layouts.emplace_back("split runs, equal pixels in raws", splitRunsAndEqualRaws(pixels, bpp, shape.width));
            // The seed rises twice for each shape, so the pixels, the random packets and the chunk
            // sizes differ from shape to shape.
            layouts.emplace_back("random", randomPackets(pixels, bpp, seed++));
            for (std::size_t l = 0; l < layouts.size(); ++l) {
                const auto& [name, packets] = layouts[l];
                const std::string what = name + ", " + std::to_string(bpp) + " bytes, " +
                                         std::to_string(shape.width) + " x " + std::to_string(shape.height);
                const Bytes stream = test::targaPackets(pixels, bpp, packets);
                const Scan s = scan(stream + kTrailer, geometry);
                ASSERT_EQ(s.refusal, "") << what;
                EXPECT_EQ(s.encodedLength, stream.size()) << what;
                EXPECT_EQ(s.after, kTrailer) << what;
                // Only the writers' layouts must be explained by a rule alone. The others just
                // have to come back intact.
                if (l < std::size(writers)) {
                    EXPECT_EQ(s.script.exceptions.size(), 0u) << what;
                }

                // The script goes through its stored form, and the encoder below is given the
                // parsed copy, so anything lost in storing would show up as a different stream.
                Bytes stored;
                appendPacketScript(stored, s.script);
                PacketScript script;
                const unsigned char* cursor = stored.data();
                ASSERT_TRUE(parsePacketScript(cursor, stored.data() + stored.size(), kTargaRuleCount, 255, script));
                // The parser must use up exactly the bytes that were appended, since it moves the
                // cursor for whatever follows.
                EXPECT_EQ(cursor, stored.data() + stored.size());

                // Reads are of 1 to 97 pixels, so packets are often split between two reads. The
                // trailer is left in place to show that the decoder doesn't need the source to end
                // with its packets.
                EXPECT_EQ(decode(stream + kTrailer, geometry, 1 + seed % 97), pixels) << what;
                EXPECT_EQ(encode(pixels, geometry, script, 1 + seed % 300), stream) << what;
            }
        }
    }
}

TEST(TargaPackets, RealWritersFilesNeedNoExceptions) {
    // 160 x 2 grey files: a run cut short after raw pixels (ImageMagick), a
    // raw packet of 127 taking the first of a pair (Pillow), and the plain
    // rule (netpbm).
    const struct { const char* file; int rule; } cases[] = {
        {"rle-netpbm-160x2.tga", 0}, {"rle-pillow-160x2.tga", 1}, {"rle-imagemagick-160x2.tga", 2}};
    for (const auto& c : cases) {
        std::ifstream in(std::string(PLUX_SOURCE_DIR) + "/tests/data/" + c.file, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(file.size(), 18u + file[0]) << c.file;
        // The first byte of a Targa file is the length of its id, which lies between the 18-byte
        // header and the packets. These grey images have no colour map to skip.
        const Bytes packets(file.begin() + 18 + file[0], file.end());
        const TargaPacketGeometry geometry{1, 160, 320};
        const Scan s = scan(packets, geometry);
        ASSERT_EQ(s.refusal, "") << c.file;
        // The number of the rule matters as well as the lack of exceptions: each file must be
        // recognised as its own writer's.
        EXPECT_EQ(s.script.rule, c.rule) << c.file;
        EXPECT_EQ(s.script.exceptions.size(), 0u) << c.file;
        // Whatever the file holds after its packets is cut off, because the encoder writes packets
        // alone.
        const Bytes stream(packets.begin(), packets.begin() + static_cast<std::ptrdiff_t>(s.encodedLength));
        EXPECT_EQ(encode(decode(packets, geometry, 33), geometry, s.script, 50), stream) << c.file;
    }
}

TEST(TargaPackets, MalformedPacketsAreRefusedWithTheirMessage) {
    const std::string past = "ERROR: Input file src has a run-length packet that runs past the end of its image.\n";
    const std::string cut = "ERROR: Input file src ends inside its run-length pixel data.\n";
    const TargaPacketGeometry geometry{3, 4, 8};
    // The image has 8 pixels of 3 bytes. The header 0x86 is a run of 7, so the run of 2 that
    // follows reaches 9, and 0x01 does the same with raw pixels. By itself 0x86 leaves one pixel
    // wanting, and 0x07 needs 24 bytes where 23 are given.
    const struct { const char* what; Bytes file; std::string refusal; } cases[] = {
        {"run past the image", Bytes{0x86, 1, 2, 3, 0x81, 1, 2, 3}, past},
        {"raw past the image", Bytes{0x86, 1, 2, 3} + Bytes{0x01} + Bytes(6), past},
        {"no packets", Bytes(), cut},
        {"ends before a header", Bytes{0x86, 1, 2, 3}, cut},
        {"ends inside a run's pixel", Bytes{0x87, 1, 2}, cut},
        {"ends inside raw pixels", Bytes{0x07} + Bytes(23), cut},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.file, geometry).refusal, c.refusal) << c.what;

    // A header of 65535 x 65535 pixels over a few packets: refused as cut,
    // with memory of a window, whatever the header says.
    const TargaPacketGeometry huge{4, 65535, std::uint64_t{65535} * 65535};
    // The two packets hold 128 and 1 pixels, far short of the image, so the source ends where a
    // third header is due.
    EXPECT_EQ(scan(Bytes{0xFF, 1, 2, 3, 4, 0x00, 5, 6, 7, 8}, huge).refusal, cut);
}

TEST(TargaPackets, ScriptsThatDoNotFitThePixelsAreRefusedByTheEncoder) {
    const TargaPacketGeometry geometry{2, 4, 8};
    // Three equal pixels and then five that differ from their neighbours, so a run from the start
    // can be at most 3 long.
    const Bytes pixels = Bytes{1, 1, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    auto refused = [&](const char* what, int rule, std::vector<PacketException> exceptions, const Bytes& given) {
        const PacketScript script{rule, std::move(exceptions)};
        EXPECT_EQ(encode(given, geometry, script, 3), std::nullopt) << what;
    };
    refused("unknown rule", kTargaRuleCount, {}, pixels);
    // 0x83 asks for a run of 4, and the fourth pixel is another one.
    refused("run over differing pixels", 0, {{0, 0x83}}, pixels);
    refused("raw packet past the image", 0, {{1, 0x7F}}, pixels);
    // The first exception, a run of 3, fits the pixels, so the refusal can come only from the run
    // of 128 after it.
    refused("run past the image", 0, {{0, 0x82}, {1, 0xFF}}, pixels);
    // Eight pixels make at most eight packets, so this exception is still waiting when the pixels
    // end.
    refused("index never reached", 0, {{40, 0x00}}, pixels);
    refused("indexes not ascending", 0, {{2, 0x00}, {1, 0x00}}, pixels);
    // Cut to a byte this token would be 0x00, a valid raw packet of one pixel, so it has to be
    // refused and not shortened.
    refused("token above a byte", 0, {{0, 0x100}}, pixels);
    // Seven pixels arrive for an image of eight, so each write may succeed and the finish must
    // still notice.
    refused("pixels short", 0, {}, Bytes(pixels.begin(), pixels.end() - 2));
    // The reverse case: a ninth pixel is offered for an image of eight.
    refused("pixels over", 0, {}, pixels + Bytes{7, 7});
}

}  // namespace
}  // namespace plux
