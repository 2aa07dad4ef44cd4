// Helpers of the run-length tests: pixels with runs, packet layouts written
// the way real writers cut them (an accumulating writer, as those programs
// are built, independent of the predictor under test), and a sink in memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "driver/byte_sink.h"
#include "tests/driver/image_files.h"

namespace plux::test {

class MemorySink : public ByteSink {
public:
    Bytes bytes;
    void write(const unsigned char* data, std::size_t count) override { bytes.insert(bytes.end(), data, data + count); }
};

// Pixels in stretches of equal and of random pixels, of lengths 1 to 300,
// drawn from `colours` values so that short runs also appear by chance.
inline Bytes pixelsWithRuns(std::size_t pixels, int bytesPerPixel, unsigned seed, int colours = 5) {
    std::mt19937 random(seed);
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
    Bytes out;
    out.reserve(pixels * bpp + 300 * 4);
    auto putPixel = [&](unsigned value) {
        for (std::size_t b = 0; b < bpp; ++b) out.push_back(static_cast<unsigned char>(value * 37 + b * 101));
    };
    const std::size_t lengths[] = {1, 2, 3, 128, 129, 300, 4, 127, 130, 256};
    while (out.size() < pixels * bpp) {
        const std::size_t length = random() % 3 == 0 ? lengths[random() % 10] : 1 + random() % 9;
        const bool equal = random() % 2 == 0;
        const unsigned first = random() % static_cast<unsigned>(colours);
        for (std::size_t i = 0; i < length; ++i) putPixel(equal ? first : random() % static_cast<unsigned>(colours));
    }
    out.resize(pixels * bpp);
    return out;
}

struct Packet {
    bool run;
    std::size_t count;
};

// The Targa packets of `packets` over `pixels`.
inline Bytes targaPackets(const Bytes& pixels, int bytesPerPixel, const std::vector<Packet>& packets) {
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
    Bytes out;
    std::size_t at = 0;
    for (const Packet& packet : packets) {
        out.push_back(static_cast<unsigned char>((packet.run ? 0x80 : 0) | (packet.count - 1)));
        const std::size_t bytes = packet.run ? bpp : packet.count * bpp;
        out.insert(out.end(), pixels.begin() + static_cast<std::ptrdiff_t>(at * bpp),
                   pixels.begin() + static_cast<std::ptrdiff_t>(at * bpp + bytes));
        at += packet.count;
    }
    return out;
}

// A writer's way to cut pixels into packets, in the style of those programs:
// pixels gather into a raw packet until a long enough run starts.
struct WriterStyle {
    std::size_t shortestRun = 2;
    std::size_t segmentRows = 1;  // 0: the whole image
    bool runShortenedByRaw = false;
    bool rawTakes128th = false;
    int lonePixel = 0;  // the last pixel of a segment: 0 joins, 1 a raw packet of one, 2 a run of one
};

inline std::vector<Packet> writerPackets(const Bytes& pixels, int bytesPerPixel, std::size_t width,
                                         const WriterStyle& style) {
    const std::size_t bpp = static_cast<std::size_t>(bytesPerPixel);
    const std::size_t n = pixels.size() / bpp;
    auto same = [&](std::size_t a, std::size_t b) {
        return std::memcmp(&pixels[a * bpp], &pixels[b * bpp], bpp) == 0;
    };
    std::vector<Packet> packets;
    std::size_t raw = 0;
    auto flush = [&] {
        if (raw > 0) packets.push_back({false, raw});
        raw = 0;
    };
    const std::size_t segment = style.segmentRows == 0 ? n : style.segmentRows * width;
    for (std::size_t x = 0; x < n;) {
        const std::size_t end = std::min(n, (x / segment + 1) * segment);
        if (style.lonePixel != 0 && x == end - 1) {
            flush();
            packets.push_back({style.lonePixel == 2, 1});
            ++x;
            continue;
        }
        std::size_t limit = std::min<std::size_t>(128, end - x);
        if (style.runShortenedByRaw) limit = std::min(limit, 128 - raw);
        std::size_t run = 1;
        while (run < limit && same(x + run, x)) ++run;
        if (style.rawTakes128th && raw == 127) run = 1;
        if (run >= style.shortestRun) {
            flush();
            packets.push_back({true, run});
            x += run;
            continue;
        }
        for (std::size_t i = 0; i < run; ++i) {
            ++raw;
            ++x;
            if (raw == 128) flush();
        }
        if (x == end || (style.lonePixel != 0 && x == end - 1)) flush();
    }
    flush();
    return packets;
}

}  // namespace plux::test
