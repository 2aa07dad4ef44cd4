// Cost of the run-length layer on a large generated image, for callgrind:
//
//   bench_run_length targa|sun FILE     writes the file, then scans, decodes
//                                       and re-encodes it (checked)
//   valgrind --tool=callgrind --toggle-collect='plux::bench::*' ...
//
// Each phase is one function, so --toggle-collect counts it alone; divide by
// the pixel bytes (printed).
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "driver/byte_sink.h"
#include "driver/image_stream.h"
#include "driver/sun_runs.h"
#include "driver/targa_packets.h"
#include "fileio/posix_host.h"

namespace plux::bench {

// Collects everything an encoder writes, in order. It only appends, so each encode call whose
// bytes are compared needs a fresh one.
struct Memory : ByteSink {
    std::vector<unsigned char> bytes;
    void write(const unsigned char* data, std::size_t count) override { bytes.insert(bytes.end(), data, data + count); }
};

// A picture of flat patches (long runs), smooth gradients (short runs and
// raw stretches) and noise (raw packets), as textures and renders mix them.
std::vector<unsigned char> picture(std::uint32_t width, std::uint32_t height, std::size_t bpp) {
    // Widening the first factor makes the whole product std::size_t: 4000 x 3000 x 4 is 48,000,000
    // bytes.
    std::vector<unsigned char> pixels(std::size_t{width} * height * bpp);
    // The fixed seed gives the same noise in every run, so instruction counts from different
    // builds compare like with like.
    std::mt19937 random(7);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Patches are 500 x 500 and the three kinds alternate along both axes: x = 1200, y =
            // 600 gives (2 + 1) % 3 = 0, a flat patch.
            const unsigned region = (x / 500 + y / 500) % 3;
            unsigned char* p = &pixels[(std::size_t{y} * width + x) * bpp];
            for (std::size_t c = 0; c < bpp; ++c) {
                unsigned value = 0;
                // Flat patches repeat one pixel, 0, 40, 80 and, with four components, 120. In a
                // gradient x / 3 holds a value for up to three neighbouring pixels before it steps
                // by one, which keeps runs short.
                if (region == 0) value = 40 * static_cast<unsigned>(c);
                else if (region == 1) value = (x / 3 + y + static_cast<unsigned>(c) * 50) & 255;
                else value = random() & 255;
                p[c] = static_cast<unsigned char>(value);
            }
        }
    return pixels;
}

// Kept out of line, like decode and encode, so that the profiler finds a function to toggle on.
// The caller takes an empty string as acceptance; script and encoded carry the results.
__attribute__((noinline)) std::string scan(Host& host, const std::string& path, bool sun,
                                           const TargaPacketGeometry& geometry, std::uint64_t bytes,
                                           PacketScript& script, std::uint64_t& encoded) {
    SourceReader source(host.openRead(path), path);
    return sun ? scanSunRuns(source, bytes, path, script, encoded)
               : scanTargaPackets(source, geometry, path, script, encoded);
}

// `out` must already have its full size: for Sun that size is the amount to decode, while for
// Targa the geometry decides and `out` must hold pixelCount * bytesPerPixel bytes.
__attribute__((noinline)) void decode(Host& host, const std::string& path, bool sun,
                                      const TargaPacketGeometry& geometry, std::vector<unsigned char>& out) {
    SourceReader source(host.openRead(path), path);
    // The unit differs by format: 65536 bytes for Sun, but 65536 pixels for Targa, which is 262144
    // bytes at four bytes per pixel.
    const std::size_t chunk = 1 << 16;
    if (sun) {
        SunRunDecoder decoder(source, out.size());
        // The last piece is usually short: 36,000,000 bytes make 549 full chunks and one of
        // 20,736.
        for (std::size_t at = 0; at < out.size(); at += chunk)
            decoder.read(out.data() + at, std::min(chunk, out.size() - at));
    } else {
        TargaPacketDecoder decoder(source, geometry);
        const std::size_t bpp = static_cast<std::size_t>(geometry.bytesPerPixel);
        for (std::size_t at = 0; at < geometry.pixelCount; at += chunk)
            decoder.read(out.data() + at * bpp, std::min<std::size_t>(chunk, geometry.pixelCount - at));
    }
}

// An empty script gives the packets of rule 0; a script filled by scan is meant to reproduce the
// scanned stream. The first refused write ends the work with false, and finish has the last word.
__attribute__((noinline)) bool encode(bool sun, const TargaPacketGeometry& geometry,
                                      const std::vector<unsigned char>& pixels, const PacketScript& script,
                                      Memory& out) {
    const std::size_t chunk = 1 << 16;
    if (sun) {
        SunRunEncoder encoder(out, pixels.size(), script);
        for (std::size_t at = 0; at < pixels.size(); at += chunk)
            if (!encoder.write(pixels.data() + at, std::min(chunk, pixels.size() - at))) return false;
        return encoder.finish();
    }
    TargaPacketEncoder encoder(out, geometry, script);
    const std::size_t bpp = static_cast<std::size_t>(geometry.bytesPerPixel);
    for (std::size_t at = 0; at < geometry.pixelCount; at += chunk)
        if (!encoder.write(pixels.data() + at * bpp, std::min<std::size_t>(chunk, geometry.pixelCount - at)))
            return false;
    return encoder.finish();
}

}  // namespace plux::bench

int main(int argc, char** argv) {
    using namespace plux;
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_run_length targa|sun FILE\n");
        return 2;
    }
    const bool sun = std::strcmp(argv[1], "sun") == 0;
    const std::string path = argv[2];
    const std::uint32_t width = 4000, height = 3000;
    // Sun runs receive this geometry too but leave it unused; they work from byte counts alone.
    const TargaPacketGeometry geometry{4, width, std::uint64_t{width} * height};
    // The 4 for Targa must match the geometry's bytes per pixel, since encode and decode step
    // through the pixels by it.
    const std::vector<unsigned char> pixels = bench::picture(width, height, sun ? 3 : 4);

    // The file: packets by rule 0, written by the encoder itself.
    bench::Memory stream;
    if (!bench::encode(sun, geometry, pixels, PacketScript{}, stream)) return 1;
    // Whatever the path held before is overwritten; the later phases read this file back from
    // disk.
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(stream.bytes.data(), 1, stream.bytes.size(), file);
        std::fclose(file);
    } else {
        return 1;
    }

    PosixHost host;
    PacketScript script;
    std::uint64_t encoded = 0;
    const std::string refusal = bench::scan(host, path, sun, geometry, pixels.size(), script, encoded);
    std::vector<unsigned char> decoded(pixels.size());
    bench::decode(host, path, sun, geometry, decoded);
    bench::Memory again;
    // The tests run left to right, so the second encode happens only after the scan accepted the
    // file, its length matched and the pixels came back equal. In a passing run encode's count
    // therefore covers two calls, the one that made the file and this one.
    const bool ok = refusal.empty() && encoded == stream.bytes.size() && decoded == pixels &&
                    bench::encode(sun, geometry, decoded, script, again) && again.bytes == stream.bytes;
    std::printf("%s: %zu pixel bytes, %zu stream bytes, rule %d, %zu exceptions, %s\n", argv[1], pixels.size(),
                stream.bytes.size(), script.rule, script.exceptions.size(), ok ? "exact" : "FAILED");
    return ok ? 0 : 1;
}
