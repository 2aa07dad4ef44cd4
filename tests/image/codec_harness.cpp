/*
 * Both directions stack an ImageComp on an ArithCoder on a VolumeFile, whose bytes live in a
 * FakeHost's file map, so a round trip needs no disk. Compressing returns a copy of the finished
 * file's bytes; decompressing plants such bytes in a new host and reads them back. The stream
 * carries no geometry here, so the caller passes width, height and bits again. Failed steps are
 * recorded as non-fatal test expectations, and the functions still run on and return what they
 * have.
 */
#include "image/codec_harness.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "coding/arith.h"
#include "fileio/volume_file.h"
#include "image/image_comp.h"
#include "support/fake_host.h"

namespace plux::testing {

namespace {

// The run lengths 1, 2, ..., maxRun, 1, 2, ... covering `count` components.
template <class Visit>
void forEachRun(std::size_t count, std::size_t maxRun, const Visit& visit) {
    // With count 7 and maxRun 3 the runs are (0,1), (1,2), (3,3), (6,1). The position must advance
    // before the length changes, and maxRun must not be 0 because it is the divisor.
    for (std::size_t at = 0, length = 1; at < count; at += length, length = length % maxRun + 1) {
        // Only the last run can be cut short, so clipping never disturbs the cycle of lengths.
        length = std::min(length, count - at);
        visit(at, length);
    }
}

}  // namespace

std::vector<std::uint8_t> compressImage(const TestImage& image, int analyse, std::size_t maxRun) {
    FakeHost host;
    VolumeFile file(host);
    EXPECT_EQ(file.openWrite("image.plx"), 0);
    ArithCoder coder;
    coder.initEncoder(&file);
    ImageComp codec(image.width, image.height, image.bits, analyse);
    EXPECT_EQ(codec.start(&coder, 1), 0);
    if (maxRun == 0) {
        for (std::uint8_t value : image.pixels) codec.put(value);
    } else {
        forEachRun(image.pixels.size(), maxRun,
                   [&](std::size_t at, std::size_t length) { codec.putComponents(&image.pixels[at], length); });
    }
    // The layers close from the top down: codec, then coder, then the padding bits and the file.
    EXPECT_EQ(codec.finish(), 0);
    EXPECT_EQ(coder.finish(), 0);
    for (int i = 0; i < 32; ++i) file.putBit(0);  // the driver's closing zero bits
    file.volume = file.lastVolume = 0;             // this part is the whole file
    EXPECT_EQ(file.flush(), 0);
    EXPECT_EQ(file.close(), 0);
    const FakeHost::Bytes& bytes = host.files.at("image.plx");
    // The copy outlives the local host that owns the file.
    return {bytes.begin(), bytes.end()};
}

std::vector<std::uint8_t> decompressImage(const std::vector<std::uint8_t>& stream, int width, int height,
                                          int bits, int analyse, std::size_t maxRun) {
    FakeHost host;
    host.files["image.plx"] = FakeHost::Bytes(stream.begin(), stream.end());
    VolumeFile file(host);
    EXPECT_EQ(file.openRead("image.plx"), 0);
    ArithCoder coder;
    EXPECT_EQ(coder.initDecoder(&file), 0);
    ImageComp codec(width, height, bits, analyse);
    EXPECT_EQ(codec.start(&coder, 0), 0);
    // Widening to size_t before multiplying keeps large dimensions from overflowing int.
    const std::size_t count =
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * (bits == 24 ? 3 : 1);
    std::vector<std::uint8_t> pixels(count);
    if (maxRun == 0) {
        for (std::size_t i = 0; i < count; ++i) {
            int value = 0;
            codec.get(value);
            pixels[i] = static_cast<std::uint8_t>(value & 255);  // the driver keeps the low 8 bits
        }
    } else {
        forEachRun(count, maxRun,
                   [&](std::size_t at, std::size_t length) { codec.getComponents(&pixels[at], length); });
    }
    EXPECT_EQ(codec.finish(), 0);
    EXPECT_EQ(coder.finish(), 0);
    file.close();
    return pixels;
}

namespace {

int bigEndian32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (b[at] << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
int littleEndian16(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

}  // namespace

bool loadRasterFile(const std::string& path, TestImage& image) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::size_t header = 0;
    // The size test comes first, so the header reads stay in bounds.
    if (bytes.size() >= 32 && bigEndian32(bytes, 0) == 0x59a66a95) {
        image.width = bigEndian32(bytes, 4);
        image.height = bigEndian32(bytes, 8);
        image.bits = 24;
        header = 32;
    } else if (bytes.size() >= 18) {
        const int type = bytes[2];
        image.width = littleEndian16(bytes, 12);
        image.height = littleEndian16(bytes, 14);
        image.bits = type == 2 ? 24 : 8;
        // Type 1 has a 768-byte table before its pixels, which then start at 786 and are loaded as
        // one-byte indices.
        header = 18 + (type == 1 ? 768 : 0);
    } else {
        return false;
    }
    // On this failure the dimensions are already overwritten while pixels keeps its old content.
    // Bytes beyond the expected samples are ignored.
    if (bytes.size() < header + image.sampleCount()) return false;
    image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(header),
                        bytes.begin() + static_cast<std::ptrdiff_t>(header + image.sampleCount()));
    return true;
}

}  // namespace plux::testing
