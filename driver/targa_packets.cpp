/*
 * Checks, decodes and rebuilds run-length packets of pixels so that the source's own division into
 * packets can be restored. scanTargaPackets decodes the packets once and tries the greedy rules on
 * each, which yields a script: a rule and the packets where it is wrong. TargaPacketDecoder hands
 * out the pixels, and TargaPacketEncoder turns them back into packets from that script. The scan
 * and the encoder must give a rule the same pixels, segment and previous header, since the
 * exceptions hold just where the rule failed under those conditions.
 */
#include "driver/targa_packets.h"

#include <algorithm>
#include <cstring>

#include "driver/byte_sink.h"
#include "driver/image_stream.h"
#include "driver/rule_tally.h"
#include "driver/targa_packet_rules.h"

namespace plux {

namespace {

constexpr std::size_t kLongestPacket = 128;
// Pixels kept for predictions; far more than the lookahead, so the window
// is seldom moved.
constexpr std::size_t kWindowPixels = 16384;
constexpr std::size_t kOutputBytes = 1 << 16;
// The largest packet, a header and 128 raw pixels of 4 bytes, is 513 bytes; it must fit in one
// fill, because packets are taken from the cursor whole.
static_assert(1 + kLongestPacket * 4 <= PacketInput::kLongestNeed);

bool isRun(unsigned header) { return (header & 0x80) != 0; }
// The low seven bits hold the count less one, in both kinds: 0x03 is 4 raw pixels, 0x83 a run of
// 4.
std::size_t packetPixels(unsigned header) { return (header & 0x7F) + 1; }

// The fewest bytes that packets of `pixels` pixels can take: runs of 128.
std::uint64_t shortestPackets(std::uint64_t pixels, int bytesPerPixel) {
    // Rounded up to whole packets: 300 pixels of 3 bytes need 3 packets of 4 bytes, so 12. No
    // pixels give 0.
    return (pixels + kLongestPacket - 1) / kLongestPacket * static_cast<std::uint64_t>(1 + bytesPerPixel);
}

std::size_t packetBytes(unsigned header, int bytesPerPixel) {
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
    // With 3 bytes per pixel, header 0x83 makes a packet of 4 bytes and 0x03 one of 13.
    return 1 + (isRun(header) ? bpp : packetPixels(header) * bpp);
}

void copyPixel(unsigned char* destination, const unsigned char* pixel, std::size_t count, std::size_t bpp) {
    if (bpp == 1) {
        std::memset(destination, *pixel, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) std::memcpy(destination + i * bpp, pixel, bpp);
}

// A packet of the source whose prediction waits for the pixels after it.
struct PendingPacket {
    std::uint64_t start;
    unsigned header;
    // Kept with the packet because the prediction comes later, when the scan has already moved on
    // to other headers.
    int previousHeader;  // -1 for the first packet
};

std::string endsInside(const std::string& name) {
    return "ERROR: Input file " + name + " ends inside its run-length pixel data.\n";
}
std::string runsPast(const std::string& name) {
    return "ERROR: Input file " + name + " has a run-length packet that runs past the end of its image.\n";
}

}  // namespace

// The outputs are set only after the last packet; a refusal leaves them as they were.
std::string scanTargaPackets(SourceReader& source, const TargaPacketGeometry& geometry,
                             const std::string& sourceName, PacketScript& script, std::uint64_t& encodedLength) {
    const std::size_t bpp = static_cast<std::size_t>(geometry.bytesPerPixel);
    const std::uint64_t pixelCount = geometry.pixelCount;
    PacketInput input(source, true);
    RuleTally tally(kTargaRuleCount);
    std::vector<unsigned char> window(kWindowPixels * bpp);
    std::uint64_t windowStart = 0;  // the pixel at window[0]
    std::vector<PendingPacket> pending;
    std::size_t pendingFirst = 0;
    std::uint64_t packetIndex = 0;  // of pending[pendingFirst]
    std::uint64_t decoded = 0;
    int previousHeader = -1;

    auto predictReady = [&] {
        while (pendingFirst < pending.size()) {
            const PendingPacket& next = pending[pendingFirst];
            // A packet waits until 131 pixels from its start are decoded, the most a rule looks
            // at, or until the image is complete. Packets are settled in order, so the first that
            // must wait stops the loop.
            if (decoded - next.start < kTargaLookahead && decoded < pixelCount) break;
            const unsigned char* pixels = window.data() + (next.start - windowStart) * bpp;
            std::uint32_t missed = 0;
            // Bit r stands for rule r. Rules no longer in play are skipped, which saves the
            // prediction for each of them.
            const std::uint32_t inPlay = tally.rulesInPlay();
            for (int r = 0; r < kTargaRuleCount; ++r) {
                if (((inPlay >> r) & 1) == 0) continue;
                const TargaRule& rule = kTargaRules[r];
                const std::uint64_t left = targaSegmentLeft(rule, next.start, geometry.width, pixelCount);
                const std::size_t rawBefore =
                    targaRawBefore(rule, next.previousHeader, next.start, geometry.width, pixelCount);
                if (predictTargaToken(rule, pixels, left, rawBefore, geometry.bytesPerPixel) != next.header)
                    missed |= 1u << r;
            }
            // One call reports the packet for all rules that missed it, with the header the source
            // really has.
            if (missed != 0) tally.miss(packetIndex, next.header, missed);
            ++packetIndex;
            ++pendingFirst;
        }
        // At most the lookahead's packets wait; the done ones go now and then.
        if (pendingFirst >= 4096) {
            pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(pendingFirst));
            pendingFirst = 0;
        }
    };

