/*
 * Chooses the strip cut for an image and writes and reads its record. The writer takes its cut
 * from chooseZStrips, while the reader passes the recorded row count through zStripsOf; both round
 * the strip count up from the rows, so the count itself is not stored. File failures leave through
 * check as a thrown FatalError, which leaves readZCodedImage's false to mean an impossible layout.
 */
#include "driver/z_strips.h"

#include <algorithm>

#include "fileio/errors.h"
#include "fileio/volume_file.h"

namespace plux {

namespace {

constexpr int kRowsFieldBytes = 4;
constexpr int kLengthFieldBytes = 8;
// Strip bytes are read in pieces of this size, so that a forged length costs
// no more memory than the file holds.
constexpr std::size_t kReadPiece = 1 << 16;

void check(int result) {
    if (result < 0) fatalError(result);
}

// The highest byte goes first: 512 in 4 bytes becomes 0, 0, 2, 0. Bits above the given width are
// dropped.
void putBigEndian(unsigned char* out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
}

std::uint64_t bigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

}  // namespace

// The last strip takes the remainder: 1025 rows in strips of 513 leave it 512. `strip` must be
// below the count, or the result is zero or negative.
int ZStripLayout::rowsOf(int strip, int height) const {
    return std::min(rowsPerStrip, height - firstRowOf(strip));
}

// Up to 1023 rows the height rule gives one strip, within the 1024 that zStripsOf accepts. A
// minimum of 513 would allow a lone strip of 1025 rows, which the reader refuses.
static_assert(2 * kZLeastStripRows - 1 <= kZMostStripRows, "a lone strip of the rule fits a reader's bound");

ZStripLayout chooseZStrips(int width, int height) {
    if (height <= 0) return {};
    // For 6000 x 4000, 4000 / 256 and 24000000 / 1572864 both give 15, which beats 4000 / 512 = 7;
    // the strips get 267 rows and the last one 262. The product is 64-bit because large sides
    // overflow an int.
    const std::int64_t wideCount = std::min<std::int64_t>(
        height / kZLeastWideStripRows, std::int64_t{std::max(width, 0)} * height / kZWideStripPixels);
    const int count = static_cast<int>(
        std::clamp<std::int64_t>(std::max<std::int64_t>(height / kZLeastStripRows, wideCount), 1, kZMostStrips));
    const int rows = (height + count - 1) / count;
    // Rounding up can leave the last strip empty (height 10, 4 strips of 3
    // would cover 12 rows); the count follows the rows.
    return {rows, (height + rows - 1) / rows};
}

// Accepts any cut within the bounds, not just the one chooseZStrips would make. For 4000 rows, 63
// per strip gives 64 strips and passes, while 62 gives 65 and fails. The bounds are tested before
// the value is narrowed to int.
bool zStripsOf(int height, std::uint64_t rowsPerStrip, ZStripLayout& layout) {
    if (height <= 0 || rowsPerStrip < 1 || rowsPerStrip > static_cast<std::uint64_t>(height) ||
        rowsPerStrip > static_cast<std::uint64_t>(kZMostStripRows))
        return false;
    const int rows = static_cast<int>(rowsPerStrip);
    const int count = (height + rows - 1) / rows;
    if (count > kZMostStrips) return false;
    layout = {rows, count};
    return true;
}

// Must agree with what writeZCodedImage writes, since compressZPixels compares this size with the
// stored one before any file is opened.
std::uint64_t zCodedImageSize(const ZCodedImage& image) {
    std::uint64_t size = kRowsFieldBytes + kLengthFieldBytes * image.bytes.size();
    for (const std::vector<std::uint8_t>& strip : image.bytes) size += strip.size();
    return size;
}

void writeZCodedImage(VolumeFile& file, const ZCodedImage& image) {
    std::vector<unsigned char> head(kRowsFieldBytes + kLengthFieldBytes * image.bytes.size());
    putBigEndian(head.data(), static_cast<std::uint64_t>(image.strips.rowsPerStrip), kRowsFieldBytes);
    for (std::size_t i = 0; i < image.bytes.size(); ++i)
        putBigEndian(head.data() + kRowsFieldBytes + kLengthFieldBytes * i, image.bytes[i].size(),
                     kLengthFieldBytes);
    check(file.writeBlock(head.data(), static_cast<int>(head.size())));
    for (const std::vector<std::uint8_t>& strip : image.bytes)
        // Blocks go in pieces the buffer can take whole.
        for (std::size_t done = 0; done < strip.size();) {
            const std::size_t run = std::min(strip.size() - done, kReadPiece);
            check(file.writeBlock(strip.data() + done, static_cast<int>(run)));
            done += run;
        }
}

bool readZCodedImage(VolumeFile& file, int height, ZCodedImage& image) {
    unsigned char field[kLengthFieldBytes];
    check(file.readBlock(field, kRowsFieldBytes));
    if (!zStripsOf(height, bigEndian(field, kRowsFieldBytes), image.strips)) return false;
    std::vector<std::uint64_t> lengths(static_cast<std::size_t>(image.strips.count));
    // All lengths come before the first strip's bytes; with at most 64 strips this table stays
    // small.
    for (std::uint64_t& length : lengths) {
        check(file.readBlock(field, kLengthFieldBytes));
        length = bigEndian(field, kLengthFieldBytes);
    }
    image.bytes.assign(lengths.size(), {});
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        std::vector<std::uint8_t>& strip = image.bytes[i];
        for (std::uint64_t done = 0; done < lengths[i];) {
            const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(lengths[i] - done, kReadPiece));
            // Grows only by the piece about to be read: a length of 100000 takes 65536 bytes, then
            // 34464. If the file ends early, check throws before the next growth.
            strip.resize(static_cast<std::size_t>(done) + run);
            check(file.readBlock(strip.data() + done, static_cast<int>(run)));
            done += run;
        }
    }
    return true;
}

}  // namespace plux
