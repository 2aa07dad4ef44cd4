// Fuzz target: any bytes as a compressed file, restored by `plux e` on the
// in-memory host, through the container, the tail extension and the coded
// stream exactly as the program reads a real file. The run must end with a
// status (never a crash, a sanitizer report or a hang) and must leave either
// the restored image or nothing.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_run.h"

namespace {

// The image a header claims, read from the stored header as the container
// lays it out (Sun raster: bytes 6-7 and 10-11 big-endian; Targa: bytes 12-13
// and 14-15 little-endian).
bool claimsHugeImage(const std::uint8_t* data, std::size_t size) {
    constexpr std::size_t kStart = 4;  // "PLX3"
    // Mode z (method 2 of version 4) decodes whole strips: its description's
    // width and height (big-endian, at 5 and 9) bound the work as for the
    // other modes.
    if (size >= 8 + 13 && data[3] == '4' && data[8] == 2) {
        const std::uint64_t width = static_cast<std::uint64_t>(data[8 + 7]) << 8 | data[8 + 8];
        const std::uint64_t height = static_cast<std::uint64_t>(data[8 + 11]) << 8 | data[8 + 12];
        const bool wide = data[8 + 5] != 0 || data[8 + 6] != 0 || data[8 + 9] != 0 || data[8 + 10] != 0;
        return wide || width * height > (1u << 17);
    }
    if (size < kStart + 18) return false;
    const std::uint8_t* h = data + kStart;
    const bool sun = h[0] == 0x59 && h[1] == 0xA6 && h[2] == 0x6A && h[3] == 0x95;
    if (sun && size < kStart + 32) return false;
    const unsigned width = sun ? h[6] * 256u + h[7] : h[12] + 256u * h[13];
    const unsigned height = sun ? h[10] * 256u + h[11] : h[14] + 256u * h[15];
    // A damaged stream can decode many samples per byte, so the pixel count
    // bounds the time of a run; the width is free (the rings of a short image
    // hold few rows, so even the widest row costs a few megabytes). 2^14
    // pixels reach a second band of rows; 2^17 let one or two rows of the
    // widest image, 65535 pixels, be decoded whole.
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * height;
    return pixels > (height <= 2 ? (1u << 17) : (1u << 14));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plux;
    if (claimsHugeImage(data, size)) return 0;
    FakeHost host = fuzz::quietHost();
    host.files["in.plx"] = FakeHost::Bytes(data, data + size);
    const int status = fuzz::runCommand(host, "e", "in.plx", "out.img");
    fuzz::expectFilesLeft(host, {"in.plx"}, status, "out.img");
    return 0;
}
