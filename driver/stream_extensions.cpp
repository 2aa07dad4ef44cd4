/*
 * Writes and reads the records that follow a coded image. Each record goes out as a magic, a
 * big-endian length, the payload and zeros up to a four-byte word. The reader walks the file a
 * word at a time, passes tail bytes to the image writer and hands the check values back without
 * comparing them. Malformed data is reported as a refusal text, while a failed read or write goes
 * to fatalError. The tail must be written before the check, because the reader accepts nothing
 * after the check.
 */
#include "driver/stream_extensions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/byte_buffer.h"
#include "driver/image_stream.h"
#include "fileio/errors.h"
#include "fileio/volume_file.h"

namespace plux {

const char* const kRestoredFileDiffers =
    "This file is damaged: the restored image differs from the one compressed.\n";
const char* const kDamagedTail = "This file is damaged: unknown data after the image.\n";

namespace {

constexpr int kWord = 4;
constexpr int kClosingZeroWords = 2;
constexpr std::uint64_t kCheckPayload = 16;

void check(int result) {
    if (result < 0) fatalError(result);
}

// The outer modulo turns a full word of padding into none: length 5 gives (4 - 1) % 4 = 3, length
// 8 gives 4 % 4 = 0.
std::uint64_t paddingFor(std::uint64_t length) { return (kWord - length % kWord) % kWord; }

void putBigEndian64(unsigned char* out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
}

std::uint64_t bigEndian64(const unsigned char* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = value << 8 | bytes[i];
    return value;
}

void writeExtensionHead(VolumeFile& file, const unsigned char* magic, std::uint64_t length) {
    unsigned char head[4 + kExtensionLengthBytes];
    std::memcpy(head, magic, 4);
    putBigEndian64(head + 4, length);
    check(file.writeBlock(head, sizeof head));
}

bool isZeroWord(const unsigned char* word) { return std::memcmp(word, "\0\0\0\0", kWord) == 0; }

// The padding after an extension's bytes must be zero: anything else is damage.
bool readPadding(VolumeFile& file, std::uint64_t length) {
    // At most three bytes are needed, so one word is room enough. For a length that is a multiple
    // of four, count is 0 and the empty range passes.
    unsigned char pad[kWord] = {};
    const int count = static_cast<int>(paddingFor(length));
    check(file.readBlock(pad, count));
    return std::all_of(pad, pad + count, [](unsigned char b) { return b == 0; });
}

std::uint64_t readLength(VolumeFile& file) {
    unsigned char bytes[kExtensionLengthBytes];
    check(file.readBlock(bytes, kExtensionLengthBytes));
    return bigEndian64(bytes);
}

}  // namespace

std::uint64_t tailExtensionSize(std::uint64_t tailLength) {
    if (tailLength == 0) return 0;
    // Must agree with what writeTailExtension puts out: a 5-byte tail takes 4 + 8 + 5 + 3 = 20
    // bytes.
    return sizeof kTailMagic + kExtensionLengthBytes + tailLength + paddingFor(tailLength);
}

void writeTailExtension(VolumeFile& file, SourceReader& source, std::uint64_t tailLength) {
    if (tailLength == 0) return;
    writeExtensionHead(file, kTailMagic, tailLength);
    // Each run must be at least 1 and at most left: a run of 0 would never end the loop, and a
    // longer one would wrap the unsigned count.
    for (std::uint64_t left = tailLength; left > 0;) {
        std::size_t run = 0;
        const unsigned char* bytes = source.nextRun(left, run);
        check(file.writeBlock(bytes, static_cast<int>(run)));
        left -= run;
    }
    const unsigned char zeros[kWord] = {};
    check(file.writeBlock(zeros, static_cast<int>(paddingFor(tailLength))));
}

void writeCheckExtension(VolumeFile& file, const FileCheck& fileCheck) {
    writeExtensionHead(file, kCheckMagic, kCheckPayload);
    // Sixteen bytes are four whole words, so no padding follows; kCheckExtensionSize counts on
    // that.
    unsigned char payload[kCheckPayload];
    putBigEndian64(payload, fileCheck.length);
    putBigEndian64(payload + 8, fileCheck.digest);
    check(file.writeBlock(payload, sizeof payload));
}

// Tail bytes are written to the image before their padding and the check have been read, so a
// refusal can arrive after output has already grown.
ExtensionsRead readStreamExtensions(VolumeFile& file, ImageWriter& image, const ExtensionRules& rules) {
    ExtensionsRead result;
    const auto damaged = [&result]() -> ExtensionsRead& {
        result.refusal = kDamagedTail;
        return result;
    };
    unsigned char word[kWord];
    if (rules.afterStream) {
        // The decoder stops two words before the end of a whole stream: the
        // coder's closing zero bytes and the driver's zero word are still to
        // come. They are read even at the end of the file, so a file cut just
        // there is a read error rather than a success.
        for (int i = 0; i < kClosingZeroWords; ++i) {
            check(file.readBlock(word, kWord));
            if (!isZeroWord(word)) return damaged();
        }
    }
    bool tailRead = false;
    for (;;) {
        if (file.atEnd()) break;
        check(file.readBlock(word, kWord));
        // Older files may pad with zero words before the tail.
        if (rules.afterStream && !tailRead && isZeroWord(word)) continue;

        // After one tail this test fails, so a second tail falls through to the check comparison
        // and is refused.
        if (!tailRead && std::memcmp(word, kTailMagic, kWord) == 0) {
            const std::uint64_t tailLength = readLength(file);
            if (tailLength == 0) return damaged();
            // Compared before the copy, so a tail of the wrong length adds nothing to the image.
            if (rules.tailLength && *rules.tailLength != tailLength) return damaged();
            ByteBuffer chunk(kImageBufferSize);
            for (std::uint64_t left = tailLength; left > 0;) {
                const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
                check(file.readBlock(chunk.data(), static_cast<int>(run)));
                image.write(chunk.data(), run);
                left -= run;
            }
            if (!readPadding(file, tailLength)) return damaged();
            tailRead = true;
            continue;
        }
        if (std::memcmp(word, kCheckMagic, kWord) != 0) return damaged();
        if (readLength(file) != kCheckPayload) return damaged();
        unsigned char payload[kCheckPayload];
        check(file.readBlock(payload, sizeof payload));
        // Stored before the end of the file is tested, so a refused result may still carry a
        // check; look at the refusal first.
        result.check = FileCheck{bigEndian64(payload), bigEndian64(payload + 8)};
        // The check closes the file.
        if (!file.atEnd()) return damaged();
        break;
    }
    // Catches a file that ends, or goes straight to its check, without the tail it should have. A
    // known length of 0 passes here, and any tail found in that case was refused above.
    if (rules.tailLength && *rules.tailLength > 0 && !tailRead) return damaged();
    if (rules.checkRequired && !result.check) return damaged();
    return result;
}

}  // namespace plux
