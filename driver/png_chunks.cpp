/*
 * Walks a PNG's chunks by their length fields and records where the image data begins and ends, so
 * that callers can cut the file into prefix, image data and tail. readPngChunks does the full
 * checking of a source file and fills PngChunks as it goes; its result can be used only when the
 * returned string is empty. imageDataOf is a lighter walk over a PNG in memory that gathers its
 * IDAT chunks.
 */
#include "driver/png_chunks.h"

#include <cstring>
#include <zlib.h>

namespace plux {

namespace {

constexpr std::uint32_t kLongestChunk = 0x7FFFFFFF;
constexpr std::uint32_t kLargestSide = 65535;

// Each byte is widened before its shift, because a byte of 0x80 or more shifted by 24 would not
// fit a signed int.
std::uint32_t bigEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

bool typeIs(const unsigned char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

bool validType(const unsigned char* type) {
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = type[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    }
    return true;
}

// The CRC covers the type and the data but not the length field, so `type` must point at the four
// type bytes with the data right behind them. The caller has to have checked that all of it lies
// inside the file.
std::uint32_t chunkCrc(const unsigned char* type, std::uint32_t dataLength) {
    // zlib's crc32 takes its length as uInt: feed long chunks in pieces.
    uLong crc = crc32(0L, Z_NULL, 0);
    const unsigned char* at = type;
    for (std::uint64_t left = 4 + static_cast<std::uint64_t>(dataLength); left > 0;) {
        const uInt run = static_cast<uInt>(left < (1u << 30) ? left : (1u << 30));
        crc = crc32(crc, at, run);
        at += run;
        left -= run;
    }
    return static_cast<std::uint32_t>(crc);
}

}  // namespace

bool isPng(const unsigned char* head, std::size_t available) {
    return available >= sizeof kPngSignature && std::memcmp(head, kPngSignature, sizeof kPngSignature) == 0;
}

// The real layout is not known yet, so the whole file is counted as suffix for now.
SourceCheck checkPng(std::uint64_t sourceLength, const std::string&) {
    SourceCheck check;
    check.layout.family = SourceFamily::Png;
    check.layout.encoding = PixelEncoding::PngImageData;
    check.layout.suffixLength = sourceLength;  // until the chunks are read
    return check;
}

// Depths below 8 share the Byte fields with depth 8. `fields` is left untouched when the
// combination is refused.
bool pngPixelFields(const PngHeader& header, PixelFields& fields) {
    const int depth = header.bitDepth;
    switch (header.colourType) {
        case 0:
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return false;
            fields = depth == 16 ? PixelFields::Grey16 : PixelFields::Byte;
            return true;
        case 3:
            if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return false;
            fields = PixelFields::Byte;
            return true;
        case 2:
            if (depth != 8 && depth != 16) return false;
            fields = depth == 16 ? PixelFields::Rgb16 : PixelFields::ThreeBytes;
            return true;
        case 4:
            if (depth != 8 && depth != 16) return false;
            fields = depth == 16 ? PixelFields::GreyAlpha16 : PixelFields::TwoBytes;
            return true;
        case 6:
            if (depth != 8 && depth != 16) return false;
            fields = depth == 16 ? PixelFields::RgbAlpha16 : PixelFields::ThreeBytesAlpha;
            return true;
        default: return false;
    }
}

// Bytes 10 and 11, the compression and filter methods, are not kept in the header; readPngChunks
// tests them on the raw data.
PngHeader pngHeaderOf(const unsigned char* data) {
    PngHeader header;
    header.width = bigEndian32(data);
    header.height = bigEndian32(data + 4);
    header.bitDepth = data[8];
    header.colourType = data[9];
    header.interlace = data[12];
    return header;
}

std::uint32_t chunkLength(const unsigned char* file, std::uint64_t offset) { return bigEndian32(file + offset); }

std::string readPngChunks(const unsigned char* file, std::size_t length, const std::string& sourceName,
                          PngChunks& chunks) {
    const std::string start = "ERROR: Input file " + sourceName + " ";
    const std::string notValid = start + "is a PNG file whose chunks are not valid.\n";
    if (length < sizeof kPngSignature || std::memcmp(file, kPngSignature, sizeof kPngSignature) != 0)
        return notValid;
    std::uint64_t at = sizeof kPngSignature;
    bool ended = false;
    bool imageDataOver = false;
    while (!ended) {
        // A chunk takes at least 12 bytes: 4 each for length, type and CRC. `at` never passes
        // `length`, so the unsigned subtraction cannot wrap.
        if (length - at < 12) return start + "is cut short inside its PNG chunks.\n";
        const std::uint32_t dataLength = bigEndian32(file + at);
        const unsigned char* type = file + at + 4;
        if (dataLength > kLongestChunk || !validType(type)) return notValid;
        // This must come before the CRC is read, since both the stored CRC and the computed one
        // depend on all the data being there.
        if (length - at - 12 < dataLength) return start + "is cut short inside its PNG chunks.\n";
        const std::uint32_t crc = bigEndian32(file + at + 8 + dataLength);
        if (crc != chunkCrc(type, dataLength)) return start + "is a PNG file with a broken chunk CRC.\n";
        const bool first = at == sizeof kPngSignature;
        // One comparison refuses two cases: a first chunk that is not IHDR, and a second IHDR
        // later on.
        if (first != typeIs(type, "IHDR")) return notValid;
        if (typeIs(type, "IHDR")) {
            if (dataLength != 13) return notValid;
            const unsigned char* data = file + at + 8;
            PngHeader& header = chunks.header;
            header = pngHeaderOf(data);
            PixelFields fields;
            // `fields` serves only to test the colour type and depth here; callers ask
            // pngPixelFields again for the layout.
            if (!pngPixelFields(header, fields) || data[10] != 0 || data[11] != 0 || header.interlace > 1)
                return "Unsupported PNG colour type or bit depth!\n";
            if (header.width == 0 || header.height == 0) return notValid;
            if (header.width > kLargestSide || header.height > kLargestSide) return "Unsupported PNG image size!\n";
            chunks.headerChunk = at;
        } else if (typeIs(type, "PLTE")) {
            // Offset 0 can stand for "none yet" because the signature occupies the start of the
            // file. A palette must come before the image data and hold 1 to 256 entries of 3
            // bytes, hence the limit of 768.
            if (chunks.paletteChunk != 0 || chunks.imageDataStart != 0 || dataLength % 3 != 0 || dataLength == 0 ||
                dataLength > 768)
                return notValid;
            chunks.paletteChunk = at;
        } else if (typeIs(type, "IDAT")) {
            // The image data chunks follow one another.
            if (imageDataOver) return notValid;
            if (chunks.imageDataStart == 0) chunks.imageDataStart = at;
            chunks.imageDataChunks.push_back(at);
            chunks.imageDataBytes += dataLength;
            chunks.imageDataEnd = at + chunkSize(dataLength);
        } else {
            // Another chunk after the first IDAT closes the run, so an IDAT after it is refused.
            // This keeps imageDataStart to imageDataEnd a single stretch with nothing but IDAT
            // chunks in it.
            if (chunks.imageDataStart != 0) imageDataOver = true;
            // The walk stops at IEND; bytes that follow it are not examined, and they fall after
            // imageDataEnd like the rest of the tail.
            ended = typeIs(type, "IEND");
        }
        // The IHDR at offset 8 with 13 data bytes takes 25, so the next chunk starts at 33.
        at += chunkSize(dataLength);
    }
    if (chunks.imageDataStart == 0) return notValid;
    if (chunks.header.colourType == 3 && chunks.paletteChunk == 0) return notValid;
    return std::string();
}

// Appends whole chunks, with length, type and CRC, to whatever `imageData` already holds, without
// checking the CRCs. Returns true only when the chunks end exactly at the end of `png`; after a
// false return `imageData` may hold part of them.
bool imageDataOf(const std::vector<unsigned char>& png, std::vector<unsigned char>& imageData) {
    std::uint64_t at = sizeof kPngSignature;
    while (png.size() - at >= 12) {
        const std::uint32_t dataLength = bigEndian32(png.data() + at);
        if (png.size() - at - 12 < dataLength) return false;
        const std::uint64_t size = chunkSize(dataLength);
        if (typeIs(png.data() + at + 4, "IDAT"))
            imageData.insert(imageData.end(), png.begin() + static_cast<long>(at),
                             png.begin() + static_cast<long>(at + size));
        at += size;
    }
    return at == png.size();
}

}  // namespace plux
