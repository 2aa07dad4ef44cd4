// What cutting an image into mode z strips costs with the strip coder this
// build has: the image coded as 1, 2, 4, ... strips of equal height through
// encodeZStrip, each count's size against one strip, and the count the
// encoder's rule picks. For choosing kZLeastStripRows once the strip coder
// changes (a benchmark, not a test):
//
//   bench_z_strip_cost [--effort N] IMAGE.pgm|IMAGE.ppm ...
//   (bench/imgtool topnm turns a Targa or Sun raster file into one)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/pnm.h"
#include "driver/strip_pool.h"
#include "driver/z_strips.h"
#include "image/z_strip_codec.h"

namespace {

// The coded size of `raster` cut into strips of `rows` rows, the strips
// coded on all cores.
std::uint64_t codedSize(const bench::Raster& raster, int rows, int effort) {
    const int count = (raster.height + rows - 1) / rows;
    std::vector<std::vector<std::uint8_t>> strips(static_cast<std::size_t>(count));
    const std::size_t rowBytes = static_cast<std::size_t>(raster.width) * static_cast<std::size_t>(raster.components);
    plux::runStripTasks(count, 0, [&](int strip) {
        const int first = strip * rows;
        const plux::ZStripView view{raster.width, std::min(rows, raster.height - first), raster.components,
                                    static_cast<std::ptrdiff_t>(rowBytes)};
        plux::encodeZStrip(raster.samples.data() + rowBytes * static_cast<std::size_t>(first), view,
                           plux::kZProfile, effort, strips[static_cast<std::size_t>(strip)]);
    }, [](int) {});
    std::uint64_t size = 0;
    for (const auto& strip : strips) size += strip.size();
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    int effort = 1;
    int first = 1;
    if (argc > 2 && std::string(argv[1]) == "--effort") {
        effort = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: bench_z_strip_cost [--effort N] IMAGE.pgm|IMAGE.ppm ...\n");
        return 2;
    }
    for (int i = first; i < argc; ++i) {
        bench::Raster raster;
        std::string error;
        if (!bench::readPnm(argv[i], raster, error)) {
            std::fprintf(stderr, "%s: %s\n", argv[i], error.c_str());
            return 1;
        }
        const plux::ZStripLayout rule = plux::chooseZStrips(raster.width, raster.height);
        std::printf("%s: %d x %d x %d, the rule: %d strips of %d rows\n", argv[i], raster.width, raster.height,
                    raster.components, rule.count, rule.rowsPerStrip);
        const std::uint64_t whole = codedSize(raster, raster.height, effort);
        for (int strips : {1, 2, 4, 8, 16, 32, 64}) {
            const int rows = (raster.height + strips - 1) / strips;
            if (rows < 1 || (strips > 1 && rows == raster.height)) break;
            const std::uint64_t size = strips == 1 ? whole : codedSize(raster, rows, effort);
            std::printf("  %2d strips of %5d rows: %10llu bytes, %+.3f %%\n", strips, rows,
                        static_cast<unsigned long long>(size), 100.0 * (double(size) - double(whole)) / double(whole));
        }
    }
    return 0;
}
