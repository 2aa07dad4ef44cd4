// Small crafted image files for the driver's tests.
#pragma once

#include <cstdint>
#include <vector>
#include <xxhash.h>

namespace plux::test {

using Bytes = std::vector<unsigned char>;

// A 32-byte Sun raster header; width and height as their low 16 bits.
inline Bytes sunRasterHeader(int width, int height, int depth = 24, int type = 1) {
    Bytes h(32, 0);
    const unsigned char magic[4] = {0x59, 0xA6, 0x6A, 0x95};
    for (int i = 0; i < 4; ++i) h[i] = magic[i];
    h[6] = static_cast<unsigned char>(width >> 8);
    h[7] = static_cast<unsigned char>(width);
    h[10] = static_cast<unsigned char>(height >> 8);
    h[11] = static_cast<unsigned char>(height);
    h[15] = static_cast<unsigned char>(depth);
    h[23] = static_cast<unsigned char>(type);
    return h;
}

// An 18-byte Targa header.
inline Bytes targaHeader(int type, int width, int height, int idLength = 0, int pixelDepth = 24) {
    Bytes h(18, 0);
    h[0] = static_cast<unsigned char>(idLength);
    h[2] = static_cast<unsigned char>(type);
    h[12] = static_cast<unsigned char>(width);
    h[13] = static_cast<unsigned char>(width >> 8);
    h[14] = static_cast<unsigned char>(height);
    h[15] = static_cast<unsigned char>(height >> 8);
    h[16] = static_cast<unsigned char>(pixelDepth);
    return h;
}

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// `count` bytes counting up from `first`, wrapping at 256.
inline Bytes countingBytes(std::size_t count, int first = 0) {
    Bytes b(count);
    for (std::size_t i = 0; i < count; ++i) b[i] = static_cast<unsigned char>(first + i);
    return b;
}

// The extension that closes every new .plx file: "PLXC", the length 16,
// then the restored file's length and XXH64 digest, all big-endian.
inline Bytes checkExtension(const Bytes& restored) {
    Bytes out{'P', 'L', 'X', 'C', 0, 0, 0, 0, 0, 0, 0, 16};
    const std::uint64_t fields[2] = {restored.size(), XXH64(restored.data(), restored.size(), 0)};
    for (std::uint64_t field : fields)
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(field >> (56 - 8 * i)));
    return out;
}

}  // namespace plux::test
