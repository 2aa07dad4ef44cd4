// Helper of the benchmark: looks into the two source formats the codec takes
// (Sun raster 24-bit, Targa types 1, 2, 3) and turns them into PGM/PPM for
// the peer codecs, and compares decoded images.
//
//   imgtool info  in.tga|in.ras          prints "width height components offset"
//   imgtool topnm in.tga|in.ras out.pnm  samples as PGM (one component) or PPM
//   imgtool same  a.pnm b.pnm            exit 0 when both hold the same pixels
//   imgtool tiny  out.tga                writes a 5 x 3 true-colour Targa image
//   imgtool tile  in.tga|in.ras W H out  repeats the image's pixels over W x H
//                                        (same format and kind as the input)
//
// The pixel bytes are taken the way the codec takes them: width x height x
// components bytes right after the header (and the 768-byte colour map of a
// colour-mapped Targa). For the peers, three-component pixels (stored B, G, R)
// become R, G, B; one-component images (grey or colour-map indices) become PGM
// of the stored bytes. Rows stay in file order (the Targa origin bit is not
// applied, as in the codec), so every codec codes the same samples.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pnm.h"

namespace {

struct Source {
    int width = 0, height = 0, components = 0;
    size_t offset = 0;
};

bool parse(const std::vector<std::uint8_t>& b, Source& s, std::string& error) {
    if (b.size() >= 32 && b[0] == 0x59 && b[1] == 0xA6 && b[2] == 0x6A && b[3] == 0x95) {
        s.width = b[6] * 256 + b[7];
        s.height = b[10] * 256 + b[11];
        if (b[15] != 24 || b[23] > 1) { error = "unsupported Sun raster depth or type"; return false; }
        s.components = 3;
        s.offset = 32;
    } else if (b.size() >= 18) {
        s.width = b[12] + 256 * b[13];
        s.height = b[14] + 256 * b[15];
        switch (b[2]) {
            case 1: s.components = 1; s.offset = 18 + 768; break;
            case 2: s.components = 3; s.offset = 18; break;
            case 3: s.components = 1; s.offset = 18; break;
            default: error = "unsupported Targa type"; return false;
        }
    } else {
        error = "file too short";
        return false;
    }
    if (b.size() < s.offset + size_t(s.width) * s.height * s.components) {
        error = "pixel data truncated";
        return false;
    }
    return true;
}

bool load(const char* path, std::vector<std::uint8_t>& bytes, Source& s) {
    std::string error;
    if (!bench::readFile(path, bytes)) error = "cannot read file";
    else parse(bytes, s, error);
    if (!error.empty()) std::fprintf(stderr, "imgtool: %s: %s\n", path, error.c_str());
    return error.empty();
}

int topnm(const char* in, const char* out) {
    std::vector<std::uint8_t> bytes;
    Source s;
    if (!load(in, bytes, s)) return 1;
    bench::Raster r;
    r.width = s.width;
    r.height = s.height;
    r.components = s.components;
    const size_t rowBytes = size_t(s.width) * s.components;
    r.samples.resize(rowBytes * s.height);
    for (int y = 0; y < s.height; ++y) {
        const std::uint8_t* src = bytes.data() + s.offset + rowBytes * y;
        std::uint8_t* dst = r.samples.data() + rowBytes * y;
        if (s.components == 1) {
            std::memcpy(dst, src, rowBytes);
        } else {
            for (int x = 0; x < s.width; ++x) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        }
    }
    if (!bench::writePnm(out, r)) {
        std::fprintf(stderr, "imgtool: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

// Grey pixels may come back from a peer as RGB with three equal values.
int same(const char* a, const char* b) {
    bench::Raster x, y;
    std::string error;
    if (!bench::readPnm(a, x, error) || !bench::readPnm(b, y, error)) {
        std::fprintf(stderr, "imgtool: %s\n", error.c_str());
        return 2;
    }
    if (x.width != y.width || x.height != y.height) {
        std::fprintf(stderr, "imgtool: %s and %s differ in size\n", a, b);
        return 1;
    }
    if (x.components == y.components) return x.samples == y.samples ? 0 : 1;
    const bench::Raster& grey = x.components == 1 ? x : y;
    const bench::Raster& rgb = x.components == 1 ? y : x;
    for (size_t i = 0; i < grey.samples.size(); ++i) {
        const std::uint8_t v = grey.samples[i];
        if (rgb.samples[3 * i] != v || rgb.samples[3 * i + 1] != v || rgb.samples[3 * i + 2] != v) return 1;
    }
    return 0;
}

int tiny(const char* out) {
    const int w = 5, h = 3;
    std::vector<std::uint8_t> b(18, 0);
    b[2] = 2;
    b[12] = w;
    b[14] = h;
    b[16] = 24;
    for (int i = 0; i < w * h * 3; ++i) b.push_back(static_cast<std::uint8_t>((i * 37 + 11) & 0xFF));
    return bench::writeFile(out, b.data(), b.size()) ? 0 : 1;
}

// A large image of real content for cost measurements: the source's pixels
// mirrored at each repetition, so the picture has no seams.
int tile(const char* in, int w, int h, const char* out) {
    std::vector<std::uint8_t> bytes;
    Source s;
    if (!load(in, bytes, s)) return 1;
    if (w < 1 || h < 1 || w > 65535 || h > 65535) {
        std::fprintf(stderr, "imgtool: size out of range\n");
        return 1;
    }
    std::vector<std::uint8_t> header(bytes.begin(), bytes.begin() + s.offset);
    if (s.offset == 32) {
        header[4] = header[5] = header[8] = header[9] = 0;
        header[6] = std::uint8_t(w >> 8);
        header[7] = std::uint8_t(w);
        header[10] = std::uint8_t(h >> 8);
        header[11] = std::uint8_t(h);
        const std::uint32_t length = std::uint32_t(w) * h * 3;
        for (int i = 0; i < 4; ++i) header[16 + i] = std::uint8_t(length >> (24 - 8 * i));
    } else {
        header[12] = std::uint8_t(w);
        header[13] = std::uint8_t(w >> 8);
        header[14] = std::uint8_t(h);
        header[15] = std::uint8_t(h >> 8);
    }
    auto mirror = [](int i, int n) {
        const int period = 2 * n;
        int k = i % period;
        return k < n ? k : period - 1 - k;
    };
    const int c = s.components;
    std::vector<std::uint8_t> row(size_t(w) * c);
    std::FILE* f = std::fopen(out, "wb");
    if (!f) return 1;
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    for (int y = 0; y < h && ok; ++y) {
        const std::uint8_t* src = bytes.data() + s.offset + size_t(mirror(y, s.height)) * s.width * c;
        for (int x = 0; x < w; ++x) std::memcpy(&row[size_t(x) * c], src + size_t(mirror(x, s.width)) * c, c);
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    return std::fclose(f) == 0 && ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string op = argc > 1 ? argv[1] : "";
    if (op == "info" && argc == 3) {
        std::vector<std::uint8_t> bytes;
        Source s;
        if (!load(argv[2], bytes, s)) return 1;
        std::printf("%d %d %d %zu\n", s.width, s.height, s.components, s.offset);
        return 0;
    }
    if (op == "topnm" && argc == 4) return topnm(argv[2], argv[3]);
    if (op == "same" && argc == 4) return same(argv[2], argv[3]);
    if (op == "tiny" && argc == 3) return tiny(argv[2]);
    if (op == "tile" && argc == 6) return tile(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
    std::fprintf(stderr,
                 "usage: imgtool info FILE | topnm FILE OUT.pnm | same A.pnm B.pnm | tiny OUT.tga |\n"
                 "               tile FILE W H OUT\n");
    return 2;
}
