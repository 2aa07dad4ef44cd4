#include "driver/pixel_fields.h"

#include <cstring>

namespace plux {

void splitPixelRow(PixelFields fields, const unsigned char* pixels, std::size_t width, unsigned char* first,
                   unsigned char* second) {
    switch (fields) {
        case PixelFields::Byte:
            std::memcpy(first, pixels, width);
            return;
        case PixelFields::ThreeBytes:
            std::memcpy(first, pixels, 3 * width);
            return;
        case PixelFields::ThreeBytesAlpha:
            for (std::size_t x = 0; x < width; ++x, pixels += 4, first += 3) {
                first[0] = pixels[0];
                first[1] = pixels[1];
                first[2] = pixels[2];
                second[x] = pixels[3];
            }
            return;
        case PixelFields::AlphaThreeBytes:
            for (std::size_t x = 0; x < width; ++x, pixels += 4, first += 3) {
                second[x] = pixels[0];
                first[0] = pixels[1];
                first[1] = pixels[2];
                first[2] = pixels[3];
            }
            return;
        case PixelFields::Rgb555:
            for (std::size_t x = 0; x < width; ++x, pixels += 2, first += 3) {
                const unsigned value = pixels[0] | pixels[1] << 8;
                first[0] = static_cast<unsigned char>(value & 31);
                first[1] = static_cast<unsigned char>(value >> 5 & 31);
                first[2] = static_cast<unsigned char>(value >> 10 & 31);
                second[x] = static_cast<unsigned char>(value >> 15);
            }
            return;
        case PixelFields::TwoBytes:
            for (std::size_t x = 0; x < width; ++x, pixels += 2) {
                first[x] = pixels[0];
                second[x] = pixels[1];
            }
            return;
    }
}

void joinPixelRow(PixelFields fields, const unsigned char* first, const unsigned char* second, std::size_t width,
                  unsigned char* pixels) {
    switch (fields) {
        case PixelFields::Byte:
            std::memcpy(pixels, first, width);
            return;
        case PixelFields::ThreeBytes:
            std::memcpy(pixels, first, 3 * width);
            return;
        case PixelFields::ThreeBytesAlpha:
            for (std::size_t x = 0; x < width; ++x, pixels += 4, first += 3) {
                pixels[0] = first[0];
                pixels[1] = first[1];
                pixels[2] = first[2];
                pixels[3] = second[x];
            }
            return;
        case PixelFields::AlphaThreeBytes:
            for (std::size_t x = 0; x < width; ++x, pixels += 4, first += 3) {
                pixels[0] = second[x];
                pixels[1] = first[0];
                pixels[2] = first[1];
                pixels[3] = first[2];
            }
            return;
        case PixelFields::Rgb555:
            for (std::size_t x = 0; x < width; ++x, pixels += 2, first += 3) {
                const unsigned value = (first[0] & 31u) | (first[1] & 31u) << 5 | (first[2] & 31u) << 10 |
                                       (second[x] & 1u) << 15;
                pixels[0] = static_cast<unsigned char>(value);
                pixels[1] = static_cast<unsigned char>(value >> 8);
            }
            return;
        case PixelFields::TwoBytes:
            for (std::size_t x = 0; x < width; ++x, pixels += 2) {
                pixels[0] = first[x];
                pixels[1] = second[x];
            }
            return;
    }
}

}  // namespace plux
