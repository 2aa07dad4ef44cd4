// How mode z cuts each coded image into strips, and how a file records them.
// Every strip is a run of whole rows coded as an image of its own, so strips
// encode and decode on separate threads. The cut depends on the image's
// size alone, never on the thread count: the file is the same for any.
//
// Per coded image, after the description (docs/FORMAT.md, "Mode z"):
//
//   rows per strip R, 32-bit big-endian (1 .. min(height, 1024); the last strip takes
//   what is left) | S = ceil(height / R) strip lengths, 64-bit big-endian
//   | the S strips' bytes, in order
//
// An image without pixels (width or height 0) has no strips and no bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plux {

class VolumeFile;

// Strips hold at least this many rows (an image of fewer rows is one strip):
// every strip starts its models afresh and codes its first row without a row
// above. The strip coder's models learn slowly, so a strip costs more than in
// mode c (bench_z_strip_cost, flower.ras: +0.27 % for 2 strips of 756 rows,
// +0.70 % for 4 of 378; flower_palette.tga: +0.86 % for 2 of 378), and 512,
// the most that keeps a lone strip within kZMostStripRows, keeps the
// corpus's tall images in two strips.
inline constexpr int kZLeastStripRows = 512;
// A wide image may take more strips, down to kZLeastWideStripRows rows each,
// while every strip still holds kZWideStripPixels pixels: its models learn as
// much within a strip as a narrower image's do, and a large photograph is
// cut for many cores (6000 x 4000: 15 strips instead of 7, +0.27 % on
// bench/photos/big.ppm, for twice the threads at work).
inline constexpr int kZLeastWideStripRows = 256;
inline constexpr std::int64_t kZWideStripPixels = std::int64_t{3} << 19;
// The most strips of one image, which a reader also holds files to: the
// per-image tables stay small and a forged count is refused at once.
inline constexpr int kZMostStrips = 64;
// The most rows of one strip, which a reader also holds files to: enough for
// the tallest image in kZMostStrips strips, and it bounds the memory one
// strip's pixels take (at most 1024 x 65535 x 3 bytes), whatever height a
// forged description claims.
inline constexpr int kZMostStripRows = (65535 + kZMostStrips - 1) / kZMostStrips;

struct ZStripLayout {
    int rowsPerStrip = 0;  // 0 only for an image without rows
    int count = 0;

    // Rows of strip `strip` of an image `height` rows high.
    int rowsOf(int strip, int height) const;
    int firstRowOf(int strip) const { return strip * rowsPerStrip; }
};

// The encoder's rule: as many strips of at least kZLeastStripRows rows as
// the height holds, or, when more, as many of kZWideStripPixels pixels and at
// least kZLeastWideStripRows rows as the image holds (at most kZMostStrips);
// all of one height but the last, which is at most as high as the others.
ZStripLayout chooseZStrips(int width, int height);

// The strip layout that `rowsPerStrip` gives an image `height` rows high;
// false when no writer of the format can have recorded it.
bool zStripsOf(int height, std::uint64_t rowsPerStrip, ZStripLayout& layout);

// One coded image: its strips and their bytes.
struct ZCodedImage {
    ZStripLayout strips;
    std::vector<std::vector<std::uint8_t>> bytes;  // one entry a strip
};

// The bytes an image takes in the file (its record, lengths and strips).
std::uint64_t zCodedImageSize(const ZCodedImage& image);

// Writes the image's record; ends the run through fatalError on a failure.
void writeZCodedImage(VolumeFile& file, const ZCodedImage& image);

// Reads the record of an image `height` rows high (with pixels). Returns
// false for a layout no writer can have made; a file that ends early is a
// read failure (fatalError). Memory grows only with the bytes the file
// really holds, whatever its lengths say.
bool readZCodedImage(VolumeFile& file, int height, ZCodedImage& image);

}  // namespace plux
