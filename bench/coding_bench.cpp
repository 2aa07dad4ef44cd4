// Throughput of the entropy coders on memory: the range coder's binary
// decisions, the order-0 model as the residual coder uses it (32 symbols,
// a skewed source, maxSymbol 19) in both layouts of its counts (the codec's
// flat table and the tree) and the Laplace model. Each benchmark
// encodes, or decodes, a fixed-seed stream of one million steps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "coding/arith.h"
#include "coding/laplace.h"
#include "coding/order0.h"

namespace {

using namespace plux;

// A byte file in memory with the byte operations the coder uses.
struct MemoryBytes {
    void putByte(int b) { bytes.push_back(static_cast<std::uint8_t>(b)); }
    // Past the end it returns zeros instead of failing, so reading beyond the last byte is
    // defined.
    int getByte() { return readPos < bytes.size() ? bytes[readPos++] : 0; }
    int flush() { return 0; }
    std::vector<std::uint8_t> bytes;
    std::size_t readPos = 0;
    int status = 0;
};

using Coder = BasicArithCoder<MemoryBytes>;
// Sets both the length of the streams and the item count reported, so the items per second are
// coding steps per second.
constexpr int kSteps = 1'000'000;

std::vector<int> skewedSymbols() {
    std::mt19937 random(1);
    std::geometric_distribution<int> source(0.25);
    std::vector<int> symbols(kSteps);
    // About a quarter of the draws are 0 and each further value is three quarters as likely as the
    // one before. The cap keeps symbols within the limit of 19 given to encode and decode.
    for (int& s : symbols) s = std::min(source(random), 19);
    return symbols;
}

std::vector<int> laplaceValues() {
    std::mt19937 random(2);
    std::geometric_distribution<int> source(0.02);
    std::vector<int> values(kSteps);
    // One draw picks the sign by its parity, the next the size, which averages 49 (0.98 / 0.02).
    // Both branches can give 0.
    for (int& v : values) v = random() % 2 ? source(random) : -source(random);
    return values;
}

template <class Counts>
MemoryBytes encodeOrder0(const std::vector<int>& symbols) {
    MemoryBytes file;
    // Reserving up front keeps most of the vector's growth out of the measured time.
    file.bytes.reserve(kSteps);
    Coder coder;
    coder.initEncoder(&file);
    // Order0Decode builds its model with the same four numbers and passes the same limit of 19.
    // Change them together, or the decoder no longer follows the encoder's model.
    BasicOrder0Model<Coder, Counts> model(32, 2000, 200, 8000);
    model.start(&coder, kCompress);
    for (int s : symbols) model.encode(s, 19);
    // The model is finished before the coder, and both before file is returned, as the coder
    // writes through a pointer to this local object.
    model.finish();
    coder.finish();
    return file;
}

MemoryBytes encodeLaplace(const std::vector<int>& values) {
    MemoryBytes file;
    file.bytes.reserve(2 * kSteps);
    Coder coder;
    coder.initEncoder(&file);
    BasicLaplaceModel<Coder> model(6, 256);
    model.start(&coder, kCompress);
    for (int v : values) model.put(v);
    model.finish();
    coder.finish();
    return file;
}

template <class Counts>
void Order0Encode(benchmark::State& state) {
    // Drawn before the timed loop, so generating the symbols is not measured. DoNotOptimize keeps
    // the compiler from dropping a result nobody uses.
    const std::vector<int> symbols = skewedSymbols();
    for (auto _ : state) benchmark::DoNotOptimize(encodeOrder0<Counts>(symbols).bytes.size());
    state.SetItemsProcessed(state.iterations() * kSteps);
}

template <class Counts>
void Order0Decode(benchmark::State& state) {
    MemoryBytes file = encodeOrder0<Counts>(skewedSymbols());
    for (auto _ : state) {
        // Rewinds the stream, which is encoded once before timing. Without this, the second
        // iteration would start at the end and read only zeros.
        file.readPos = 0;
        Coder coder;
        coder.initDecoder(&file);
        BasicOrder0Model<Coder, Counts> model(32, 2000, 200, 8000);
        model.start(&coder, kDecompress);
        int symbol = 0;
        for (int i = 0; i < kSteps; ++i) model.decode(&symbol, 19);
        benchmark::DoNotOptimize(symbol);
        model.finish();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void LaplaceEncode(benchmark::State& state) {
    const std::vector<int> values = laplaceValues();
    for (auto _ : state) benchmark::DoNotOptimize(encodeLaplace(values).bytes.size());
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void LaplaceDecode(benchmark::State& state) {
    MemoryBytes file = encodeLaplace(laplaceValues());
    for (auto _ : state) {
        file.readPos = 0;
        Coder coder;
        coder.initDecoder(&file);
        // The same two numbers as in encodeLaplace, which wrote the stream; the two places have to
        // agree.
        BasicLaplaceModel<Coder> model(6, 256);
        model.start(&coder, kDecompress);
        int value = 0;
        for (int i = 0; i < kSteps; ++i) model.get(&value);
        benchmark::DoNotOptimize(value);
        model.finish();
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

void BinaryDecisions(benchmark::State& state) {
    std::mt19937 random(3);
    std::vector<int> bits(kSteps);
    // One bit in eight is set on average, in line with the 7 and 1 passed to encodeBinary. Such a
    // bit carries about 0.54 bits of information, so a million need some 68,000 bytes, well within
    // the 250,000 reserved below.
    for (int& b : bits) b = random() % 8 == 0;
    for (auto _ : state) {
        MemoryBytes file;
        file.bytes.reserve(kSteps / 4);
        Coder coder;
        coder.initEncoder(&file);
        for (int b : bits) coder.encodeBinary(b, 7, 1);
        coder.finish();
        benchmark::DoNotOptimize(file.bytes.size());
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}

// The seeds are fixed, so the flat and tree runs code identical symbols and their times compare
// the layouts of the counts.
BENCHMARK(Order0Encode<FlatCounts<32>>)->Unit(benchmark::kMillisecond);
BENCHMARK(Order0Decode<FlatCounts<32>>)->Unit(benchmark::kMillisecond);
BENCHMARK(Order0Encode<TreeCounts>)->Unit(benchmark::kMillisecond);
BENCHMARK(Order0Decode<TreeCounts>)->Unit(benchmark::kMillisecond);
BENCHMARK(LaplaceEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(LaplaceDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BinaryDecisions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
