/*
 * Moves one row of pixels between its interleaved bytes and a separate row for each coded image.
 * Formats that only gather bytes are described by a table that splitPixelRow and joinPixelRow both
 * walk, which keeps the two inverse to each other. Rgb555 is unpacked and packed by shifts
 * instead, and the remaining formats pass through as a single image. Nothing is kept between
 * calls, so rows can be handled in any order.
 */
#include "driver/pixel_fields.h"

#include <cstring>

namespace plux {

namespace {

// Fields whose images are bytes of the pixel gathered as they stand: for
// each image, the offsets of its components in the pixel, and for the low
// bytes of 16-bit samples the image of their high bytes. A low byte is coded
// as its difference from the high byte (modulo 256): 8-bit samples written
// as 16 bits (v x 257) then give a low-byte image of zeros.
struct ByteImage {
    int components;
    int offsets[3];
    // Index of the image holding the matching high bytes, or -1 for an image stored as it stands.
    // The image named here must come earlier in the table, have as many components and not be a
    // difference itself: splitting subtracts its bytes once they are gathered, and joining adds
    // them as coded.
    int lowOf = -1;
};
struct ByteFields {
    int images;
    ByteImage image[kMostFieldImages];
};

// Fills `layout` and returns true for a format made of whole bytes; otherwise leaves it unset and
// returns false, so the caller must take its own switch. Each entry reads as component count,
// offsets, then lowOf where there is one: {3, {1, 3, 5}, 0} gathers bytes 1, 3 and 5 and subtracts
// image 0.
bool byteFields(PixelFields fields, ByteFields& layout) {
    switch (fields) {
        case PixelFields::ThreeBytesAlpha: layout = {2, {{3, {0, 1, 2}}, {1, {3}}}}; return true;
        case PixelFields::AlphaThreeBytes: layout = {2, {{3, {1, 2, 3}}, {1, {0}}}}; return true;
        case PixelFields::TwoBytes: layout = {2, {{1, {0}}, {1, {1}}}}; return true;
        case PixelFields::Grey16: layout = {2, {{1, {0}}, {1, {1}, 0}}}; return true;
        case PixelFields::Rgb16: layout = {2, {{3, {0, 2, 4}}, {3, {1, 3, 5}, 0}}}; return true;
        case PixelFields::RgbAlpha16:
            layout = {4, {{3, {0, 2, 4}}, {3, {1, 3, 5}, 0}, {1, {6}}, {1, {7}, 2}}};
            return true;
        // Both high-byte images come first here, so the low bytes refer to images 0 and 1, whereas
        // RgbAlpha16 puts each low image right after its high one.
        case PixelFields::GreyAlpha16: layout = {4, {{1, {0}}, {1, {2}}, {1, {1}, 0}, {1, {3}, 1}}}; return true;
        default: return false;
    }
}

}  // namespace

void splitPixelRow(PixelFields fields, const unsigned char* pixels, std::size_t width,
                   unsigned char* const* images) {
    const std::size_t pixelBytes = static_cast<std::size_t>(bytesPerPixel(fields));
    ByteFields layout;
    if (byteFields(fields, layout)) {
        for (int i = 0; i < layout.images; ++i) {
            const ByteImage& image = layout.image[i];
            unsigned char* out = images[i];
            const unsigned char* in = pixels;
            for (std::size_t x = 0; x < width; ++x, in += pixelBytes)
                for (int c = 0; c < image.components; ++c) *out++ = in[image.offsets[c]];
            if (image.lowOf < 0) continue;
            const unsigned char* high = images[image.lowOf];
            const std::size_t count = width * static_cast<std::size_t>(image.components);
            // With high byte 0x12 and low byte 0x10 the stored byte is 0xFE; joining adds 0x12 to
            // get 0x110, cut back to 0x10.
            for (std::size_t k = 0; k < count; ++k)
                images[i][k] = static_cast<unsigned char>(images[i][k] - high[k]);  // modulo 256
        }
        return;
    }
    switch (fields) {
        case PixelFields::Rgb555: {
            unsigned char* first = images[0];
            unsigned char* second = images[1];
            for (std::size_t x = 0; x < width; ++x, pixels += 2, first += 3) {
                // The pixel is little-endian: bytes 0x1F 0x80 give 0x801F, which splits into
                // components 31, 0, 0 and a top bit of 1.
                const unsigned value = pixels[0] | pixels[1] << 8;
                first[0] = static_cast<unsigned char>(value & 31);
                first[1] = static_cast<unsigned char>(value >> 5 & 31);
                first[2] = static_cast<unsigned char>(value >> 10 & 31);
                second[x] = static_cast<unsigned char>(value >> 15);
            }
            return;
        }
        default:
            // One image, the pixel's bytes as they stand.
            std::memcpy(images[0], pixels, width * pixelBytes);
            return;
    }
}

void joinPixelRow(PixelFields fields, const unsigned char* const* images, std::size_t width,
                  unsigned char* pixels) {
    const std::size_t pixelBytes = static_cast<std::size_t>(bytesPerPixel(fields));
    ByteFields layout;
    if (byteFields(fields, layout)) {
        for (int i = 0; i < layout.images; ++i) {
            const ByteImage& image = layout.image[i];
            const unsigned char* in = images[i];
            unsigned char* out = pixels;
            if (image.lowOf < 0) {
                for (std::size_t x = 0; x < width; ++x, out += pixelBytes)
                    for (int c = 0; c < image.components; ++c) out[image.offsets[c]] = *in++;
                continue;
            }
            // The high bytes are read from the coded image, not from the joined pixels, and step
            // along with `in` component by component.
            const unsigned char* high = images[image.lowOf];
            for (std::size_t x = 0; x < width; ++x, out += pixelBytes)
                for (int c = 0; c < image.components; ++c, ++in, ++high)
                    out[image.offsets[c]] = static_cast<unsigned char>(*in + *high);  // modulo 256
        }
        return;
    }
    switch (fields) {
        case PixelFields::Rgb555: {
            const unsigned char* first = images[0];
            const unsigned char* second = images[1];
            for (std::size_t x = 0; x < width; ++x, pixels += 2, first += 3) {
                // Without the masks an oversized component would spill into its neighbour: a 32 in
                // first[0] would set the lowest bit of first[1]'s field.
                const unsigned value = (first[0] & 31u) | (first[1] & 31u) << 5 | (first[2] & 31u) << 10 |
                                       (second[x] & 1u) << 15;
                pixels[0] = static_cast<unsigned char>(value);
                pixels[1] = static_cast<unsigned char>(value >> 8);
            }
            return;
        }
        default:
            std::memcpy(pixels, images[0], width * pixelBytes);
            return;
    }
}

}  // namespace plux
