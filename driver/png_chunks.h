// A PNG file's chunk list, read by this program itself so that every chunk
// but the image data is kept as it stands and in its place: the bytes before
// the first IDAT chunk are the prefix, the bytes after the last one the tail.
// Each chunk's length, type and CRC are checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/source_layout.h"

namespace plux {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool isPng(const unsigned char* head, std::size_t available);

// What the header says before the chunks are read: a PNG, coded from its
// image data (the chunks are measured by readPngChunks).
SourceCheck checkPng(std::uint64_t sourceLength, const std::string& sourceName);

// The image header's fields.
struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    int interlace = 0;
};

// The header fields of an IHDR chunk's 13 data bytes.
PngHeader pngHeaderOf(const unsigned char* data);

struct PngChunks {
    PngHeader header;
    std::uint64_t imageDataStart = 0;  // the first IDAT chunk's offset
    std::uint64_t imageDataEnd = 0;    // just past the last IDAT chunk
    std::uint64_t imageDataBytes = 0;  // the IDAT chunks' data bytes, added up
    // Offsets of the IHDR and PLTE chunks (PLTE: 0 when there is none),
    // which the pixels' reader and writer take.
    std::uint64_t headerChunk = 0;
    std::uint64_t paletteChunk = 0;
    std::vector<std::uint64_t> imageDataChunks;  // offset of each IDAT chunk
};

// Reads the chunk list of a whole PNG file. Returns the refusal to print,
// or empty.
std::string readPngChunks(const unsigned char* file, std::size_t length, const std::string& sourceName,
                          PngChunks& chunks);

// The layout of a PNG of this header: its pixel fields. False for a colour
// type and bit depth PNG does not have.
bool pngPixelFields(const PngHeader& header, PixelFields& fields);

// A chunk's data length and type at `offset` (the chunk list has been read).
std::uint32_t chunkLength(const unsigned char* file, std::uint64_t offset);
// The bytes a chunk of `dataLength` takes: length, type, data, CRC.
constexpr std::uint64_t chunkSize(std::uint32_t dataLength) { return 12 + static_cast<std::uint64_t>(dataLength); }

// The IDAT chunks of a PNG file held in memory (as libpng wrote it), one
// after another as they stand.
bool imageDataOf(const std::vector<unsigned char>& png, std::vector<unsigned char>& imageData);

}  // namespace plux
