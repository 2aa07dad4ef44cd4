// Mode z's strip codec: one strip of an image (a run of whole rows) coded as
// an image of its own, with its own coder and models, so that strips encode
// and decode on separate threads and the bytes never depend on how many run.
// The caller cuts the image into strips, records how and stores each strip's
// bytes; this codec sees one strip's pixels and its bytes only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plux {

// The one profile this build writes and reads. A profile fixes every model,
// context and rate of the strip coder; a file names the profile it was made
// with, and a decoder refuses one it does not know.
inline constexpr int kZProfile = 1;

struct ZStripView {
    int width = 0;          // 1 to 65535
    int height = 0;         // 1 to 65535
    int components = 0;     // 1 or 3, interleaved in each row
    std::ptrdiff_t rowStride = 0;  // bytes from one row to the next
};

// Appends the strip's coded bytes to `out`. `effort` is the analysis effort
// (1 to 9), the encoder's free choice: every effort decodes the same way.
// Runs on the calling thread only and allocates nothing global; a shortage
// of memory throws std::bad_alloc.
void encodeZStrip(const std::uint8_t* pixels, const ZStripView& view, int profile, int effort,
                  std::vector<std::uint8_t>& out);

// Decodes `size` bytes into the strip's pixels. Returns false when the bytes
// are not a strip of this shape and profile (damaged, cut short, or with
// bytes left over); it never reads outside them and always ends.
bool decodeZStrip(const std::uint8_t* bytes, std::size_t size, const ZStripView& view, int profile,
                  std::uint8_t* pixels);

}  // namespace plux
