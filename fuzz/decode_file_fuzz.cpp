// Fuzz target: any bytes as a compressed file, restored by `plux e` on the
// in-memory host, through the container, the tail extension and the coded
// stream exactly as the program reads a real file. The run must end with a
// status (never a crash, a sanitizer report or a hang) and must leave either
// the restored image or nothing. A file whose header claims more samples
// than its length may ask for (fuzz/sample_budget.h) is skipped.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "driver/source_layout.h"
#include "fuzz/fuzz_run.h"
#include "fuzz/sample_budget.h"

namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

struct ClaimedImage {
    std::uint64_t width = 0, height = 0, components = 0;  // components of a pixel
};

// The image the header claims (nothing when the file is too short to say,
// or stores its source), read as the containers lay it out. Version 3: the
// stored Sun raster header (width at bytes 6-7, height at 10-11, big-endian)
// or Targa header (bytes 12-13 and 14-15, little-endian), taken as three
// components a pixel. Version 4: the coded or mode z description's width
// and height (32-bit big-endian at 5 and 9) and its pixel fields' components.
ClaimedImage claimedImage(const std::uint8_t* data, std::size_t size) {
    ClaimedImage image;
    if (size < 4) return image;
    if (std::memcmp(data, "PLX3", 4) == 0) {
        constexpr std::size_t kStart = 4;
        if (size < kStart + 18) return image;
        const std::uint8_t* h = data + kStart;
        const bool sun = h[0] == 0x59 && h[1] == 0xA6 && h[2] == 0x6A && h[3] == 0x95;
        if (sun && size < kStart + 32) return image;
        image.width = sun ? h[6] * 256u + h[7] : h[12] + 256u * h[13];
        image.height = sun ? h[10] * 256u + h[11] : h[14] + 256u * h[15];
        image.components = 3;
    } else if (std::memcmp(data, "PLX4", 4) == 0) {
        constexpr std::size_t kDescription = 8;
        if (size < kDescription + 13) return image;
        const std::uint8_t* d = data + kDescription;
        // Coded (1) and mode z (2) share the fixed fields; a stored source's
        // bytes are copied, not decoded.
        if (d[0] != 1 && d[0] != 2) return image;
        image.width = bigEndian32(d + 5);
        image.height = bigEndian32(d + 9);
        image.components = 8;  // the most any pixel fields take
        if (d[2] < plux::kPixelFieldsCount) {
            const auto fields = static_cast<plux::PixelFields>(d[2]);
            image.components = 0;
            for (int i = 0; i < plux::fieldImageCount(fields); ++i)
                image.components += static_cast<std::uint64_t>(plux::fieldImageComponents(fields, i));
        }
    }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plux;
    const ClaimedImage image = claimedImage(data, size);
    if (!fuzz::withinBudget(image.width, image.height, image.components, size)) return 0;
    FakeHost host = fuzz::quietHost();
    host.files["in.plx"] = FakeHost::Bytes(data, data + size);
    const int status = fuzz::runCommand(host, "e", "in.plx", "out.img");
    fuzz::expectFilesLeft(host, {"in.plx"}, status, "out.img");
    return 0;
}
