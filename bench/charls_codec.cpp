// JPEG-LS lossless encoder/decoder on CharLS, used as a peer in the benchmark.
//
//   charls_codec e  in.pgm|in.ppm  out.jls
//   charls_codec e  --raw WIDTH HEIGHT COMPONENTS in.raw  out.jls
//   charls_codec d  in.jls  out.pgm|out.ppm|out.raw
//
// Raw input is 8-bit samples, components interleaved per pixel, rows top to
// bottom. Colour images are coded sample-interleaved, with no colour transform.
#include <charls/charls.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "pnm.h"

namespace {

// Returns the exit status for wrong arguments, so callers can write "return usage()". Failures on
// files or in the codec give 1 instead.
int usage() {
    std::fprintf(stderr,
                 "usage: charls_codec e in.pnm out.jls\n"
                 "       charls_codec e --raw W H C in.raw out.jls\n"
                 "       charls_codec d in.jls out.pnm|out.raw\n");
    return 2;
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The length test comes first: without it the subtraction would wrap for a string shorter than
    // the tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

int encode(int argc, char** argv) {
    bench::Raster r;
    std::string in, out;
    if (argc == 9 && std::string(argv[2]) == "--raw") {
        r.width = std::atoi(argv[3]);
        r.height = std::atoi(argv[4]);
        r.components = std::atoi(argv[5]);
        in = argv[6];
        out = argv[7];
        if (r.width <= 0 || r.height <= 0 || (r.components != 1 && r.components != 3)) return usage();
        if (!bench::readFile(in, r.samples) ||
            r.samples.size() < size_t(r.width) * r.height * r.components) {
            std::fprintf(stderr, "charls_codec: cannot read %zu bytes from %s\n",
                         size_t(r.width) * r.height * r.components, in.c_str());
            return 1;
        }
        r.samples.resize(size_t(r.width) * r.height * r.components);
    } else if (argc == 4) {
        in = argv[2];
        out = argv[3];
        std::string error;
        // readPnm sets the size and component count as well as the samples, and accepts just 1 or
        // 3 components, which the frame below relies on.
        if (!bench::readPnm(in, r, error)) {
            std::fprintf(stderr, "charls_codec: %s\n", error.c_str());
            return 1;
        }
    } else {
        return usage();
    }
    const charls::frame_info frame{static_cast<std::uint32_t>(r.width), static_cast<std::uint32_t>(r.height), 8,
                                   r.components};
    // A single component has nothing to interleave. For colour, the mode matches the layout of
    // Raster, whose samples lie R, G, B for each pixel.
    const auto mode = r.components == 1 ? charls::interleave_mode::none : charls::interleave_mode::sample;
    // CharLS reports errors by throwing; main catches them, so there is no status to test here and
    // no output file is opened after a failed encode.
    const std::vector<std::uint8_t> coded = charls::jpegls_encoder::encode(r.samples, frame, mode);
    if (!bench::writeFile(out, coded.data(), coded.size())) {
        std::fprintf(stderr, "charls_codec: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

// Reads the whole file, decodes it into a Raster and writes that out. The image's shape comes from
// the stream itself, so no dimensions are passed.
int decode(int argc, char** argv) {
    if (argc != 4) return usage();
    const std::string in = argv[2], out = argv[3];
    std::vector<std::uint8_t> coded;
    if (!bench::readFile(in, coded)) {
        std::fprintf(stderr, "charls_codec: cannot read %s\n", in.c_str());
        return 1;
    }
    bench::Raster r;
    // Fills r.samples, sized by the decoder, and returns the frame's description, from which the
    // other Raster fields are set.
    const auto [frame, mode] = charls::jpegls_decoder::decode(coded, r.samples);
    (void)mode;
    // Raster holds one byte per sample and the PNM writer knows grey and RGB, so a 12-bit or
    // four-component stream stops here before anything is written.
    if (frame.bits_per_sample != 8 || (frame.component_count != 1 && frame.component_count != 3)) {
        std::fprintf(stderr, "charls_codec: only 8-bit grey or RGB images are handled\n");
        return 1;
    }
    r.width = static_cast<int>(frame.width);
    r.height = static_cast<int>(frame.height);
    r.components = frame.component_count;
    // A .raw name gets the bare samples without a header. Any other name gets PGM or PPM, chosen
    // by the component count and not by the extension.
    const bool ok = endsWith(out, ".raw") ? bench::writeFile(out, r.samples.data(), r.samples.size())
                                          : bench::writePnm(out, r);
    if (!ok) {
        std::fprintf(stderr, "charls_codec: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    try {
        // An unknown operation falls past the try block to the usage message, with status 2.
        const std::string op = argv[1];
        if (op == "e") return encode(argc, argv);
        if (op == "d") return decode(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "charls_codec: %s\n", e.what());
        return 1;
    }
    return usage();
}
