// Fuzz target: any bytes as a source image, compressed by `plux c` (or `cx`, `cz`)
// on the in-memory host. Whenever compression succeeds, `plux e` must give
// the source back byte for byte (a coded PNG: the same pixels and the same
// bytes around its image data chunks); whenever it fails, nothing may be left.
#include <cstddef>
#include <cstdint>

#include "driver/png_chunks.h"
#include "driver/png_pixels.h"
#include "fuzz/fuzz_run.h"
#include "image/side_information.h"

// The analysed mode's fits run on the calling thread: starting a thread for
// each set of every band cost more than coding a small image, and the
// threads give the same fits (the test suite compares both ways).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plux::setParallelAnalysis(false);
    return 0;
}

namespace {

// What a PNG keeps through plux: the bytes before and after its image data
// chunks, and its decoded pixels.
struct PngKept {
    std::vector<unsigned char> before, after, pixels;
};

PngKept keptOf(const std::vector<unsigned char>& file) {
    plux::PngChunks chunks;
    PngKept kept;
    if (!plux::readPngChunks(file.data(), file.size(), "png", chunks).empty()) std::abort();
    if (!plux::decodePngPixels(file.data(), chunks, "png", kept.pixels).empty()) std::abort();
    kept.before.assign(file.begin(), file.begin() + static_cast<long>(chunks.imageDataStart));
    kept.after.assign(file.begin() + static_cast<long>(chunks.imageDataEnd), file.end());
    return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plux;
    FakeHost host = fuzz::quietHost();
    const FakeHost::Bytes source(data, data + size);
    host.files["in.img"] = source;

    // The mode comes from the bytes themselves, so every byte stays image.
    unsigned sum = 0;
    for (std::uint8_t byte : source) sum += byte;
    const char* const commands[] = {"c", "cx", "cz"};
    const char* command = commands[sum % 3];

    const int compressed = fuzz::runCommand(host, command, "in.img", "out.plx");
    fuzz::expectFilesLeft(host, {"in.img"}, compressed, "out.plx");
    if (compressed != 0) return 0;

    const int restored = fuzz::runCommand(host, "e", "out.plx", "back.img");
    if (restored != 0) std::abort();
    const bool codedPng = plux::isPng(source.data(), source.size()) && host.files["out.plx"][8] != 0;  // coded or mode z
    if (!codedPng) {
        if (host.files["back.img"] != source) std::abort();
        return 0;
    }
    const PngKept was = keptOf(source), is = keptOf(host.files["back.img"]);
    if (was.before != is.before || was.after != is.after || was.pixels != is.pixels) std::abort();
    return 0;
}
