// Small PNG files for the driver's tests, written and read by libpng, and
// their chunk lists.
#pragma once

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/driver/image_files.h"

namespace plux::test {

struct PngImage {
    int width = 0;
    int height = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    bool interlaced = false;
    // One byte a sample (16-bit samples as two bytes, most significant
    // first), row after row.
    Bytes samples;
    Bytes palette;  // RGB triples (palette images)
    // Deflate level: 0 stores the rows, so any coding of them is smaller and
    // plux codes rather than stores the file.
    int compressionLevel = 0;
};

inline int samplesPerPixel(int colourType) {
    switch (colourType) {
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 1;
    }
}

inline std::size_t rowBytesOf(const PngImage& image) {
    return static_cast<std::size_t>(image.width) * samplesPerPixel(image.colourType) * (image.bitDepth == 16 ? 2 : 1);
}

inline void failPng(png_structp, png_const_charp message) { throw std::runtime_error(message); }

inline Bytes writePng(const PngImage& image) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failPng, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep bytes, png_size_t count) {
            auto& o = *static_cast<Bytes*>(png_get_io_ptr(p));
            o.insert(o.end(), bytes, bytes + count);
        },
        [](png_structp) {});
    png_set_compression_level(png, image.compressionLevel);
    png_set_IHDR(png, info, image.width, image.height, image.bitDepth, image.colourType,
                 image.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    std::vector<png_color> palette;
    for (std::size_t i = 0; i + 2 < image.palette.size(); i += 3)
        palette.push_back({image.palette[i], image.palette[i + 1], image.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    if (image.bitDepth < 8) png_set_packing(png);
    Bytes samples = image.samples;
    std::vector<png_bytep> rows;
    for (int y = 0; y < image.height; ++y) rows.push_back(samples.data() + y * rowBytesOf(image));
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The samples as libpng decodes them (one byte a sample below 8 bits).
inline Bytes readPngSamples(const Bytes& file) {
    struct Source {
        const Bytes* bytes;
        std::size_t at;
    } source{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failPng, [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t count) {
        auto& s = *static_cast<Source*>(png_get_io_ptr(p));
        if (s.bytes->size() - s.at < count) png_error(p, "short");
        std::copy(s.bytes->begin() + static_cast<long>(s.at), s.bytes->begin() + static_cast<long>(s.at + count), out);
        s.at += count;
    });
    png_read_info(png, info);
    if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const std::size_t height = png_get_image_height(png, info);
    Bytes samples(rowBytes * height);
    std::vector<png_bytep> rows;
    for (std::size_t y = 0; y < height; ++y) rows.push_back(samples.data() + y * rowBytes);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return samples;
}

inline std::uint32_t bigEndian32(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
}

// A chunk as it stands in a file: length, type, data, CRC.
inline Bytes pngChunk(const std::string& type, const Bytes& data) {
    Bytes chunk(12 + data.size());
    const std::size_t length = data.size();
    for (int i = 0; i < 4; ++i) {
        chunk[i] = static_cast<unsigned char>(length >> (24 - 8 * i));
        chunk[4 + i] = static_cast<unsigned char>(type[i]);
    }
    std::copy(data.begin(), data.end(), chunk.begin() + 8);
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(4 + length));
    for (int i = 0; i < 4; ++i) chunk[8 + length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    return chunk;
}

// Every chunk of a file but the image data, whole, in file order; the IDAT
// chunks' place is marked by one entry "IDAT".
inline std::vector<Bytes> chunksBesideImageData(const Bytes& file) {
    std::vector<Bytes> chunks;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t size = 12 + bigEndian32(file.data() + at);
        const Bytes chunk(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size));
        const bool imageData = std::string(chunk.begin() + 4, chunk.begin() + 8) == "IDAT";
        if (!imageData) chunks.push_back(chunk);
        else if (chunks.empty() || chunks.back() != Bytes{'I', 'D', 'A', 'T'}) chunks.push_back({'I', 'D', 'A', 'T'});
        at += size;
    }
    return chunks;
}

// The file with `before` inserted ahead of its first IDAT chunk and `after`
// ahead of its IEND chunk.
inline Bytes withChunks(const Bytes& file, const Bytes& before, const Bytes& after) {
    Bytes out(file.begin(), file.begin() + 8);
    bool imageDataSeen = false;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::size_t size = 12 + bigEndian32(file.data() + at);
        const std::string type(file.begin() + static_cast<long>(at + 4), file.begin() + static_cast<long>(at + 8));
        if (type == "IDAT" && !imageDataSeen) out.insert(out.end(), before.begin(), before.end());
        if (type == "IDAT") imageDataSeen = true;
        if (type == "IEND") out.insert(out.end(), after.begin(), after.end());
        out.insert(out.end(), file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at + size));
        at += size;
    }
    return out;
}

}  // namespace plux::test