    while (decoded < pixelCount) {
        const std::uint64_t left = pixelCount - decoded;
        if (!input.fill(1, shortestPackets(left, geometry.bytesPerPixel))) return endsInside(sourceName);
        const unsigned header = *input.cursor();
        const std::size_t count = packetPixels(header);
        // Refused before `left - count` is formed below, which would wrap round.
        if (count > left) return runsPast(sourceName);
        const std::size_t bytes = packetBytes(header, geometry.bytesPerPixel);
        if (!input.fill(bytes, bytes + shortestPackets(left - count, geometry.bytesPerPixel)))
            return endsInside(sourceName);

        // Room for the packet: drop the pixels no prediction needs any more.
        if ((decoded - windowStart + count) * bpp > window.size()) {
            // Keeps the pixels from the first waiting packet on. That is at most 130, since a
            // packet with 131 is settled, so another packet of up to 128 fits after the move.
            const std::uint64_t keep = pendingFirst < pending.size() ? pending[pendingFirst].start : decoded;
            std::memmove(window.data(), window.data() + (keep - windowStart) * bpp, (decoded - keep) * bpp);
            windowStart = keep;
        }
        unsigned char* destination = window.data() + (decoded - windowStart) * bpp;
        const unsigned char* data = input.cursor() + 1;
        if (isRun(header)) copyPixel(destination, data, count, bpp);
        else std::memcpy(destination, data, count * bpp);
        input.advance(bytes);
        pending.push_back({decoded, header, previousHeader});
        previousHeader = static_cast<int>(header);
        decoded += count;
        predictReady();
    }
    // The last packets were settled when `decoded` reached the pixel count, so the tally covers
    // them all.
    script = tally.bestScript();
    encodedLength = input.consumed();
    return "";
}

TargaPacketDecoder::TargaPacketDecoder(SourceReader& source, const TargaPacketGeometry& geometry)
    : input(source, false), geometry(geometry), unpacked(geometry.pixelCount) {}

// Reads a header and makes the whole packet present in the input. A run's pixel is copied to
// `runPixel` and passed over; for a raw packet the cursor stays on its first pixel, from where
// `read` takes the pixels piece by piece. It must be called only when the previous packet is used
// up.
void TargaPacketDecoder::startPacket() {
    input.fill(1, shortestPackets(unpacked, geometry.bytesPerPixel));
    const unsigned header = *input.cursor();
    // The first pass refused packets past the image; one can still appear if
    // the file changed since, and is then cut at the image's end.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(packetPixels(header), unpacked));
    const std::size_t bytes = packetBytes(header, geometry.bytesPerPixel);
    input.fill(bytes, bytes + shortestPackets(unpacked - count, geometry.bytesPerPixel));
    input.advance(1);
    inRun = isRun(header);
    if (inRun) {
        std::memcpy(runPixel, input.cursor(), static_cast<std::size_t>(geometry.bytesPerPixel));
        input.advance(static_cast<std::size_t>(geometry.bytesPerPixel));
    }
    packetLeft = count;
    unpacked -= count;
}

void TargaPacketDecoder::read(unsigned char* pixels, std::size_t pixelCount) {
    const std::size_t bpp = static_cast<std::size_t>(geometry.bytesPerPixel);
    while (pixelCount > 0) {
        if (packetLeft == 0) {
            if (unpacked == 0) {  // asked past the image: nothing to give
                std::memset(pixels, 0, pixelCount * bpp);
                return;
            }
            startPacket();
        }
        // A packet may reach over several calls: after a read of 100 pixels from a packet of 128,
        // `packetLeft` keeps 28 for the next one.
        const std::size_t count = std::min(packetLeft, pixelCount);
        if (inRun) {
            copyPixel(pixels, runPixel, count, bpp);
        } else {
            std::memcpy(pixels, input.cursor(), count * bpp);
            input.advance(count * bpp);
        }
        pixels += count * bpp;
        pixelCount -= count;
        packetLeft -= count;
    }
}

// Sink and script are kept by reference and must outlive the encoder. With a rule number outside
// the table `failed` is set, so kTargaRules is not indexed with it.
TargaPacketEncoder::TargaPacketEncoder(ByteSink& sink, const TargaPacketGeometry& geometry,
                                       const PacketScript& script)
    : sink(sink),
      geometry(geometry),
      script(script),
      window(kWindowPixels * static_cast<std::size_t>(geometry.bytesPerPixel)),
      output(kOutputBytes) {
    failed = script.rule < 0 || script.rule >= kTargaRuleCount;
}

bool TargaPacketEncoder::write(const unsigned char* pixels, std::size_t pixelCount) {
    const std::size_t bpp = static_cast<std::size_t>(geometry.bytesPerPixel);
    // `received` stays within the pixel count, so the subtraction cannot wrap round. After a
    // failure all later calls refuse.
    if (failed || pixelCount > geometry.pixelCount - received) return failed = true, false;
    while (pixelCount > 0) {
        if (received - windowStart == kWindowPixels) {  // full: keep only what is not packed
            std::memmove(window.data(), window.data() + (packed - windowStart) * bpp, (received - packed) * bpp);
            windowStart = packed;
        }
        const std::size_t count = std::min<std::size_t>(pixelCount, kWindowPixels - (received - windowStart));
        std::memcpy(window.data() + (received - windowStart) * bpp, pixels, count * bpp);
        received += count;
        pixels += count * bpp;
        pixelCount -= count;
        // Leaves at most 130 pixels unpacked while more are to come, so a full window has room
        // again once the packed ones are dropped.
        if (!pack(false)) return false;
    }
    return true;
}

// Succeeds only if all pixels came and all exceptions were used; a leftover one means that the
// script does not fit these pixels. Packets still held in `output` reach the sink here, so leaving
// out this call loses the end of the stream.
bool TargaPacketEncoder::finish() {
    if (failed || received != geometry.pixelCount || !pack(true) ||
        nextException != script.exceptions.size())
        return failed = true, false;
    flushOutput();
    return true;
}

bool TargaPacketEncoder::pack(bool allReceived) {
    const bool complete = allReceived || received == geometry.pixelCount;
    // Until the image is complete a packet is cut only with the full lookahead of 131 pixels in
    // hand. That also covers an exception's packet, which has 128 at most.
    while (packed < received && (complete || received - packed >= kTargaLookahead))
        if (!packOne()) return failed = true, false;
    return true;
}

bool TargaPacketEncoder::packOne() {
    const std::size_t bpp = static_cast<std::size_t>(geometry.bytesPerPixel);
    const unsigned char* pixels = window.data() + (packed - windowStart) * bpp;
    unsigned header = 0;
    // Exceptions are matched by packet number and must be in ascending order; one already passed
    // is not used again and makes finish fail.
    const bool excepted = nextException < script.exceptions.size() &&
                          script.exceptions[nextException].packet == packet;
    if (excepted) {
        const std::uint32_t token = script.exceptions[nextException++].token;
        // The token is the header byte itself, so larger values cannot be written.
        if (token > 0xFF) return false;
        header = token;
        const std::size_t count = packetPixels(header);
        if (count > geometry.pixelCount - packed) return false;
        // A run is accepted only if its pixels really are equal, since just the first is written.
        // Raw packets need no such test, as they carry all their pixels.
        if (isRun(header))
            for (std::size_t i = 1; i < count; ++i)
                if (std::memcmp(pixels + i * bpp, pixels, bpp) != 0) return false;
    } else {
        const TargaRule& rule = kTargaRules[script.rule];
        header = predictTargaToken(rule, pixels, targaSegmentLeft(rule, packed, geometry.width, geometry.pixelCount),
                                   targaRawBefore(rule, previousHeader, packed, geometry.width, geometry.pixelCount),
                                   geometry.bytesPerPixel);
    }
    const std::size_t count = packetPixels(header);
    const std::size_t dataBytes = isRun(header) ? bpp : count * bpp;
    // A packet is at most 513 bytes and the buffer 65536, so one flush makes enough room.
    if (outputUsed + 1 + dataBytes > output.size()) flushOutput();
    output[outputUsed] = static_cast<unsigned char>(header);
    std::memcpy(output.data() + outputUsed + 1, pixels, dataBytes);
    outputUsed += 1 + dataBytes;
    packed += count;
    ++packet;
    // Set for exceptions as well, because the scan gave the rules the source's real previous
    // header and not the predicted one.
    previousHeader = static_cast<int>(header);
    return true;
}

void TargaPacketEncoder::flushOutput() {
    if (outputUsed > 0) sink.write(output.data(), outputUsed);
    outputUsed = 0;
}

}  // namespace plux
