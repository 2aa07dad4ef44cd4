// Fuzz target: any bytes as a coded stream for the entropy decoders. The
// first byte picks the model and its maxSymbol pattern; the rest is the
// stream. A decoder must either give values inside their range or stop with
// the "Damaged compressed data" assertion; anything else aborts.
//
// Build and run (from the repository root):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. \
//     fuzz/coding_decode_fuzz.cpp coding/*.cpp fileio/errors.cpp fileio/argument_slots.cpp \
//     -o /tmp/coding_decode_fuzz && /tmp/coding_decode_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "coding/arith.h"
#include "coding/laplace.h"
#include "coding/order0.h"
#include "fileio/errors.h"

namespace {

using namespace plux;

struct FuzzBytes {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t readPos = 0;
    int status = 0;
    void putByte(int) {}
    int getByte() { return readPos < size ? data[readPos++] : 0; }
    int flush() { return 0; }
};

using Coder = BasicArithCoder<FuzzBytes>;
constexpr int kSteps = 4096;

template <class Counts>
void decodeOrder0(Coder& coder, int symbolCount, std::uint8_t pattern) {
    BasicOrder0Model<Coder, Counts> model(symbolCount, 500, 500, 8000);
    model.start(&coder, kDecompress);
    for (int i = 0; i < kSteps; ++i) {
        // Vary maxSymbol as the residual coder does, sometimes past the alphabet.
        const int maxSymbol = (pattern & 1) ? (i * 7 + pattern) % (symbolCount + 3) : symbolCount - 1;
        int symbol = -1;
        model.decode(&symbol, maxSymbol);
        if (symbol < 0 || symbol > maxSymbol || symbol >= symbolCount) std::abort();
    }
    model.finish();
}

void decodeLaplace(Coder& coder, int shift, int escapeSymbol) {
    BasicLaplaceModel<Coder> model(shift, escapeSymbol);
    model.start(&coder, kDecompress);
    const int bound = std::max(escapeSymbol, 0x1FFFF >> shift);
    for (int i = 0; i < kSteps; ++i) {
        int value = 0;
        model.get(&value);
        if (std::abs(value) > (bound << shift)) std::abort();
    }
    model.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t selector = data[0];
    FuzzBytes file{data + 1, size - 1};
    Coder coder;
    coder.initDecoder(&file);
    try {
        switch (selector % 4) {
        case 0:
            // Both layouts of the counts at the magnitude models' size.
            if (selector & 8)
                decodeOrder0<FlatCounts<32>>(coder, 32, selector >> 2);
            else
                decodeOrder0<TreeCounts>(coder, 32, selector >> 2);
            break;
        case 1: decodeOrder0<TreeCounts>(coder, 257, selector >> 2); break;
        case 2: decodeLaplace(coder, 6, 256); break;
        default: decodeLaplace(coder, (selector >> 2) % 4, 16); break;
        }
    } catch (const FatalError& error) {
        if (error.code != kAssertFailed) std::abort();
        if (formatError(error.code).find("Damaged compressed data") == std::string::npos) std::abort();
    }
    return 0;
}
