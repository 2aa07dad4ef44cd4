// Fuzz target: any bytes as a source image, compressed by `plux c` (or `cx`)
// on the in-memory host. Whenever compression succeeds, `plux e` must give
// the source back byte for byte; whenever it fails, nothing may be left.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_run.h"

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
