// The PNG road back: the kept bytes before the image data, the decoded
// pixels written as image data chunks by libpng, the kept bytes after.
#include <vector>

#include "driver/decompress_roads.h"
#include "driver/pixel_decoding.h"
#include "driver/png_pixels.h"
#include "driver/version4_header.h"

namespace plux {

int decompressPng(RestoredImage& restored, Host& host, VolumeFile& file, const Version4Header& header,
                  int threads) {
    const SourceLayout& layout = header.layout;
    PngHeader png;
    std::size_t headerChunk = 0, paletteChunk = 0;
    PixelFields fields = PixelFields::Byte;
    if (!pngHeaderChunks(header.prefix, png, headerChunk, paletteChunk) || !pngPixelFields(png, fields) ||
        fields != layout.fields || png.width != static_cast<std::uint32_t>(layout.width) ||
        png.height != static_cast<std::uint32_t>(layout.height) || layout.width == 0 || layout.height == 0 ||
        layout.rowBytes() * static_cast<std::uint64_t>(layout.height) > kLargestDecodedPng) {
        host.printError(kDamagedDescription);
        return -1;
    }
    PixelDecoding decoding(restored, host, file, header, threads);
    // The rows grow as they are decoded: memory follows what the stream holds.
    const std::size_t rowBytes = static_cast<std::size_t>(layout.rowBytes());
    std::vector<unsigned char> pixels;
    decoding.decodeRows([&](const unsigned char* row) {
        pixels.insert(pixels.end(), row, row + rowBytes);
        restored.addToCheck(row, rowBytes);
        return true;
    });
    decoding.finish();

    std::vector<unsigned char> imageData;
    if (!encodePngImageData(header.prefix, pixels, imageData)) {
        host.printError("This file is damaged: its pixels do not make a PNG image.\n");
        return -1;
    }
    restored.writeOutsideCheck(imageData.data(), imageData.size());
    return restored.finish(file, decoding.extensionRules(layout.suffixLength));
}

}  // namespace plux
