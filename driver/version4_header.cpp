/*
 * Turns the description of a version-4 file into bytes and back, and refuses bytes that do not fit
 * together. The writing side builds the whole description in memory, then puts the magic and a
 * 32-bit length before it. The reading side starts after the magic, gathers that many bytes and
 * parses them in one forward walk. Field order and widths are fixed by hand on both sides, so a
 * change to the writer needs the same change in the parser and in the size constants.
 */
#include "driver/version4_header.h"

#include <algorithm>
#include <cstring>

#include "driver/run_length.h"
#include "fileio/errors.h"
#include "fileio/volume_file.h"
#include "image/z_strip_codec.h"

namespace plux {

const char* const kDamagedDescription = "This file is damaged: its image description is not valid.\n";

namespace {

// Five one-byte fields, two of 4 bytes, three of 8 and the padding flag: 5 + 8 + 24 + 1 = 38.
constexpr std::size_t kFixedCodedBytes = 38;
// Method, family and an 8-byte length: 1 + 1 + 8.
constexpr std::size_t kStoredBytes = 10;
constexpr std::size_t kZProfileBytes = 1;
constexpr int kLongestRowPadding = 3;
constexpr std::size_t kReadChunk = 1 << 16;

// Highest byte first: 640 in 4 bytes gives 0, 0, 2, 128. Bits above the given width are dropped.
void putBigEndian(std::vector<unsigned char>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The inverse of `putBigEndian`: bytes 2, 128 give 2 * 256 + 128 = 640. More than 8 bytes would
// push the first ones out of the result.
std::uint64_t bigEndian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return value;
}

// Checks fields against each other, after the parser has checked each enum value for range. The
// padding bytes, prefix and packet script are not looked at here.
bool consistent(const SourceLayout& layout) {
    if (layout.width > 65535 || layout.height > 65535) return false;
    if (layout.rowPadding > kLongestRowPadding) return false;
    if (layout.encoding == PixelEncoding::TargaPackets && layout.family != SourceFamily::Targa) return false;
    if (layout.encoding == PixelEncoding::SunRuns && layout.family != SourceFamily::SunRaster) return false;
    // A PNG's pixels come only from its image data chunks, and only a PNG has them.
    if ((layout.encoding == PixelEncoding::PngImageData) != (layout.family == SourceFamily::Png)) return false;
    if (layout.family != SourceFamily::SunRaster && layout.rowPadding != 0) return false;
    // Raw data has a length that follows from the dimensions: rows of 15 bytes with 1 of padding,
    // 10 high, must give 160. Packet lengths depend on the pixels, so they cannot be checked this
    // way.
    if (layout.encoding == PixelEncoding::Raw &&
        layout.dataLength != (layout.rowBytes() + static_cast<std::uint64_t>(layout.rowPadding)) *
                                 static_cast<std::uint64_t>(layout.height))
        return false;
    return true;
}

}  // namespace

std::vector<unsigned char> describeStored(SourceFamily family, std::uint64_t sourceLength) {
    std::vector<unsigned char> out;
    out.push_back(static_cast<unsigned char>(StorageMethod::Stored));
    out.push_back(static_cast<unsigned char>(family));
    putBigEndian(out, sourceLength, 8);
    return out;
}

namespace {

// The coded description; mode z puts its profile byte after the fixed fields.
std::vector<unsigned char> describe(StorageMethod method, const SourceLayout& layout,
                                    const std::vector<unsigned char>& prefix, int profile) {
    std::vector<unsigned char> out;
    out.push_back(static_cast<unsigned char>(method));
    out.push_back(static_cast<unsigned char>(layout.family));
    out.push_back(static_cast<unsigned char>(layout.fields));
    out.push_back(static_cast<unsigned char>(layout.encoding));
    out.push_back(static_cast<unsigned char>(layout.rowPadding));
    putBigEndian(out, static_cast<std::uint64_t>(layout.width), 4);
    putBigEndian(out, static_cast<std::uint64_t>(layout.height), 4);
    putBigEndian(out, layout.prefixLength, 8);
    putBigEndian(out, layout.dataLength, 8);
    putBigEndian(out, layout.suffixLength, 8);
    // The flag is 0 both for rows without padding and for padding that was all zero, since the
    // compressor clears such bytes before describing the layout.
    out.push_back(layout.paddingBytes.empty() ? 0 : 1);
    if (method == StorageMethod::ZStrips) out.push_back(static_cast<unsigned char>(profile));
    out.insert(out.end(), layout.paddingBytes.begin(), layout.paddingBytes.end());
    out.insert(out.end(), prefix.begin(), prefix.end());
    // The script goes last and gets no length field here; the parser hands its reader everything
    // that is left.
    if (layout.encoding == PixelEncoding::TargaPackets || layout.encoding == PixelEncoding::SunRuns)
        appendPacketScript(out, layout.packets);
    return out;
}

}  // namespace

std::vector<unsigned char> describeCoded(const SourceLayout& layout, const std::vector<unsigned char>& prefix) {
    return describe(StorageMethod::Coded, layout, prefix, 0);
}

std::vector<unsigned char> describeZ(const SourceLayout& layout, const std::vector<unsigned char>& prefix,
                                     int profile) {
    return describe(StorageMethod::ZStrips, layout, prefix, profile);
}

int writeVersion4Header(VolumeFile& file, const std::vector<unsigned char>& description) {
    std::vector<unsigned char> head(kVersion4Magic, kVersion4Magic + 4);
    // The length counts the description alone, not these 8 bytes of head.
    putBigEndian(head, description.size(), 4);
    int result = file.writeBlock(head.data(), static_cast<int>(head.size()));
    // Blocks go in pieces the buffer can take whole.
    for (std::size_t done = 0; result >= 0 && done < description.size();) {
        const std::size_t run = std::min(description.size() - done, kReadChunk);
        result = file.writeBlock(description.data() + done, static_cast<int>(run));
        done += run;
    }
    return result;
}

// Fills `header` while it checks, so after a false return its contents may be partly set and must
// not be used.
bool parseVersion4Description(const std::vector<unsigned char>& description, Version4Header& header) {
    const unsigned char* at = description.data();
    const unsigned char* const end = at + description.size();
    if (description.empty()) return false;
    if (at[0] == static_cast<unsigned char>(StorageMethod::Stored)) {
        if (description.size() != kStoredBytes || at[1] >= kSourceFamilyCount) return false;
        header.method = StorageMethod::Stored;
        header.layout.family = static_cast<SourceFamily>(at[1]);
        header.storedLength = bigEndian(at + 2, 8);
        return true;
    }
    const bool modeZ = at[0] == static_cast<unsigned char>(StorageMethod::ZStrips);
    if (at[0] != static_cast<unsigned char>(StorageMethod::Coded) && !modeZ) return false;
    // This guards the fixed offsets read below, up to 37, and the profile byte at 38 in mode z.
    if (description.size() < kFixedCodedBytes + (modeZ ? kZProfileBytes : 0)) return false;
    header.method = modeZ ? StorageMethod::ZStrips : StorageMethod::Coded;
    SourceLayout& layout = header.layout;
    if (at[1] >= kSourceFamilyCount || at[2] >= kPixelFieldsCount || at[3] >= kPixelEncodingCount) return false;
    layout.family = static_cast<SourceFamily>(at[1]);
    layout.fields = static_cast<PixelFields>(at[2]);
    layout.encoding = static_cast<PixelEncoding>(at[3]);
    layout.rowPadding = at[4];
    const std::uint64_t width = bigEndian(at + 5, 4);
    const std::uint64_t height = bigEndian(at + 9, 4);
    // Tested while still unsigned, because a large 32-bit value could turn negative as an int and
    // pass the upper limit in `consistent`.
    if (width > 65535 || height > 65535) return false;
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
    layout.prefixLength = bigEndian(at + 13, 8);
    layout.dataLength = bigEndian(at + 21, 8);
    layout.suffixLength = bigEndian(at + 29, 8);
    const int paddingFlag = at[37];
    at += kFixedCodedBytes;
    if (paddingFlag > 1 || !consistent(layout)) return false;
    if (modeZ) {
        // Only the profile this build codes with: another fixes other models.
        header.zProfile = *at++;
        if (header.zProfile != kZProfile) return false;
    }
    if (paddingFlag == 1) {
        const std::uint64_t paddingLength =
            static_cast<std::uint64_t>(layout.height) * static_cast<std::uint64_t>(layout.rowPadding);
        // A set flag with no padding to read is refused, as `describe` sets it only when there are
        // bytes. The length is compared with what remains before the pointer moves.
        if (paddingLength == 0 || paddingLength > static_cast<std::uint64_t>(end - at)) return false;
        layout.paddingBytes.assign(at, at + paddingLength);
        at += paddingLength;
    }
    // Compared as a number first: a 64-bit length from the file could otherwise carry `at` far
    // past `end`.
    if (layout.prefixLength > static_cast<std::uint64_t>(end - at)) return false;
    header.prefix.assign(at, at + layout.prefixLength);
    at += layout.prefixLength;
    if (layout.encoding == PixelEncoding::TargaPackets || layout.encoding == PixelEncoding::SunRuns) {
        if (!parsePacketScript(at, end, packetRuleCount(layout.encoding), largestPacketToken(layout.encoding),
                               layout.packets))
            return false;
    }
    // Leftover bytes refuse the description, so each part has to end exactly where the next
    // begins.
    return at == end;
}

std::string readVersion4Header(VolumeFile& file, Version4Header& header) {
    unsigned char lengthBytes[4];
    const int result = file.readBlock(lengthBytes, 4);
    if (result < 0) fatalError(result);
    const std::uint64_t length = bigEndian(lengthBytes, 4);
    // Read in pieces: memory grows only with what the file really holds.
    std::vector<unsigned char> description;
    // A length of 100000 is read as 65536 and then 34464 bytes. A length of 0 reads nothing, and
    // the parser refuses the empty description.
    for (std::uint64_t done = 0; done < length;) {
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kReadChunk));
        description.resize(static_cast<std::size_t>(done) + run);
        const int read = file.readBlock(description.data() + done, static_cast<int>(run));
        if (read < 0) fatalError(read);
        done += run;
    }
    if (!parseVersion4Description(description, header)) return kDamagedDescription;
    return std::string();
}

}  // namespace plux
