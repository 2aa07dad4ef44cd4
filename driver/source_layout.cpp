#include "driver/source_layout.h"

#include <cstring>

#include "driver/container.h"
#include "driver/netpbm_header.h"
#include "driver/png_chunks.h"

namespace plux {

namespace {

constexpr int kTargaColourMapped = 1;
constexpr int kTargaTrueColour = 2;
constexpr int kTargaGrey = 3;
constexpr int kTargaRunLength = 8;  // added to the type of a run-length image

constexpr int kSunOld = 0;
constexpr int kSunStandard = 1;
constexpr int kSunByteRuns = 2;
constexpr int kSunRgb = 3;

std::uint32_t bigEndian32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

int littleEndian16(const unsigned char* bytes) { return bytes[0] | bytes[1] << 8; }

SourceCheck refused(std::string message) {
    SourceCheck check;
    check.refusal = std::move(message);
    return check;
}

SourceCheck tooShort(const std::string& sourceName) {
    return refused("ERROR: Input file " + sourceName + " is shorter than its image header and pixel data.\n");
}

// The prefix must lie in the file; raw pixel data must too (run-length data
// is measured by its scan). `rowStride` is the bytes a row takes in the file.
SourceCheck placed(SourceCheck check, std::uint64_t rowStride, std::uint64_t sourceLength,
                   const std::string& sourceName) {
    SourceLayout& layout = check.layout;
    if (layout.prefixLength > sourceLength)
        return refused("ERROR: Input file " + sourceName + " ends inside its colour map.\n");
    if (layout.encoding == PixelEncoding::Raw) {
        layout.dataLength = rowStride * static_cast<std::uint64_t>(layout.height);
        if (sourceLength - layout.prefixLength < layout.dataLength) return tooShort(sourceName);
        layout.suffixLength = sourceLength - layout.prefixLength - layout.dataLength;
    }
    return check;
}

SourceCheck checkSunRaster(const unsigned char* head, std::uint64_t sourceLength, const std::string& sourceName) {
    const std::uint32_t width = bigEndian32(head + 4);
    const std::uint32_t height = bigEndian32(head + 8);
    const std::uint32_t depth = bigEndian32(head + 12);
    const std::uint32_t type = bigEndian32(head + 20);
    const std::uint32_t mapLength = bigEndian32(head + 28);

    // The depth is tested before the type, so a file failing both reports the depth.
    if (depth != 1 && depth != 8 && depth != 24 && depth != 32) return refused("Unsupported RAS colour depth!\n");
    if (type != kSunOld && type != kSunStandard && type != kSunByteRuns && type != kSunRgb)
        return refused("Unsupported RAS encoding!\n");
    if (width > 65535 || height > 65535) return refused("Unsupported RAS image size!\n");
    if (mapLength > kLongestSunColourMap) return refused("Unsupported RAS colour map!\n");

    SourceCheck check;
    SourceLayout& layout = check.layout;
    layout.family = SourceFamily::SunRaster;
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.prefixLength = kSunRasterHeaderLength + static_cast<std::uint64_t>(mapLength);
    layout.encoding = type == kSunByteRuns ? PixelEncoding::SunRuns : PixelEncoding::Raw;
    // Rows end on a 16-bit boundary.
    const std::uint64_t rowBits = static_cast<std::uint64_t>(width) * depth;
    const std::uint64_t paddedRow = (rowBits + 15) / 16 * 2;
    switch (depth) {
        case 1: layout.fields = PixelFields::Byte; break;
        case 8: layout.fields = PixelFields::Byte; break;
        case 24: layout.fields = PixelFields::ThreeBytes; break;
        default: layout.fields = PixelFields::AlphaThreeBytes; break;
    }
    // One-bit rasters are not split into samples: such a file is kept as it is.
    check.storeOnly = depth == 1;
    if (!check.storeOnly) layout.rowPadding = static_cast<int>(paddedRow - layout.rowBytes());
    check.version3 = depth == 24 && type != kSunByteRuns && layout.rowPadding == 0 && mapLength == 0;
    SourceCheck result = placed(std::move(check), paddedRow, sourceLength, sourceName);
    // An odd-width raster without its row padding was always read as packed
    // rows; it still is.
    const std::uint64_t packed = kSunRasterHeaderLength + 3 * static_cast<std::uint64_t>(width) * height;
    if (!result.accepted() && depth == 24 && type != kSunByteRuns && mapLength == 0 && packed <= sourceLength) {
        result = SourceCheck{};
        result.version3 = true;
        result.layout.family = SourceFamily::SunRaster;  // names the file if it is stored
    }
    return result;
}

// The fields of a pixel of `depth` bits in an image of the base type; false
// for a depth such an image cannot have.
bool pixelFieldsOf(int baseType, int depth, PixelFields& fields) {
    if (baseType == kTargaTrueColour) {
        if (depth == 15 || depth == 16) fields = PixelFields::Rgb555;
        else if (depth == 24) fields = PixelFields::ThreeBytes;
        else if (depth == 32) fields = PixelFields::ThreeBytesAlpha;
        else return false;
        return true;
    }
    if (depth == 8) fields = PixelFields::Byte;
    else if (depth == 16) fields = PixelFields::TwoBytes;
    else return false;
    return true;
}

SourceCheck checkTarga(const unsigned char* head, std::uint64_t sourceLength, const std::string& sourceName) {
    const int idLength = head[0];
    const int mapType = head[1];
    const int imageType = head[2];
    const int mapEntries = littleEndian16(head + 5);
    const int mapEntryBits = head[7];
    const int depth = head[16];

    const int baseType = imageType & ~kTargaRunLength;
    if (imageType != baseType && imageType != baseType + kTargaRunLength) return refused("Unsupported TGA type!\n");
    if (baseType != kTargaColourMapped && baseType != kTargaTrueColour && baseType != kTargaGrey)
        return refused("Unsupported TGA type!\n");

    SourceCheck check;
    SourceLayout& layout = check.layout;
    layout.family = SourceFamily::Targa;
    layout.width = littleEndian16(head + 12);
    layout.height = littleEndian16(head + 14);
    layout.encoding = imageType == baseType ? PixelEncoding::Raw : PixelEncoding::TargaPackets;
    // A colour-mapped image without map fields has always had the 768 bytes
    // after its header taken as its map; so has one whose depth field does
    // not fit its type.
    const bool knownDepth = pixelFieldsOf(baseType, depth, layout.fields);
    if (layout.encoding == PixelEncoding::Raw && baseType == kTargaColourMapped && mapType == 0) {
        check.version3 = true;
        return check;
    }
    if (!knownDepth) {
        if (layout.encoding == PixelEncoding::Raw) {
            check.version3 = true;
            return check;
        }
        return refused("Unsupported TGA pixel depth!\n");
    }
    // A colour map is there when the header says so, whatever the image type.
    std::uint64_t mapBytes = 0;
    if (mapType != 0) {
        if (mapEntryBits == 0 || mapEntryBits > 32) return refused("Unsupported TGA colour map entry size!\n");
        mapBytes = static_cast<std::uint64_t>(mapEntries) * static_cast<std::uint64_t>((mapEntryBits + 7) / 8);
    }
    layout.prefixLength = kTargaHeaderLength + static_cast<std::uint64_t>(idLength) + mapBytes;

    // The version-3 container copies a fixed header (and 768 bytes for type 1)
    // and codes what follows as pixels of the size it assumes; that is the
    // source's own alignment when the bytes before the pixels fill exactly
    // that space, or whole pixels of it.
    const std::uint64_t beforePixels = static_cast<std::uint64_t>(idLength) + mapBytes;
    if (layout.encoding == PixelEncoding::Raw) {
        if (baseType == kTargaTrueColour) check.version3 = depth == 24 && beforePixels % 3 == 0;
        if (baseType == kTargaGrey) check.version3 = depth == 8 && mapBytes == 0;
        if (baseType == kTargaColourMapped) check.version3 = depth == 8 && beforePixels == kTargaColourMapLength;
    }
    const std::uint64_t rowStride = layout.rowBytes();
    return placed(std::move(check), rowStride, sourceLength, sourceName);
}

}  // namespace

int bytesPerPixel(PixelFields fields) {
    switch (fields) {
        case PixelFields::Byte: return 1;
        case PixelFields::ThreeBytes: return 3;
        case PixelFields::ThreeBytesAlpha:
        case PixelFields::AlphaThreeBytes:
        case PixelFields::GreyAlpha16: return 4;
        case PixelFields::Rgb555:
        case PixelFields::TwoBytes:
        case PixelFields::Grey16: return 2;
        case PixelFields::Rgb16: return 6;
        case PixelFields::RgbAlpha16: return 8;
    }
    return 1;
}

int fieldImageCount(PixelFields fields) {
    switch (fields) {
        case PixelFields::Byte:
        case PixelFields::ThreeBytes: return 1;
        case PixelFields::RgbAlpha16:
        case PixelFields::GreyAlpha16: return 4;
        default: return 2;
    }
}

int fieldImageComponents(PixelFields fields, int image) {
    switch (fields) {
        case PixelFields::Byte:
        case PixelFields::TwoBytes:
        case PixelFields::Grey16:
        case PixelFields::GreyAlpha16: return 1;
        case PixelFields::Rgb16: return 3;
        case PixelFields::RgbAlpha16: return image < 2 ? 3 : 1;
        default: return image == 0 ? 3 : 1;
    }
}

const char* familyExtension(SourceFamily family) {
    switch (family) {
        case SourceFamily::Targa: return ".tga";
        case SourceFamily::SunRaster: return ".ras";
        case SourceFamily::Pgm: return ".pgm";
        case SourceFamily::Ppm: return ".ppm";
        case SourceFamily::Pam: return ".pam";
        case SourceFamily::Png: return ".png";
    }
    return ".tga";
}

SourceCheck checkSource(const unsigned char* head, std::size_t available, std::uint64_t sourceLength,
                        const std::string& sourceName) {
    if (available >= 4 && isSunRaster(head)) {
        if (available < kSunRasterHeaderLength) return tooShort(sourceName);
        return checkSunRaster(head, sourceLength, sourceName);
    }
    if (isNetpbm(head, available)) return checkNetpbm(head, available, sourceLength, sourceName);
    if (isPng(head, available)) return checkPng(sourceLength, sourceName);
    if (available < kTargaHeaderLength) return tooShort(sourceName);
    return checkTarga(head, sourceLength, sourceName);
}

}  // namespace plux
