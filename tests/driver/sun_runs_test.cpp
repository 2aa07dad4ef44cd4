// Sun raster byte-encoded streams: checked, decoded and written back byte
// for byte; the netpbm layout needs no exceptions, any other is kept too.
#include "driver/sun_runs.h"

#include <gtest/gtest.h>

#include <optional>

#include "driver/image_stream.h"
#include "tests/driver/run_length_files.h"
#include "tests/support/fake_host.h"

namespace plux {
namespace {

using test::Bytes;
using test::operator+;

// A stream as a list of tokens over `bytes`.
Bytes sunStream(const Bytes& bytes, const std::vector<std::uint32_t>& tokens) {
    // Nothing is checked here: the tokens must cover the bytes exactly and each run must lie over
    // equal bytes, or the stream won't decode to them. The bytes 5 5 5 with the token 2 become 80
    // 02 05.
    Bytes out;
    std::size_t at = 0;
    for (const std::uint32_t token : tokens) {
        // A literal and 80 00 each stand for one byte of the image, while a token t above 0 stands
        // for t + 1 bytes, so the index moves by a different amount than the output grows.
        if (token == kSunLiteralToken) out.push_back(bytes[at++]);
        else if (token == 0) out.insert(out.end(), {0x80, 0}), ++at;
        else out.insert(out.end(), {0x80, static_cast<unsigned char>(token), bytes[at]}), at += token + 1;
    }
    return out;
}

// netpbm's writer: three equal bytes, or two of 0x80, make a run of up to 256.
std::vector<std::uint32_t> netpbmTokens(const Bytes& bytes) {
    std::vector<std::uint32_t> tokens;
    for (std::size_t x = 0; x < bytes.size();) {
        // The run is measured afresh at each position. Its cap of 256 keeps the token, which is
        // the run less one, at 255 and so within a byte.
        std::size_t run = 1;
        while (run < 256 && x + run < bytes.size() && bytes[x + run] == bytes[x]) ++run;
        // A pair of 5s costs two bytes as literals and three as a run, so it stays literal. A pair
        // of 0x80 would cost four bytes as two escapes, so the three-byte run is shorter.
        if (run >= 3 || (bytes[x] == 0x80 && run == 2)) tokens.push_back(static_cast<std::uint32_t>(run - 1)), x += run;
        else tokens.push_back(bytes[x] == 0x80 ? 0 : kSunLiteralToken), ++x;
    }
    return tokens;
}

// Other layouts: every byte alone, and every run split in two.
std::vector<std::uint32_t> bytesAlone(const Bytes& bytes) {
    std::vector<std::uint32_t> tokens;
    for (const unsigned char b : bytes) tokens.push_back(b == 0x80 ? 0 : kSunLiteralToken);
    return tokens;
}
// Takes the greedy tokens and halves the longer runs. Token 5 stands for 6 bytes and becomes 2 and
// 2, which is 3 bytes twice.
std::vector<std::uint32_t> runsSplit(const Bytes& bytes) {
    std::vector<std::uint32_t> tokens;
    for (const std::uint32_t t : netpbmTokens(bytes)) {
        // Token 3 is the smallest that can be cut. Token 2 would give 1 and 0, and a 0 is written
        // as 80 00, which is right for the byte 0x80 alone.
        if (t != kSunLiteralToken && t >= 3) {
            tokens.push_back(t / 2);                // t / 2 + 1 bytes
            tokens.push_back(t - t / 2 - 1);        // the rest, at least 2 bytes
        } else {
            tokens.push_back(t);
        }
    }
    return tokens;
}

// What one pass of scanSunRuns leaves behind, with the unread rest of the source in the last
// member to show where the pass stopped.
struct Scan {
    std::string refusal;
    PacketScript script;
    std::uint64_t encodedLength = 0;
    Bytes after;
};

Scan scan(const Bytes& file, std::uint64_t decodedLength) {
    FakeHost host;
    host.files["src"] = file;
    SourceReader source(host.openRead("src"), "src");
    Scan result;
    result.refusal = scanSunRuns(source, decodedLength, "src", result.script, result.encodedLength);
    // The rest can't be longer than the file, so the buffer starts at that size and is then cut to
    // the count that was read.
    result.after.resize(file.size());
    result.after.resize(source.readUpTo(result.after.data(), result.after.size()));
    return result;
}

// Gives nothing when a write or the finish is refused. The optional length lets a test announce
// more bytes than it hands over; left out, the two agree.
std::optional<Bytes> encode(const Bytes& bytes, const PacketScript& script, std::size_t chunk,
                            std::optional<std::uint64_t> decodedLength = std::nullopt) {
    test::MemorySink sink;
    SunRunEncoder encoder(sink, decodedLength.value_or(bytes.size()), script);
    bool ok = true;
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        ok = ok && encoder.write(bytes.data() + at, std::min(chunk, bytes.size() - at));
    // After a refused write, finish is not called.
    if (!ok || !encoder.finish()) return std::nullopt;
    return sink.bytes;
}

// Raster bytes with runs, with many 0x80 among them.
Bytes rasterBytes(std::size_t count, unsigned seed) {
    Bytes bytes = test::pixelsWithRuns(count, 1, seed, 4);
    // Equal bytes stay equal, so the runs survive, and neighbours that both divide by 3 merge into
    // longer runs of 0x80.
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(b % 3 == 0 ? 0x80 : b);
    return bytes;
}

TEST(SunRuns, EveryLayoutRoundTripsAndNetpbmsNeedsNoExceptions) {
    const Bytes trailer = {'E', 'N', 'D'};
    unsigned seed = 3;
    // 257 is one byte more than a single run can cover.
    for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{257}, std::size_t{5000}, std::size_t{40000}}) {
        const Bytes bytes = rasterBytes(length, seed++);
        const struct { const char* name; std::vector<std::uint32_t> tokens; bool greedy; } layouts[] = {
            {"netpbm", netpbmTokens(bytes), true},
            {"bytes alone", bytesAlone(bytes), false},
            {"runs split", runsSplit(bytes), false},
        };
        for (const auto& layout : layouts) {
            const std::string what = std::string(layout.name) + ", " + std::to_string(length) + " bytes";
            const Bytes stream = sunStream(bytes, layout.tokens);
            const Scan s = scan(stream + trailer, bytes.size());
            ASSERT_EQ(s.refusal, "") << what;
            EXPECT_EQ(s.encodedLength, stream.size()) << what;
            EXPECT_EQ(s.after, trailer) << what;
            // The other layouts are not required to have exceptions: with a single byte all three
            // layouts are the same stream.
            if (layout.greedy) {
                EXPECT_EQ(s.script.exceptions.size(), 0u) << what;
            }

            // The scan has used up its own reader, so decoding opens the stream again from its
            // start.
            FakeHost host;
            host.files["src"] = stream + trailer;
            SourceReader source(host.openRead("src"), "src");
            SunRunDecoder decoder(source, bytes.size());
            Bytes decoded(bytes.size());
            // Reads of 61 bytes are shorter than the longest run, so a run may have to carry over
            // from one read to the next.
            for (std::size_t at = 0; at < decoded.size(); at += 61)
                decoder.read(decoded.data() + at, std::min<std::size_t>(61, decoded.size() - at));
            EXPECT_EQ(decoded, bytes) << what;
            // The encoder sees only the decoded bytes and the script, in writes of 5 to 9 bytes as
            // the seed rises.
            EXPECT_EQ(encode(bytes, s.script, 1 + seed % 300), stream) << what;
        }
    }
}

