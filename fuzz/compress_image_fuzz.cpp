// Fuzz target: any bytes as a source image, compressed by `plux c` (or `cx`)
// on the in-memory host. Whenever compression succeeds, `plux e` must give
// the source back byte for byte; whenever it fails, nothing may be left.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_run.h"
#include "image/side_information.h"

// The analysed mode's fits run on the calling thread: starting a thread for
// each set of every band cost more than coding a small image, and the
// threads give the same fits (the test suite compares both ways).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    plux::setParallelAnalysis(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plux;
    FakeHost host = fuzz::quietHost();
    const FakeHost::Bytes source(data, data + size);
    host.files["in.img"] = source;

    // The mode comes from the bytes themselves, so every byte stays image.
    unsigned sum = 0;
    for (std::uint8_t byte : source) sum += byte;
    const char* command = sum % 2 ? "cx" : "c";

    const int compressed = fuzz::runCommand(host, command, "in.img", "out.plx");
    fuzz::expectFilesLeft(host, {"in.img"}, compressed, "out.plx");
    if (compressed != 0) return 0;

    const int restored = fuzz::runCommand(host, "e", "out.plx", "back.img");
    if (restored != 0) std::abort();
    if (host.files["back.img"] != source) std::abort();
    return 0;
}
