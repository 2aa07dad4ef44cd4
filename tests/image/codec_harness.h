// Runs images through the whole codec path as the program does: ImageComp
// into the range coder into a VolumeFile on the in-memory host, and back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plux::testing {

struct TestImage {
    int width = 0;
    int height = 0;
    int bits = 24;  // 24: three components per pixel; otherwise one
    std::vector<std::uint8_t> pixels;  // raster order, components in file order

    int components() const { return bits == 24 ? 3 : 1; }
    std::size_t sampleCount() const {
        return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * components();
    }
};

// The coded stream as the compressed file holds it after the container.
// maxRun 0 hands the components over one by one (put); otherwise in runs of
// 1, 2, ..., maxRun, 1, 2, ... components (putComponents), which cut pixels
// and rows at every place.
std::vector<std::uint8_t> compressImage(const TestImage& image, int analyse = 0, std::size_t maxRun = 0);
// The low 8 bits of every component get returns, in order; maxRun as above
// (get or getComponents).
std::vector<std::uint8_t> decompressImage(const std::vector<std::uint8_t>& stream, int width, int height,
                                          int bits, int analyse = 0, std::size_t maxRun = 0);

// Reads a Sun raster or Targa file's dimensions and pixel bytes; false when
// the file is missing or of another kind.
bool loadRasterFile(const std::string& path, TestImage& image);

}  // namespace plux::testing
