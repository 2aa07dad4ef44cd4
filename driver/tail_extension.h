// The tail extension: source bytes beyond the container header and the pixel
// data (a Targa identification field pushes pixel data out, odd-width Sun
// raster padding, a Targa 2.0 footer, trailing data) are kept after the coded
// stream's final zero word, so the restored file equals the source:
//
//   "PLXT" | tail length, 64-bit big-endian | tail bytes | zero bytes to a whole word
//
// A source without a tail gets no extension. A reader that knows nothing of
// it stops before it: the coded stream is complete without it.
#pragma once

#include <cstdint>
#include <string>

namespace plux {

class VolumeFile;
class SourceReader;
class ImageWriter;

constexpr unsigned char kTailMagic[4] = {'P', 'L', 'X', 'T'};
constexpr int kTailLengthBytes = 8;

// Bytes the extension of a tail of `tailLength` bytes takes in the file (0 for none).
std::uint64_t tailExtensionSize(std::uint64_t tailLength);

// Writes the extension holding the next `tailLength` bytes of the source. The
// file's word must be empty (the final zero word has been put).
void writeTailExtension(VolumeFile& file, SourceReader& source, std::uint64_t tailLength);

// After the decoder has finished: skips the zero words that close the stream,
// then copies a tail, if there is one, to the restored image. Returns the
// refusal to print for a file whose data after the stream is not an
// extension, or empty. Read failures end the run through fatalError.
std::string readTailExtension(VolumeFile& file, ImageWriter& image);

}  // namespace plux
