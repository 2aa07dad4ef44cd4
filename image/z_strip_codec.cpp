// A stand-in strip codec: the strip's samples stored as they are. It keeps
// the strip interface whole while the coder behind it is built.
#include "image/z_strip_codec.h"

#include <cstring>

namespace plux {

void encodeZStrip(const std::uint8_t* pixels, const ZStripView& view, int, int, std::vector<std::uint8_t>& out) {
    const std::size_t rowBytes = static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.components);
    for (int y = 0; y < view.height; ++y) {
        const std::uint8_t* row = pixels + y * view.rowStride;
        out.insert(out.end(), row, row + rowBytes);
    }
}

bool decodeZStrip(const std::uint8_t* bytes, std::size_t size, const ZStripView& view, int profile,
                  std::uint8_t* pixels) {
    const std::size_t rowBytes = static_cast<std::size_t>(view.width) * static_cast<std::size_t>(view.components);
    if (profile != kZProfile || size != rowBytes * static_cast<std::size_t>(view.height)) return false;
    for (int y = 0; y < view.height; ++y)
        std::memcpy(pixels + y * view.rowStride, bytes + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    return true;
}

}  // namespace plux
