// What a source image file is made of, as the version-4 container codes it:
// the bytes before the pixel data (header, identification field, colour
// map), how the pixel data is stored (raw rows, padded rows, run-length
// packets), how each pixel's bytes split into the planes the image codec
// codes, and the bytes after the pixel data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/packet_script.h"

namespace plux {

// The source's kind; it also names the restored file (.tga, .ras, .pgm,
// .ppm, .pam, .png).
enum class SourceFamily : std::uint8_t { Targa = 0, SunRaster = 1, Pgm = 2, Ppm = 3, Pam = 4, Png = 5 };
constexpr int kSourceFamilyCount = 6;
const char* familyExtension(SourceFamily family);

// How the pixel data is laid out in the source.
enum class PixelEncoding : std::uint8_t {
    Raw = 0,           // rows one after another (each followed by rowPadding bytes)
    TargaPackets = 1,  // Targa run-length packets over the pixels
    SunRuns = 2,       // Sun raster byte runs over the padded rows
    PngImageData = 3,  // PNG image data chunks (deflated, filtered rows), decoded by libpng
};
constexpr int kPixelEncodingCount = 4;

// How a pixel's bytes become the components of the coded images (one to
// four, each of one or three components): the colour (or grey, or index)
// image first, then what a pixel carries besides (alpha, the attribute bit,
// the high byte of a 16-bit index, the low bytes of 16-bit samples).
enum class PixelFields : std::uint8_t {
    Byte = 0,           // 1 byte: one component
    ThreeBytes = 1,     // 3 bytes: three components in file order
    ThreeBytesAlpha = 2,  // 4 bytes: bytes 0-2 colour, byte 3 alpha (Targa 32 bits)
    AlphaThreeBytes = 3,  // 4 bytes: byte 0 alpha or pad, bytes 1-3 colour (Sun raster 32 bits)
    Rgb555 = 4,         // 2 bytes little-endian: three 5-bit fields and the top bit
    TwoBytes = 5,       // 2 bytes: byte 0, then byte 1 as a second image
    // 16-bit samples, most significant byte first (PNG): the high bytes
    // first so they predict, then the low bytes.
    Rgb16 = 6,          // 6 bytes: high bytes of RGB (3), low bytes (3)
    RgbAlpha16 = 7,     // 8 bytes: high bytes of RGB (3), low bytes (3), alpha high (1), alpha low (1)
    GreyAlpha16 = 8,    // 4 bytes: grey high (1), alpha high (1), grey low (1), alpha low (1)
    Grey16 = 9,         // 2 bytes: high byte (1), low byte (1)
    // (In fields 6 to 9 a low byte is coded as its difference from its high byte.)
};
constexpr int kPixelFieldsCount = 10;
constexpr int kMostFieldImages = 4;

int bytesPerPixel(PixelFields fields);
// The coded images a pixel's bytes become, and the components of each (3 or 1).
int fieldImageCount(PixelFields fields);
int fieldImageComponents(PixelFields fields, int image);

struct SourceLayout {
    SourceFamily family = SourceFamily::Targa;
    int width = 0;
    int height = 0;
    PixelFields fields = PixelFields::Byte;
    PixelEncoding encoding = PixelEncoding::Raw;
    std::uint64_t prefixLength = 0;  // bytes before the pixel data, kept as they are
    int rowPadding = 0;              // bytes after each row (Sun raster rows end on 16 bits)
    std::uint64_t dataLength = 0;    // bytes the pixel data takes in the source
    std::uint64_t suffixLength = 0;  // bytes after the pixel data, kept as they are
    PacketScript packets;            // run-length sources: how the packets lie
    // The padding bytes, row after row; empty when every one is zero.
    std::vector<unsigned char> paddingBytes;

    std::uint64_t pixelCount() const {
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    }
    // Bytes of one row of pixels (without padding).
    std::uint64_t rowBytes() const {
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bytesPerPixel(fields));
    }
};

// What the source's header says, before its pixel data has been read.
struct SourceCheck {
    SourceLayout layout;
    std::string refusal;   // the message to print; empty when accepted
    bool version3 = false;  // the version-3 container codes it as it is (see container.h)
    bool storeOnly = false;  // accepted, but kept as it is (a kind the codec does not code)
    bool accepted() const { return refusal.empty(); }
};

// The source's kind and layout from its first `available` bytes (its image
// header, or as much of it as the file has: up to kLongestSourceHeader) and
// its whole length. The pixel data of a run-length source is not looked at
// here: its dataLength and packets come from the scan that follows.
SourceCheck checkSource(const unsigned char* head, std::size_t available, std::uint64_t sourceLength,
                        const std::string& sourceName);

// Enough for every Targa and Sun raster header and for netpbm headers with
// comments; a netpbm header longer than this is refused.
constexpr std::size_t kLongestSourceHeader = 4096;
// A Sun raster colour map is at most 256 entries of 3 bytes in any real file;
// anything past this bound is refused rather than read into memory.
constexpr std::uint64_t kLongestSunColourMap = 1 << 20;

}  // namespace plux
