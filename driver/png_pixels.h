// A PNG's pixels through libpng: decoded from the image data chunks to rows
// of one byte a sample (1, 2 and 4-bit samples unpacked, 16-bit samples most
// significant byte first, palette indices as they are), and written back as
// image data chunks at libpng's ordinary deflate level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/png_chunks.h"

namespace plux {

// Bytes of one decoded row (width x the fields' bytes per pixel).
std::uint64_t pngRowBytes(const PngHeader& header);

// The decoded image is held whole (an interlaced image's passes fill all its
// rows): larger images are refused rather than given that much memory.
constexpr std::uint64_t kLargestDecodedPng = std::uint64_t{1} << 32;

// What can be said of a PNG's image before decoding it: the refusal of an
// image larger than its data could hold or than plux decodes, or empty.
std::string checkPngImageSize(const PngChunks& chunks, const std::string& sourceName);

// Decodes the image of a PNG file held whole in memory, whose chunk list has
// been read and whose size has been checked, into `pixels` (sized here).
// Returns the refusal to print, or empty. `rowsDone`, when given, hears how
// many rows from the top are complete, after each row of an image that is
// not interlaced (an interlaced one completes at its last pass).
std::string decodePngPixels(const unsigned char* file, const PngChunks& chunks, const std::string& sourceName,
                            std::vector<unsigned char>& pixels,
                            const std::function<void(std::uint32_t)>& rowsDone = nullptr);

// The IHDR and PLTE chunks among the bytes before the image data (a PNG's
// prefix). False when they are not there as a PNG has them.
bool pngHeaderChunks(const std::vector<unsigned char>& prefix, PngHeader& header, std::size_t& headerChunk,
                     std::size_t& paletteChunk);

// The image data chunks of the image `pixels` (rows as decodePngPixels gives
// them) under the IHDR and PLTE chunks of `prefix`. False when libpng fails.
bool encodePngImageData(const std::vector<unsigned char>& prefix, const std::vector<unsigned char>& pixels,
                        std::vector<unsigned char>& imageData);

}  // namespace plux
