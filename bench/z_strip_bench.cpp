// Mode z's strip codec on whole images: each image coded as one strip,
// decoded back and compared. Prints bits per byte per image and in total
// (8 x strip bytes / pixel bytes) and the encode and decode rates.
//
//   bench_z_strip [--effort N] image.tga|image.ras|image.ppm|image.pgm ...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/pnm.h"
#include "image/z_strip_codec.h"

namespace {

// After a successful load, pixels holds exactly width x height x components bytes with no padding
// between rows.
struct Image {
    int width = 0, height = 0, components = 0;
    std::vector<std::uint8_t> pixels;
};

// Sun raster (24-bit, types 0 and 1), Targa (types 1, 2, 3) or binary
// PGM/PPM: the pixel bytes as the codec takes them, rows in file order.
bool load(const std::string& path, Image& image) {
    // The name alone selects this branch, and the match is case-sensitive; other files are told
    // apart by their leading bytes.
    if (path.size() > 4 && (path.ends_with(".ppm") || path.ends_with(".pgm"))) {
        bench::Raster r;
        std::string error;
        if (!bench::readPnm(path, r, error)) return false;
        image.width = r.width;
        image.height = r.height;
        image.components = r.components;
        image.pixels = std::move(r.samples);
        return true;
    }
    std::vector<std::uint8_t> b;
    if (!bench::readFile(path, b)) return false;
    std::size_t offset = 0;
    if (b.size() >= 32 && b[0] == 0x59 && b[1] == 0xA6 && b[2] == 0x6A && b[3] == 0x95) {
        // Sun header words are big-endian and the low 16 bits are used: bytes 2 and 128 give 2 *
        // 256 + 128 = 640.
        image.width = b[6] * 256 + b[7];
        image.height = b[10] * 256 + b[11];
        image.components = 3;
        offset = 32;
    } else if (b.size() >= 18) {
        // Targa stores the low byte first, so 640 appears here as 128 and then 2.
        image.width = b[12] + 256 * b[13];
        image.height = b[14] + 256 * b[15];
        if (b[2] == 1) {
            image.components = 1;
            // Skips the 18-byte header and a palette of 256 three-byte entries. The indices
            // themselves are coded, as a single component.
            offset = 18 + 768;
        } else if (b[2] == 2 || b[2] == 3) {
            image.components = b[2] == 2 ? 3 : 1;
            offset = 18;
        } else {
            return false;
        }
    } else {
        return false;
    }
    // Converting the width first keeps the product out of int arithmetic.
    const std::size_t bytes = std::size_t(image.width) * image.height * image.components;
    // A file too short for its stated dimensions is refused; bytes after the pixels are ignored.
    if (b.size() < offset + bytes) return false;
    image.pixels.assign(b.begin() + static_cast<std::ptrdiff_t>(offset),
                        b.begin() + static_cast<std::ptrdiff_t>(offset + bytes));
    return true;
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    int effort = 1;
    int first = 1;
    // The option is recognised only as the first argument. atoi turns text that is not a number
    // into 0.
    if (argc > 2 && std::strcmp(argv[1], "--effort") == 0) {
        effort = std::atoi(argv[2]);
        first = 3;
    }
    double totalPixels = 0, totalCoded = 0, encodeTime = 0, decodeTime = 0;
    bool allExact = true;
    std::printf("%-28s %10s %10s %7s %8s %8s\n", "image", "pixel B", "coded B", "bpb", "enc MB/s", "dec MB/s");
    for (int i = first; i < argc; ++i) {
        Image image;
        if (!load(argv[i], image)) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 2;
        }
        // The stride equals the row's byte count because rows are packed. The decoder gets this
        // same view, with the dimensions, profile and coded size supplied from outside the coded
        // bytes.
        const plux::ZStripView view{image.width, image.height, image.components,
                                    static_cast<std::ptrdiff_t>(image.width) * image.components};
        std::vector<std::uint8_t> coded;
        const auto t0 = std::chrono::steady_clock::now();
        plux::encodeZStrip(image.pixels.data(), view, plux::kZProfile, effort, coded);
        const auto t1 = std::chrono::steady_clock::now();
        // Allocating and zero-filling this buffer falls between t1 and t2, so it counts towards
        // the decode time.
        std::vector<std::uint8_t> back(image.pixels.size());
        const bool ok = plux::decodeZStrip(coded.data(), coded.size(), view, plux::kZProfile, back.data());
        const auto t2 = std::chrono::steady_clock::now();
        // A mismatch is remembered but does not stop the loop, so the remaining images are still
        // measured.
        const bool exact = ok && back == image.pixels;
        allExact = allExact && exact;
        const double n = double(image.pixels.size());
        // Summing bytes weights the total by image size: 1000 bytes coded to 500 and 3000 coded to
        // 600 give 8 * 1100 / 4000 = 2.2 bits per byte, not the 2.8 that averaging 4.0 and 1.6
        // would give.
        totalPixels += n;
        totalCoded += double(coded.size());
        encodeTime += seconds(t0, t1);
        decodeTime += seconds(t1, t2);
        const char* name = std::strrchr(argv[i], '/');
        std::printf("%-28s %10.0f %10zu %7.3f %8.2f %8.2f%s\n", name ? name + 1 : argv[i], n, coded.size(),
                    8.0 * double(coded.size()) / n, n / 1e6 / seconds(t0, t1), n / 1e6 / seconds(t1, t2),
                    exact ? "" : "  MISMATCH");
    }
    std::printf("%-28s %10.0f %10.0f %7.4f %8.2f %8.2f\n", "total", totalPixels, totalCoded,
                8.0 * totalCoded / totalPixels, totalPixels / 1e6 / encodeTime, totalPixels / 1e6 / decodeTime);
    return allExact ? 0 : 1;
}
