// Sun raster byte-encoded data (type 2): one stream over the raster bytes
// (rows padded to 16 bits), where 0x80 escapes: 80 00 is one byte 0x80,
// 80 n v (n >= 1) is n + 1 copies of v, and any other byte stands for itself.
//
// As for Targa packets: `scanSunRuns` checks the stream and finds its script,
// `SunRunDecoder` hands out the raster bytes, and `SunRunEncoder` writes the
// stream of the source again from them. A token is the count byte after an
// escape (0 to 255), or 256 for a literal byte.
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

constexpr int kSunRuleCount = 1;
constexpr std::uint32_t kSunLiteralToken = 256;

// The token that rule 0 gives the stream at `bytes`, `left` (at least 1)
// raster bytes before the end, of which `bytes` holds min(left, 256).
std::uint32_t predictSunToken(const unsigned char* bytes, std::uint64_t left);

// Pass 1, the source positioned at the stream: checks that it decodes to
// exactly `decodedLength` bytes, sets `encodedLength` to the bytes it takes
// and `script`. Returns "" or the refusal to print. The source is left right
// after the stream.
std::string scanSunRuns(SourceReader& source, std::uint64_t decodedLength, const std::string& sourceName,
                        PacketScript& script, std::uint64_t& encodedLength);

class SunRunDecoder {
public:
    SunRunDecoder(SourceReader& source, std::uint64_t decodedLength);
    void read(unsigned char* bytes, std::size_t count);

private:
    void startToken();

    PacketInput input;
    std::uint64_t undecoded;       // raster bytes not yet in a started token
    std::size_t runLeft = 0;       // copies of `runByte` still to hand out
    unsigned char runByte = 0;
};

// Decompression: see TargaPacketEncoder; the same contract over raster bytes.
class SunRunEncoder {
public:
    SunRunEncoder(ByteSink& sink, std::uint64_t decodedLength, const PacketScript& script);
    bool write(const unsigned char* bytes, std::size_t count);
    bool finish();

private:
    bool pack(bool allReceived);
    std::size_t packLiterals();
    bool packOne();
    void flushOutput();

    ByteSink& sink;
    std::uint64_t decodedLength;
    const PacketScript& script;
    std::size_t nextException = 0;
    std::uint64_t token = 0;
    std::vector<unsigned char> window;  // raster bytes from `windowStart` on
    std::uint64_t windowStart = 0;
    std::uint64_t received = 0;
    std::uint64_t packed = 0;
    std::vector<unsigned char> output;
    std::size_t outputUsed = 0;
    bool failed = false;
};

}  // namespace plux
