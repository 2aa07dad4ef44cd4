#include "driver/container.h"

#include <cstdio>
#include <cstring>

#include "driver/image_stream.h"
#include "fileio/errors.h"
#include "fileio/volume_file.h"

namespace plux {

namespace {

constexpr int kTargaTypeOffset = 2;

int sunRasterField16(const unsigned char* head, int lowByteOffset) {
    return 256 * head[lowByteOffset - 1] + head[lowByteOffset];
}

int targaField16(const unsigned char* head, int offset) {
    return head[offset] + 256 * head[offset + 1];
}

// Sun raster: only the low 16 bits of width and height count.
ImageLayout sunRasterLayout(const unsigned char* head) {
    ImageLayout layout;
    layout.kind = ImageKind::SunRaster;
    layout.width = sunRasterField16(head, 7);
    layout.height = sunRasterField16(head, 11);
    layout.components = 3;
    layout.headerLength = kSunRasterHeaderLength;
    return layout;
}

// Targa: the kind comes from the image type alone; the pixel depth field is
// not looked at (type 2 is three bytes per pixel whatever it says).
HeaderCheck targaLayout(const unsigned char* head) {
    HeaderCheck check;
    ImageLayout& layout = check.layout;
    layout.width = targaField16(head, 12);
    layout.height = targaField16(head, 14);
    layout.headerLength = kTargaHeaderLength;
    switch (head[kTargaTypeOffset]) {
        case 1:
            layout.kind = ImageKind::TargaColourMapped;
            layout.components = 1;
            layout.headerLength += kTargaColourMapLength;
            break;
        case 2:
            layout.kind = ImageKind::TargaTrueColour;
            layout.components = 3;
            break;
        case 3:
            layout.kind = ImageKind::TargaGrey;
            layout.components = 1;
            break;
        default:
            check.refusal = "Unsupported TGA type!\n";
    }
    return check;
}

HeaderCheck tooShort(const std::string& sourceName) {
    HeaderCheck check;
    check.refusal = "ERROR: Input file " + sourceName +
                    " is shorter than its image header and pixel data.\n";
    return check;
}

void readOrFail(VolumeFile& file, unsigned char* destination, int count) {
    const int result = file.readBlock(destination, count);
    if (result < 0) fatalError(result);
}

}  // namespace

bool isSunRaster(const unsigned char* firstFour) {
    return std::memcmp(firstFour, kSunRasterMagic, 4) == 0;
}

std::size_t readSourceHeader(SourceReader& source, unsigned char* head) {
    std::size_t got = source.readUpTo(head, 4);
    if (got < 4) return got;
    const bool sunRaster = isSunRaster(head);
    const std::size_t headerLength = sunRaster ? kSunRasterHeaderLength : kTargaHeaderLength;
    got += source.readUpTo(head + got, headerLength - got);
    if (!sunRaster && got == headerLength && head[kTargaTypeOffset] == 1)
        got += source.readUpTo(head + got, kTargaColourMapLength);
    return got;
}

HeaderCheck checkSourceImage(const unsigned char* head, std::size_t available,
                             std::uint64_t sourceLength, const std::string& sourceName) {
    if (available < 4) return tooShort(sourceName);
    HeaderCheck check;
    if (isSunRaster(head)) {
        if (available < kSunRasterHeaderLength) return tooShort(sourceName);
        // The depth is tested before the type, so a file failing both reports the depth.
        if (head[15] != 24) {
            check.refusal = "Unsupported RAS colour depth!\n";
            return check;
        }
        if (head[23] > 1 && head[23] != 3) {  // type 3 is RGB order: bytes all the same to the codec
            check.refusal = "Unsupported RAS encoding!\n";
            return check;
        }
        check.layout = sunRasterLayout(head);
    } else {
        if (available < kTargaHeaderLength) return tooShort(sourceName);
        check = targaLayout(head);
        if (!check.accepted()) return check;
    }
    const std::uint64_t needed =
        static_cast<std::uint64_t>(check.layout.headerLength) + check.layout.pixelBytes();
    if (available < static_cast<std::size_t>(check.layout.headerLength) || sourceLength < needed)
        return tooShort(sourceName);
    return check;
}

int writeContainerHeader(VolumeFile& file, const unsigned char* head, const ImageLayout& layout) {
    const int result = file.writeBlock(kContainerMagic, 4);
    if (result < 0) return result;
    return file.writeBlock(head, layout.headerLength);
}

int readContainerVersion(VolumeFile& file, std::string& refusal) {
    unsigned char start[4];
    readOrFail(file, start, 4);
    if (std::memcmp(start, kContainerMagic, 3) != 0) {
        refusal = "This file is not an plumo image format file.\n";
        return 0;
    }
    if (start[3] == '3' || start[3] == '4') return start[3] - '0';
    {
        // The version the file asks for; truncating division, so a byte below
        // '0' gives a negative number, as it always has.
        char message[64];
        std::snprintf(message, sizeof message, "Cannot read file. Requires version 1.%02d.\n",
                      (start[3] - 48) % 100);
        refusal = message;
    }
    return 0;
}

HeaderCheck readStoredHeader(VolumeFile& file, unsigned char* head) {
    // Depth and type of a Sun raster header were tested when it was stored.
    if (isSunRaster(head)) {
        readOrFail(file, head + 4, kSunRasterHeaderLength - 4);
        return HeaderCheck{sunRasterLayout(head), std::string()};
    }
    readOrFail(file, head + 4, kTargaHeaderLength - 4);
    HeaderCheck check = targaLayout(head);
    if (check.accepted() && check.layout.kind == ImageKind::TargaColourMapped)
        readOrFail(file, head + kTargaHeaderLength, kTargaColourMapLength);
    return check;
}

}  // namespace plux
