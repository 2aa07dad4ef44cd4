/*
 * Stores and restores the source bytes that follow the pixel data, as a block behind the coded
 * stream: a magic word, an eight-byte length, the bytes, and zeros up to a whole word. The writer
 * copies the tail straight from the source. The reader first steps over the stream's closing zero
 * words, then expects either the end of the file or exactly one such block, whose bytes it appends
 * to the image.
 */
#include "driver/tail_extension.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "driver/image_stream.h"
#include "fileio/errors.h"
#include "fileio/volume_file.h"

namespace plux {

namespace {

constexpr int kWord = 4;
constexpr int kClosingZeroWords = 2;
constexpr const char* kDamagedTail = "This file is damaged: unknown data after the image.\n";

// Negative results are errors and go to fatalError, so the callers here carry on only with a good
// result.
void check(int result) {
    if (result < 0) fatalError(result);
}

// The outer remainder turns 4 into 0 for a tail of whole words: 5 bytes need 3 zeros, 8 need none.
// Magic and length take 12 bytes, so the tail's length alone decides.
std::uint64_t paddingFor(std::uint64_t tailLength) {
    return (kWord - tailLength % kWord) % kWord;
}

}  // namespace

std::uint64_t tailExtensionSize(std::uint64_t tailLength) {
    if (tailLength == 0) return 0;
    // A tail of 5 bytes takes 4 + 8 + 5 + 3 = 20.
    return sizeof kTailMagic + kTailLengthBytes + tailLength + paddingFor(tailLength);
}

void writeTailExtension(VolumeFile& file, SourceReader& source, std::uint64_t tailLength) {
    if (tailLength == 0) return;
    unsigned char head[sizeof kTailMagic + kTailLengthBytes];
    std::memcpy(head, kTailMagic, sizeof kTailMagic);
    // Most significant byte first, whatever the machine's own order: a length of 258 ends in the
    // bytes 01 02.
    for (int i = 0; i < kTailLengthBytes; ++i)
        head[sizeof kTailMagic + i] = static_cast<unsigned char>(tailLength >> (56 - 8 * i));
    check(file.writeBlock(head, sizeof head));
    for (std::uint64_t left = tailLength; left > 0;) {
        std::size_t run = 0;
        const unsigned char* bytes = source.nextRun(left, run);
        check(file.writeBlock(bytes, static_cast<int>(run)));
        left -= run;
    }
    const unsigned char zeros[kWord] = {};
    check(file.writeBlock(zeros, static_cast<int>(paddingFor(tailLength))));
}

std::string readTailExtension(VolumeFile& file, ImageWriter& image) {
    unsigned char word[kWord];
    // The decoder stops two words before the end of a whole stream: the
    // coder's closing zero bytes and the driver's zero word are still to
    // come. They are read even at the end of the file, so a file cut just
    // there is a read error rather than a success.
    for (int i = 0; i < kClosingZeroWords; ++i) {
        check(file.readBlock(word, kWord));
        if (std::memcmp(word, "\0\0\0\0", kWord) != 0) return kDamagedTail;
    }
    // Further zero words may follow the two required ones. The end of the file among them means
    // that there is no tail, which is a success.
    for (;;) {
        if (file.atEnd()) return std::string();
        check(file.readBlock(word, kWord));
        if (std::memcmp(word, "\0\0\0\0", kWord) != 0) break;
    }
    if (std::memcmp(word, kTailMagic, kWord) != 0) return kDamagedTail;

    unsigned char lengthBytes[kTailLengthBytes];
    check(file.readBlock(lengthBytes, kTailLengthBytes));
    std::uint64_t tailLength = 0;
    for (unsigned char byte : lengthBytes) tailLength = tailLength << 8 | byte;
    // The writer makes no block for an empty tail, so a length of 0 is refused as damage.
    if (tailLength == 0) return kDamagedTail;

    std::vector<unsigned char> chunk(kImageBufferSize);
    for (std::uint64_t left = tailLength; left > 0;) {
        // The length comes from the file, so it does not size the buffer: a false, huge length
        // runs into a read error instead of a huge allocation.
        const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        check(file.readBlock(chunk.data(), static_cast<int>(run)));
        image.write(chunk.data(), run);
        left -= run;
    }
    check(file.readBlock(word, static_cast<int>(paddingFor(tailLength))));
    // The block must be the last thing in the file. The tail has already been written to the image
    // when this refusal is returned.
    if (!file.atEnd()) return kDamagedTail;
    return std::string();
}

}  // namespace plux
