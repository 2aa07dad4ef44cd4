/*
 * Puts Targa packets and Sun runs behind one reader and one writer interface, both counting in
 * raster bytes. A scan goes first and fills in the layout's packets and data length; the writers
 * are later built with those packets. Small adapters translate byte counts to what each coder
 * takes, and the factories choose among them by the layout's encoding.
 */
#include "driver/run_length.h"

#include "driver/compress_roads.h"
#include "driver/image_stream.h"
#include "driver/sun_runs.h"
#include "driver/targa_packet_rules.h"
#include "driver/targa_packets.h"

namespace plux {

namespace {

TargaPacketGeometry targaGeometry(const SourceLayout& layout) {
    return TargaPacketGeometry{bytesPerPixel(layout.fields), static_cast<std::uint32_t>(layout.width),
                               layout.pixelCount()};
}

// The raster bytes the byte runs of a Sun raster decode to: rows and padding.
std::uint64_t sunRasterLength(const SourceLayout& layout) {
    // Rows of 15 bytes with 1 byte of padding and a height of 2 give (15 + 1) x 2 = 32.
    return (layout.rowBytes() + static_cast<std::uint64_t>(layout.rowPadding)) *
           static_cast<std::uint64_t>(layout.height);
}

class TargaReader final : public RunLengthReader {
public:
    TargaReader(SourceReader& source, const SourceLayout& layout)
        : decoder(source, targaGeometry(layout)), pixelBytes(static_cast<std::size_t>(bytesPerPixel(layout.fields))) {}
    // The Targa decoder counts in pixels, so `count` must be a whole number of them: 12 bytes at 3
    // a pixel ask for 4, and the division would drop a remainder.
    void read(unsigned char* bytes, std::size_t count) override { decoder.read(bytes, count / pixelBytes); }

private:
    TargaPacketDecoder decoder;
    std::size_t pixelBytes;
};

class SunReader final : public RunLengthReader {
public:
    SunReader(SourceReader& source, const SourceLayout& layout) : decoder(source, sunRasterLength(layout)) {}
    void read(unsigned char* bytes, std::size_t count) override { decoder.read(bytes, count); }

private:
    SunRunDecoder decoder;
};

class TargaWriter final : public RunLengthWriter {
public:
    TargaWriter(ByteSink& sink, const SourceLayout& layout)
        : encoder(sink, targaGeometry(layout), layout.packets),
          pixelBytes(static_cast<std::size_t>(bytesPerPixel(layout.fields))) {}
    bool write(const unsigned char* bytes, std::size_t count) override {
        // An empty write succeeds without reaching the encoder.
        return count == 0 || encoder.write(bytes, count / pixelBytes);
    }
    bool finish() override { return encoder.finish(); }

private:
    TargaPacketEncoder encoder;
    std::size_t pixelBytes;
};

class SunWriter final : public RunLengthWriter {
public:
    SunWriter(ByteSink& sink, const SourceLayout& layout) : encoder(sink, sunRasterLength(layout), layout.packets) {}
    bool write(const unsigned char* bytes, std::size_t count) override {
        return count == 0 || encoder.write(bytes, count);
    }
    bool finish() override { return encoder.finish(); }

private:
    SunRunEncoder encoder;
};

}  // namespace

int packetRuleCount(PixelEncoding encoding) {
    switch (encoding) {
        case PixelEncoding::TargaPackets: return kTargaRuleCount;
        case PixelEncoding::SunRuns: return kSunRuleCount;
        // These encodings have no packets to predict, hence no rules.
        case PixelEncoding::Raw:
        case PixelEncoding::PngImageData: break;
    }
    return 0;
}

int largestPacketToken(PixelEncoding encoding) {
    return encoding == PixelEncoding::SunRuns ? static_cast<int>(kSunLiteralToken) : 255;
}

std::string scanTargaPixels(SourceReader& source, SourceLayout& layout, const std::string& sourcePath) {
    return scanTargaPackets(source, targaGeometry(layout), sourcePath, layout.packets, layout.dataLength);
}

std::string scanSunPixels(Host& host, SourceReader& source, SourceLayout& layout, const std::string& sourcePath) {
    std::string refusal = scanSunRuns(source, sunRasterLength(layout), sourcePath, layout.packets, layout.dataLength);
    if (!refusal.empty() || layout.rowPadding == 0) return refusal;
    // The padding lies inside the runs: decode them once more to keep it.
    SourceReader again(openSource(host, sourcePath), sourcePath);
    again.skip(layout.prefixLength);
    SunRunDecoder decoder(again, sunRasterLength(layout));
    std::vector<unsigned char> row(static_cast<std::size_t>(layout.rowBytes()));
    unsigned char pad[4] = {};
    // One decoder serves rows and padding alike, since a run may cross from one into the other.
    // `pad` has room for 4 bytes, so rowPadding must not exceed that.
    for (int y = 0; y < layout.height; ++y) {
        decoder.read(row.data(), row.size());
        decoder.read(pad, static_cast<std::size_t>(layout.rowPadding));
        layout.paddingBytes.insert(layout.paddingBytes.end(), pad, pad + layout.rowPadding);
    }
    return refusal;
}

std::unique_ptr<RunLengthReader> makeRunLengthReader(SourceReader& source, const SourceLayout& layout) {
    if (layout.encoding == PixelEncoding::TargaPackets) return std::make_unique<TargaReader>(source, layout);
    // Every other encoding falls through to Sun, so callers must ask only for the two run-length
    // ones.
    return std::make_unique<SunReader>(source, layout);
}

// The layout must have been through its scan first, as the encoder is given the packets found
// there.
std::unique_ptr<RunLengthWriter> makeRunLengthWriter(ByteSink& sink, const SourceLayout& layout) {
    if (layout.encoding == PixelEncoding::TargaPackets) return std::make_unique<TargaWriter>(sink, layout);
    return std::make_unique<SunWriter>(sink, layout);
}

}  // namespace plux
