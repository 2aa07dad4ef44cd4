// The container's view of the run-length layers (Targa packets, Sun raster
// byte runs): pass one over a source's packets, the decoded bytes for the
// codec, and the packets written back from decoded pixels.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "driver/source_layout.h"

namespace plux {

class Host;
class SourceReader;
class ByteSink;

int packetRuleCount(PixelEncoding encoding);
int largestPacketToken(PixelEncoding encoding);

// Pass one over a run-length source positioned at its first packet: checks
// the packets, sets layout.dataLength and layout.packets (and the padding of
// Sun raster rows, for which the runs are decoded once more from a second
// opening of the source). Returns the refusal to print, or empty.
std::string scanTargaPixels(SourceReader& source, SourceLayout& layout, const std::string& sourcePath);
std::string scanSunPixels(Host& host, SourceReader& source, SourceLayout& layout, const std::string& sourcePath);

// The decoded bytes of a run-length source, in order: pixels, and for Sun
// raster the padding of each row too.
class RunLengthReader {
public:
    virtual ~RunLengthReader() = default;
    virtual void read(unsigned char* bytes, std::size_t count) = 0;
};
std::unique_ptr<RunLengthReader> makeRunLengthReader(SourceReader& source, const SourceLayout& layout);

// Decompression: the same bytes in, the source's packets out. A script that
// does not fit the decoded data (only damage can make one) returns false.
class RunLengthWriter {
public:
    virtual ~RunLengthWriter() = default;
    virtual bool write(const unsigned char* bytes, std::size_t count) = 0;
    virtual bool finish() = 0;
};
std::unique_ptr<RunLengthWriter> makeRunLengthWriter(ByteSink& sink, const SourceLayout& layout);

}  // namespace plux
