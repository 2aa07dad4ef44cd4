// The greedy rules by which Targa writers cut pixels into run-length packets,
// each numbered as it is stored in files (never renumber). A rule predicts
// the header byte of the packet that starts at a pixel from that pixel and
// the next ones alone; docs/FORMAT.md gives each precisely.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plux {

// Where a rule's packets must stop.
enum class PacketSegment { Row, Strip64, Image };
// What a rule does with the last pixel of a segment when it does not end a run.
enum class LastPixel { Joins, AloneRaw, AloneRun };

struct TargaRule {
    int shortestRun;        // fewest equal pixels that make a run packet
    PacketSegment segment;
    bool rawTakes128th;     // a raw packet of 127 pixels takes the next one whatever it is
    bool runShortenedByRaw; // a run right after a raw packet holds at most 128 minus its pixels
    LastPixel lastPixel;
};

constexpr TargaRule kTargaRules[] = {
    {2, PacketSegment::Row, false, false, LastPixel::Joins},       // 0: netpbm
    {2, PacketSegment::Row, true, false, LastPixel::Joins},        // 1: Pillow
    {3, PacketSegment::Row, false, true, LastPixel::Joins},        // 2: ImageMagick
    {2, PacketSegment::Image, false, false, LastPixel::Joins},     // 3: across rows
    {2, PacketSegment::Strip64, false, false, LastPixel::AloneRaw},  // 4: strips of 64 rows
    {2, PacketSegment::Row, false, false, LastPixel::AloneRun},    // 5: rows, lone last pixel a run
};
constexpr int kTargaRuleCount = sizeof kTargaRules / sizeof kTargaRules[0];

// Pixels past a packet's first that a prediction may look at, at most.
constexpr std::size_t kTargaLookahead = 131;

// Pixels from `position` to the end of the rule's segment there (at least 1
// while position < pixelCount).
std::uint64_t targaSegmentLeft(const TargaRule& rule, std::uint64_t position, std::uint32_t width,
                               std::uint64_t pixelCount);

// What a packet at `position` knows of the packet before it (header
// `previousHeader`, or -1 for none): the pixels of a raw packet of fewer
// than 128 in the same segment, which a rule that shortens runs after raw
// pixels counts; 0 otherwise.
std::size_t targaRawBefore(const TargaRule& rule, int previousHeader, std::uint64_t position, std::uint32_t width,
                           std::uint64_t pixelCount);

// The header byte that `rule` gives the packet starting at `pixels`, with
// `segmentLeft` pixels to its segment's end (at least 1) and `rawBefore`
// from targaRawBefore; `pixels` holds at least min(segmentLeft,
// kTargaLookahead) pixels of `bytesPerPixel` bytes.
unsigned predictTargaToken(const TargaRule& rule, const unsigned char* pixels, std::uint64_t segmentLeft,
                           std::size_t rawBefore, int bytesPerPixel);

}  // namespace plux
