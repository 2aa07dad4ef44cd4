// Which container a source takes, and how its bytes are laid out, from its
// header alone.
#include <gtest/gtest.h>

#include "driver/source_layout.h"
#include "tests/driver/image_files.h"

namespace plux {
namespace {

using test::Bytes;
using test::sunRasterHeader;
using test::targaHeader;

// Outcomes of checkSource as the test sorts them: a set version3 flag gives Version3, otherwise
// storeOnly gives Stored, otherwise the row counts as Version4. Refused is told by the refusal
// text alone and has no flag compared.
enum class Road { Version3, Version4, Stored, Refused };

// A row need only name its first four members. The layout members are compared for Version4 rows
// alone, so the defaults (bytes, raw, no prefix, no padding) are expectations there and carry no
// weight on the other roads.
struct LayoutCase {
    const char* what;
    Bytes header;
    // Length claimed for the whole file, given apart from the header so that no row has to hold
    // pixel bytes. Three 24-bit pixels make 9 bytes, padded to 10, so two rows after the Sun
    // header give 32 + 20.
    std::uint64_t sourceLength;
    Road road;
    PixelFields fields = PixelFields::Byte;
    PixelEncoding encoding = PixelEncoding::Raw;
    // Bytes ahead of the first pixel: header, id and colour map, as in 18 + 2 + 768.
    std::uint64_t prefixLength = 0;
    // Fill bytes at the end of one row: 5 one-byte pixels in a 6-byte row leave 1.
    int rowPadding = 0;
    // The whole message is compared. The empty default makes each accepted row assert that nothing
    // was refused.
    const char* refusal = "";
};

// Works on its own copy of the header. The map takes entries * bits / 8 bytes, so 16 entries of 24
// bits are the 48 bytes that the rows add to their lengths.
Bytes withMap(Bytes header, int entries, int bits) {
    header[1] = 1;
    // The entry count is stored low byte first: 256 becomes 0 and then 1.
    header[5] = static_cast<unsigned char>(entries);
    header[6] = static_cast<unsigned char>(entries >> 8);
    header[7] = static_cast<unsigned char>(bits);
    return header;
}

// The length is in bytes and stored high byte first, so 768 becomes 3 and then 0. Only the low 16
// bits are written; the two bytes above them stay as they came.
Bytes sunWithMap(Bytes header, unsigned length) {
    header[27] = 1;
    header[30] = static_cast<unsigned char>(length >> 8);
    header[31] = static_cast<unsigned char>(length);
    return header;
}

Bytes wideSun() {
    Bytes h = sunRasterHeader(0, 4);
    h[5] = 1;  // width 65536
    return h;
}

// Many neighbouring rows differ in one point, to pin where the road changes. For 24-bit Targa an
// id of 6 puts the pixels at byte 24 and gives Version3, while an id of 5 puts them at 23 and
// gives Version4. A row added here needs a length that agrees with its header, or it tests the
// length check instead.
const LayoutCase kCases[] = {
    {"sun 24 even width", sunRasterHeader(4, 2), 32 + 24, Road::Version3, PixelFields::ThreeBytes},
    {"sun 24 type 3", sunRasterHeader(4, 2, 24, 3), 32 + 24, Road::Version3, PixelFields::ThreeBytes},
    {"sun 24 odd width", sunRasterHeader(3, 2), 32 + 20, Road::Version4, PixelFields::ThreeBytes,
     PixelEncoding::Raw, 32, 1},
    {"sun 24 odd width unpadded", sunRasterHeader(3, 2), 32 + 18, Road::Version3},
    {"sun 8 with map", sunWithMap(sunRasterHeader(5, 5, 8), 768), 32 + 768 + 30, Road::Version4,
     PixelFields::Byte, PixelEncoding::Raw, 32 + 768, 1},
    {"sun 32", sunRasterHeader(5, 5, 32), 32 + 100, Road::Version4, PixelFields::AlphaThreeBytes,
     PixelEncoding::Raw, 32},
    {"sun 24 byte runs", sunRasterHeader(5, 5, 24, 2), 40, Road::Version4, PixelFields::ThreeBytes,
     PixelEncoding::SunRuns, 32, 1},
    {"sun 1", sunRasterHeader(17, 3, 1), 32 + 12, Road::Stored},
    {"sun 16", sunRasterHeader(4, 2, 16), 100, Road::Refused, {}, {}, 0, 0, "Unsupported RAS colour depth!\n"},
    {"sun type 5", sunRasterHeader(4, 2, 24, 5), 100, Road::Refused, {}, {}, 0, 0, "Unsupported RAS encoding!\n"},
    {"sun too wide", wideSun(), 100, Road::Refused, {}, {}, 0, 0, "Unsupported RAS image size!\n"},
    {"sun map past the end", sunWithMap(sunRasterHeader(2, 2, 8), 768), 32 + 700, Road::Refused, {}, {}, 0, 0,
     "ERROR: Input file x ends inside its colour map.\n"},
    {"targa 24, id of 6", targaHeader(2, 4, 4, 6), 18 + 6 + 48, Road::Version3, PixelFields::ThreeBytes},
    {"targa 24, id of 5", targaHeader(2, 4, 4, 5), 18 + 5 + 48, Road::Version4, PixelFields::ThreeBytes,
     PixelEncoding::Raw, 23},
    {"targa 24, map of 48 bytes", withMap(targaHeader(2, 4, 4), 16, 24), 18 + 48 + 48, Road::Version3},
    {"targa 32", targaHeader(2, 4, 4, 0, 32), 18 + 64, Road::Version4, PixelFields::ThreeBytesAlpha,
     PixelEncoding::Raw, 18},
    {"targa 16", targaHeader(2, 4, 4, 0, 16), 18 + 32, Road::Version4, PixelFields::Rgb555, PixelEncoding::Raw, 18},
    {"targa 15", targaHeader(2, 4, 4, 0, 15), 18 + 32, Road::Version4, PixelFields::Rgb555, PixelEncoding::Raw, 18},
    {"targa 10, 24 bits", targaHeader(10, 4, 4), 30, Road::Version4, PixelFields::ThreeBytes,
     PixelEncoding::TargaPackets, 18},
    {"targa 9 with map", withMap(targaHeader(9, 4, 4, 2, 8), 256, 24), 18 + 2 + 768 + 5, Road::Version4,
     PixelFields::Byte, PixelEncoding::TargaPackets, 18 + 2 + 768},
    {"targa 11, 16 bits", targaHeader(11, 4, 4, 0, 16), 30, Road::Version4, PixelFields::TwoBytes,
     PixelEncoding::TargaPackets, 18},
    {"targa 10, 8 bits", targaHeader(10, 4, 4, 0, 8), 30, Road::Refused, {}, {}, 0, 0,
     "Unsupported TGA pixel depth!\n"},
    {"targa type 12", targaHeader(12, 4, 4), 100, Road::Refused, {}, {}, 0, 0, "Unsupported TGA type!\n"},
    {"targa 3, id of 3", targaHeader(3, 4, 4, 3, 8), 18 + 3 + 16, Road::Version3},
    {"targa 3, 16 bits", targaHeader(3, 4, 4, 0, 16), 18 + 32, Road::Version4, PixelFields::TwoBytes,
     PixelEncoding::Raw, 18},
    {"targa 1, map of 768", withMap(targaHeader(1, 4, 4, 0, 8), 256, 24), 18 + 768 + 16, Road::Version3},
    {"targa 1, map of 48", withMap(targaHeader(1, 4, 4, 0, 8), 16, 24), 18 + 48 + 16, Road::Version4,
     PixelFields::Byte, PixelEncoding::Raw, 18 + 48},
    {"targa 1, no map fields", targaHeader(1, 4, 4, 0, 8), 18 + 768 + 16, Road::Version3},
    {"targa 1, odd depth field", targaHeader(1, 4, 4), 18 + 768 + 16, Road::Version3},
    {"targa map entry of 0 bits", withMap(targaHeader(2, 4, 4, 0, 32), 4, 0), 100, Road::Refused, {}, {}, 0, 0,
     "Unsupported TGA colour map entry size!\n"},
    {"targa pixels past the end", targaHeader(2, 4, 4, 0, 32), 18 + 63, Road::Refused, {}, {}, 0, 0,
     "ERROR: Input file x is shorter than its image header and pixel data.\n"},
    {"targa short header", Bytes(17, 0), 17, Road::Refused, {}, {}, 0, 0,
     "ERROR: Input file x is shorter than its image header and pixel data.\n"},
};

TEST(SourceLayout, EachHeaderTakesItsRoadAndLayout) {
    for (const LayoutCase& c : kCases) {
        // Only the header bytes are handed over; the length stands in for the rest of the file.
        // The name x is what the expected messages repeat.
        const SourceCheck check = checkSource(c.header.data(), c.header.size(), c.sourceLength, "x");
        EXPECT_EQ(check.refusal, c.refusal) << c.what;
        if (c.road == Road::Refused) continue;
        // Version3 is asked first, so it wins if both flags were set.
        const Road road = check.version3 ? Road::Version3 : check.storeOnly ? Road::Stored : Road::Version4;
        EXPECT_EQ(road, c.road) << c.what;
        if (c.road != Road::Version4) continue;
        const SourceLayout& layout = check.layout;
        EXPECT_EQ(layout.fields, c.fields) << c.what;
        EXPECT_EQ(layout.encoding, c.encoding) << c.what;
        EXPECT_EQ(layout.prefixLength, c.prefixLength) << c.what;
        EXPECT_EQ(layout.rowPadding, c.rowPadding) << c.what;
        // Raw data has a length that follows from the header, so prefix, pixels and suffix must
        // add up to the source with no gap. The length of packets can't be known from a header, so
        // those rows skip the sum.
        if (c.encoding == PixelEncoding::Raw) {
            EXPECT_EQ(layout.prefixLength + layout.dataLength + layout.suffixLength, c.sourceLength) << c.what;
        }
    }
}

}  // namespace
}  // namespace plux
