// What a .plx file keeps after its coded stream, each extension a magic, a
// 64-bit big-endian length and that many bytes, padded with zero bytes to a
// whole word:
//
//   "PLXT" | tail length | the source's bytes beyond the image data (a Targa
//            identification field or footer, Sun raster row padding, trailing
//            data), absent when there are none
//   "PLXC" | 16          | the restored file's length and XXH64 digest
//
// A reader that knows nothing of them stops before them: the coded stream is
// complete without them. Files written before the check existed end after the
// tail (or the stream) and still restore.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plux {

class VolumeFile;
class SourceReader;
class ImageWriter;

constexpr unsigned char kTailMagic[4] = {'P', 'L', 'X', 'T'};
constexpr unsigned char kCheckMagic[4] = {'P', 'L', 'X', 'C'};
constexpr int kExtensionLengthBytes = 8;

// The restored file as the compressor read it.
struct FileCheck {
    std::uint64_t length = 0;
    std::uint64_t digest = 0;
    bool operator==(const FileCheck&) const = default;
};

// Bytes the extension of a tail of `tailLength` bytes takes in the file (0 for none).
std::uint64_t tailExtensionSize(std::uint64_t tailLength);
constexpr std::uint64_t kCheckExtensionSize = 4 + kExtensionLengthBytes + 16;

// Writes the extension holding the next `tailLength` bytes of the source. The
// file's word must be empty (the final zero word has been put).
void writeTailExtension(VolumeFile& file, SourceReader& source, std::uint64_t tailLength);
void writeCheckExtension(VolumeFile& file, const FileCheck& check);

// How the extensions of a file are to be read.
struct ExtensionRules {
    bool afterStream = true;     // two closing zero words come first, and zero words may pad
    bool checkRequired = false;  // files of the newer container always carry the check
    std::optional<std::uint64_t> tailLength;  // when known, the tail must have this length
};

struct ExtensionsRead {
    std::string refusal;  // the message to print for damaged data, or empty
    std::optional<FileCheck> check;
};

// After the decoder has finished (or a stored source was copied): copies a
// tail, if there is one, to the restored image and reads the check. Read
// failures (a file cut short) end the run through fatalError.
ExtensionsRead readStreamExtensions(VolumeFile& file, ImageWriter& image, const ExtensionRules& rules);

// The message for a restored file that differs from its check.
extern const char* const kRestoredFileDiffers;
// The message for data after the image that is not an extension.
extern const char* const kDamagedTail;

}  // namespace plux
