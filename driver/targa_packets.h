// Targa run-length pixel data (image types 9, 10, 11): packets whose header
// byte h says, by bit 7, a run of (h & 127) + 1 copies of one pixel (given
// once) or (h & 127) + 1 raw pixels. Packets may cross row ends.
//
// Compression reads the packets twice: `scanTargaPackets` checks them and
// finds the script that lays them out again (the best greedy rule and its
// exceptions), then `TargaPacketDecoder` hands out the pixels. Decompression
// gives the pixels to `TargaPacketEncoder`, which writes the very packets of
// the source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/packet_input.h"
#include "driver/packet_script.h"

namespace plux {

class SourceReader;
class ByteSink;

struct TargaPacketGeometry {
    int bytesPerPixel;  // 1 to 4
    std::uint32_t width;
    std::uint64_t pixelCount;
};

// Pass 1, the source positioned at the first packet: checks that the packets
// cover exactly `pixelCount` pixels, sets `encodedLength` to the bytes they
// take and `script` to the rule leaving the fewest exceptions. Returns "" or
// the refusal to print. The source is left right after the last packet.
std::string scanTargaPackets(SourceReader& source, const TargaPacketGeometry& geometry,
                             const std::string& sourceName, PacketScript& script, std::uint64_t& encodedLength);

// Pass 2: the pixel bytes in order, in any chunks. A source that ends early
// ends the run through its read failure.
class TargaPacketDecoder {
public:
    TargaPacketDecoder(SourceReader& source, const TargaPacketGeometry& geometry);
    void read(unsigned char* pixels, std::size_t pixelCount);

private:
    void startPacket();

    PacketInput input;
    TargaPacketGeometry geometry;
    std::uint64_t unpacked = 0;    // pixels of the image not yet in a started packet
    std::size_t packetLeft = 0;    // pixels of the current packet still to hand out
    bool inRun = false;
    unsigned char runPixel[4] = {};
};

// Decompression: the pixels in order, in any chunks, become the packets that
// `script` describes. `write` and `finish` return false when the script
// cannot apply to these pixels (a packet past the image, a run over pixels
// that differ, an exception never reached, more or fewer pixels than the
// image has): the file is damaged. `script` must outlive the encoder.
class TargaPacketEncoder {
public:
    TargaPacketEncoder(ByteSink& sink, const TargaPacketGeometry& geometry, const PacketScript& script);
    bool write(const unsigned char* pixels, std::size_t pixelCount);
    bool finish();

private:
    bool pack(bool allReceived);
    bool packOne();
    void flushOutput();

    ByteSink& sink;
    TargaPacketGeometry geometry;
    const PacketScript& script;
    std::size_t nextException = 0;
    std::uint64_t packet = 0;
    int previousHeader = -1;
    std::vector<unsigned char> window;  // pixels from `windowStart` on
    std::uint64_t windowStart = 0;
    std::uint64_t received = 0;
    std::uint64_t packed = 0;
    std::vector<unsigned char> output;
    std::size_t outputUsed = 0;
    bool failed = false;
};

}  // namespace plux
