#include "driver/targa_packet_rules.h"

#include <algorithm>

namespace plux {

namespace {

constexpr std::size_t kLongestPacket = 128;

// Byte by byte rather than with memcmp, which a fuzz build leaves as a call
// that the fuzzer intercepts and records: once per pixel, that was 3% of
// the compress fuzz target's time and told it nothing.
template <int Bytes>
bool samePixel(const unsigned char* a, const unsigned char* b) {
    for (int i = 0; i < Bytes; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// Equal pixels from the first, `cap` at most.
template <int Bytes>
std::size_t runLength(const unsigned char* pixels, std::size_t cap) {
    std::size_t length = 1;
    while (length < cap && samePixel<Bytes>(pixels + length * Bytes, pixels)) ++length;
    return length;
}

template <int Bytes>
unsigned predict(const TargaRule& rule, const unsigned char* pixels, std::size_t segmentLeft, std::size_t rawBefore) {
    const std::size_t minimum = static_cast<std::size_t>(rule.shortestRun);
    if (rule.lastPixel != LastPixel::Joins && segmentLeft == 1)
        return rule.lastPixel == LastPixel::AloneRun ? 0x80u : 0x00u;
    const std::size_t longest = rule.runShortenedByRaw ? kLongestPacket - rawBefore : kLongestPacket;
    const std::size_t run = runLength<Bytes>(pixels, std::min(longest, segmentLeft));
    if (run >= minimum) return 0x80u | static_cast<unsigned>(run - 1);
    // A raw packet: it takes pixels until a run would start, it is full, or
    // the segment (less a lone last pixel) ends.
    const std::size_t rawEnd = rule.lastPixel == LastPixel::Joins ? segmentLeft : segmentLeft - 1;
    const std::size_t limit = std::min(kLongestPacket, rawEnd);
    if (minimum == 2 && !rule.runShortenedByRaw) {
        // The same in one tight loop: a run starts at the first pixel equal to
        // the next one in the segment; a raw packet of 127 under rawTakes128th
        // and a segment's last pixel take the next pixel untested.
        const std::size_t tested = std::min(limit, segmentLeft - 1);
        const std::size_t testedEnd = rule.rawTakes128th ? std::min(tested, kLongestPacket - 1) : tested;
        std::size_t taken = 1;
        while (taken < testedEnd && !samePixel<Bytes>(pixels + taken * Bytes, pixels + (taken + 1) * Bytes)) ++taken;
        return static_cast<unsigned>((taken == testedEnd ? std::max(taken, limit) : taken) - 1);
    }
    if (minimum == 3 && !rule.rawTakes128th) {
        // The same with each pair of neighbours compared once: a run of three
        // starts at `taken` when it equals the next pixel and that one the
        // one after. A run can start only where three pixels are left in the
        // segment (and, after raw pixels, in the packet the run would share
        // with them).
        std::size_t lastStart = segmentLeft >= 3 ? segmentLeft - 3 : 0;
        if (rule.runShortenedByRaw) lastStart = std::min(lastStart, kLongestPacket - 3);
        const std::size_t end = std::min(limit - 1, lastStart);
        std::size_t taken = 1;
        if (end >= 1) {
            bool equalsNext = samePixel<Bytes>(pixels + Bytes, pixels + 2 * Bytes);
            for (; taken <= end; ++taken) {
                const bool nextEqualsItsNext = samePixel<Bytes>(pixels + (taken + 1) * Bytes, pixels + (taken + 2) * Bytes);
                if (equalsNext && nextEqualsItsNext) return static_cast<unsigned>(taken - 1);
                equalsNext = nextEqualsItsNext;
            }
        }
        return static_cast<unsigned>(limit - 1);
    }
    std::size_t taken = 1;
    while (taken < limit) {
        if (!(rule.rawTakes128th && taken == kLongestPacket - 1)) {
            std::size_t cap = std::min(minimum, segmentLeft - taken);
            if (rule.runShortenedByRaw) cap = std::min(cap, kLongestPacket - taken);
            if (cap >= minimum && runLength<Bytes>(pixels + taken * Bytes, cap) >= minimum) break;
        }
        ++taken;
    }
    return static_cast<unsigned>(taken - 1);
}

}  // namespace

std::uint64_t targaSegmentLeft(const TargaRule& rule, std::uint64_t position, std::uint32_t width,
                               std::uint64_t pixelCount) {
    std::uint64_t segment = pixelCount;
    if (width > 0 && rule.segment != PacketSegment::Image)
        segment = rule.segment == PacketSegment::Row ? width : std::uint64_t{64} * width;
    const std::uint64_t end = std::min(pixelCount, (position / segment + 1) * segment);
    return end - position;
}

std::size_t targaRawBefore(const TargaRule& rule, int previousHeader, std::uint64_t position, std::uint32_t width,
                           std::uint64_t pixelCount) {
    if (previousHeader < 0 || (previousHeader & 0x80) != 0 || previousHeader == 0x7F) return 0;
    // A packet that starts a segment starts afresh.
    if (position > 0 && targaSegmentLeft(rule, position - 1, width, pixelCount) == 1) return 0;
    return static_cast<std::size_t>(previousHeader) + 1;
}

unsigned predictTargaToken(const TargaRule& rule, const unsigned char* pixels, std::uint64_t segmentLeft,
                           std::size_t rawBefore, int bytesPerPixel) {
    // Nothing past the lookahead matters, which keeps the sizes in range.
    const std::size_t left = static_cast<std::size_t>(std::min<std::uint64_t>(segmentLeft, kTargaLookahead));
    switch (bytesPerPixel) {
        case 1: return predict<1>(rule, pixels, left, rawBefore);
        case 2: return predict<2>(rule, pixels, left, rawBefore);
        case 3: return predict<3>(rule, pixels, left, rawBefore);
        default: return predict<4>(rule, pixels, left, rawBefore);
    }
}

}  // namespace plux
