// The compressed file's container and the image kinds it accepts.
//
//   "PLX" '3' | the source's image header (32 bytes Sun raster, 18 Targa)
//   | the 768 bytes after a Targa type 1 header | the coded stream
//
// Width, height and components are always taken from the copied header.
// Refusals carry the program's exact message; the run then ends with -1.
#pragma once

#include <cstdint>
#include <string>

namespace plux {

class VolumeFile;
class SourceReader;

constexpr int kFormatVersion = 3;  // also the program's minor version
constexpr unsigned char kContainerMagic[4] = {'P', 'L', 'X', '0' + kFormatVersion};
constexpr unsigned char kSunRasterMagic[4] = {0x59, 0xA6, 0x6A, 0x95};
constexpr int kSunRasterHeaderLength = 32;
constexpr int kTargaHeaderLength = 18;
constexpr int kTargaColourMapLength = 768;
// The most bytes of a source that are copied into the container.
constexpr int kLongestImageHeader = kTargaHeaderLength + kTargaColourMapLength;

enum class ImageKind { SunRaster, TargaColourMapped, TargaTrueColour, TargaGrey };

struct ImageLayout {
    ImageKind kind = ImageKind::TargaTrueColour;
    int width = 0;
    int height = 0;
    int components = 3;    // bytes per pixel: 3, or 1 for colour-mapped and grey Targa
    int headerLength = 0;  // image header plus colour map, copied unchanged

    int bits() const { return components == 3 ? 24 : 8; }
    std::uint64_t pixelBytes() const {
        return static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
               static_cast<std::uint64_t>(components);
    }
};

// A layout, or the refusal to print (then `layout` means nothing).
struct HeaderCheck {
    ImageLayout layout;
    std::string refusal;
    bool accepted() const { return refusal.empty(); }
};

bool isSunRaster(const unsigned char* firstFour);

// Compression: reads the source's image header (and colour map) into `head`
// (room for kLongestImageHeader bytes) as far as the source holds it: four
// bytes, then the rest of a Sun raster or Targa header, then a Targa type 1
// colour map. Returns the number of bytes read.
std::size_t readSourceHeader(SourceReader& source, unsigned char* head);

// Compression: the kind and size of a source from its first `available`
// bytes (up to kLongestImageHeader) and its whole length. A source shorter
// than its header, colour map and pixel data is refused, naming `sourceName`.
HeaderCheck checkSourceImage(const unsigned char* head, std::size_t available,
                             std::uint64_t sourceLength, const std::string& sourceName);

// Compression: the magic, the version digit and the copied image header.
int writeContainerHeader(VolumeFile& file, const unsigned char* head, const ImageLayout& layout);

// Decompression, first step: the magic and version. Gives the version (3 or
// 4), or 0 with the refusal in `refusal`. A failed read ends the run through
// fatalError.
int readContainerVersion(VolumeFile& file, std::string& refusal);

// Decompression: reads the rest of the stored image header into `head`, whose
// first four bytes the caller has read already, and gives its layout.
HeaderCheck readStoredHeader(VolumeFile& file, unsigned char* head);

}  // namespace plux