TEST(SunRuns, MalformedStreamsAreRefusedWithTheirMessage) {
    const std::string past = "ERROR: Input file src has a run-length packet that runs past the end of its image.\n";
    const std::string cut = "ERROR: Input file src ends inside its run-length pixel data.\n";
    // Each stream is scanned for 4 bytes. In the second, token 4 means 5 bytes, one too many. In
    // the last, a run of 2 after two literals would fit exactly, so the missing value byte is the
    // only fault.
    const struct { const char* what; Bytes file; std::string refusal; } cases[] = {
        {"run past the end", Bytes{1, 0x80, 4, 9}, past},
        {"run past by one", Bytes{0x80, 4, 9}, past},
        {"ends before a byte", Bytes{1, 2}, cut},
        {"ends after an escape", Bytes{1, 2, 3, 0x80}, cut},
        {"ends after a count", Bytes{1, 2, 0x80, 1}, cut},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.file, 4).refusal, c.refusal) << c.what;
}

TEST(SunRuns, ScriptsThatDoNotFitTheBytesAreRefusedByTheEncoder) {
    const Bytes bytes = {0x80, 5, 5, 5, 6};
    // The announced length is that of the full five bytes even when fewer are given. Refusal by a
    // write and refusal by the finish look the same here.
    auto refused = [&](const char* what, int rule, std::vector<PacketException> exceptions, const Bytes& given) {
        const PacketScript script{rule, std::move(exceptions)};
        EXPECT_EQ(encode(given, script, 2, bytes.size()), std::nullopt) << what;
    };
    refused("unknown rule", kSunRuleCount, {}, bytes);
    refused("0x80 as a literal", 0, {{0, kSunLiteralToken}}, bytes);
    refused("80 00 for another byte", 0, {{1, 0}}, bytes);
    // Token 3 asks for four equal bytes, but 5 5 5 is followed by 6.
    refused("run over differing bytes", 0, {{1, 3}}, bytes);
    refused("run past the end", 0, {{2, 9}}, bytes);
    refused("token above 256", 0, {{0, 257}}, bytes);
    // Five bytes can't make more than five tokens, so index 9 is left over at the end.
    refused("index never reached", 0, {{9, kSunLiteralToken}}, bytes);
    refused("bytes short", 0, {}, Bytes(bytes.begin(), bytes.end() - 1));
}

}  // namespace
}  // namespace plux
