// Damaged and forged input: compressed files cut short, with flipped bits or
// with a header that claims a huge image, and source images that stretch
// what a reader expects. Every run ends with a status and a message, never a
// crash; a failure leaves no temporary and no half-written output, and an
// existing file of the output's name stays as it was.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>

#include "driver/version4_header.h"
#include "fileio/errors.h"
#include "tests/driver/hostile_runs.h"
#include "tests/driver/png_files.h"

namespace plux {
namespace {

using test::Bytes;
using test::countingBytes;
using test::namesOf;
using test::run;
using test::sunRasterHeader;
using test::targaHeader;
using test::texturedPixels;
using test::operator+;

const Bytes kOld{'o', 'l', 'd'};

struct Source {
    const char* what;
    const char* command;
    Bytes file;
    std::size_t tail = 0;  // bytes after the pixel data, kept in the extension
    bool exact = true;     // restored byte for byte (a coded PNG: the same pixels and chunks)
};

// A PNG with a chunk after its image data, coded (its rows stored by deflate).
Bytes smallPng() {
    test::PngImage image;
    image.width = 12;
    image.height = 9;
    image.samples = countingBytes(12 * 9 * 3);
    return test::withChunks(test::writePng(image), {}, test::pngChunk("tEXt", {'a', 0, 'b'}));
}

// Small files that reach every part of a compressed file: the container
// header, a colour map, the coded stream of both modes, a tail extension.
std::vector<Source> sources() {
    return {
        {"targa 2", "c", targaHeader(2, 12, 9) + texturedPixels(12 * 9 * 3, 1)},
        {"targa 2 analysed", "cx", targaHeader(2, 12, 9) + texturedPixels(12 * 9 * 3, 2)},
        {"targa 1", "c", targaHeader(1, 5, 4) + countingBytes(768) + texturedPixels(20, 3)},
        {"sun odd width, padded rows", "cx", sunRasterHeader(5, 3) + texturedPixels(5 * 3 * 3 + 3, 4), 3},
        {"no pixels", "c", targaHeader(3, 0, 4)},
        {"targa 32 bits, footer", "c", targaHeader(2, 9, 7, 0, 32) + texturedPixels(9 * 7 * 4 + 26, 5)},
        {"targa 16 bits, id of 5", "cx", targaHeader(2, 8, 8, 5, 16) + texturedPixels(5 + 128, 6)},
        {"stored", "c", targaHeader(3, 2, 2) + Bytes{1, 2, 3, 4}},
        {"PAM grey and alpha", "cx",
         [] {
             const std::string header = "P7\nWIDTH 6\nHEIGHT 5\nDEPTH 2\nMAXVAL 255\nENDHDR\n";
             return Bytes(header.begin(), header.end()) + texturedPixels(6 * 5 * 2, 8);
         }()},
        {"PNG, a chunk after the image data", "c", smallPng(), 15 + 12, false},
    };
}

Bytes compressed(const Source& source) {
    FakeHost host;
    host.files["pic.img"] = source.file;
    EXPECT_EQ(run(host, {source.command, "pic.img", "pic.plx"}), 0) << source.what << host.out;
    return host.files["pic.plx"];
}

// Restores `file` as pic.plx over an existing back.img.
struct Restore {
    int status;
    std::string out;
    std::vector<std::string> names;
    Bytes back;
};

Restore restore(const Bytes& file) {
    FakeHost host;
    host.console = false;
    host.files["pic.plx"] = file;
    host.files["back.img"] = kOld;
    Restore r;
    r.status = run(host, {"e", "pic.plx", "back.img"});
    r.out = host.err;
    r.names = namesOf(host);
    r.back = host.files["back.img"];
    return r;
}

const std::vector<std::string> kBothFiles{"back.img", "pic.plx"};

// Whatever the place of the cut, the reader runs past the end of the file
// or the file fails its check. A version-3 file cut exactly before its
// extensions is a whole file as files were written before them (the
// extensions are optional there): cut before the check it restores whole,
// cut before the tail it restores without the tail.
TEST(HostileCompressedFile, EveryCutIsAReadErrorAndChangesNothing) {
    for (const Source& source : sources()) {
        const Bytes whole = compressed(source);
        ASSERT_EQ(restore(whole).status, 0) << source.what;
        const bool version3 = whole[3] == '3';
        const std::size_t check = 28;
        const std::size_t tail = source.tail == 0 ? 0 : 12 + (source.tail + 3) / 4 * 4;
        for (std::size_t keep = 0; keep < whole.size(); ++keep) {
            if (version3 && (keep == whole.size() - check || (tail > 0 && keep == whole.size() - check - tail))) {
                const Restore r = restore(Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
                EXPECT_EQ(r.status, 0) << source.what;
                const long lost = keep == whole.size() - check ? 0 : static_cast<long>(source.tail);
                EXPECT_EQ(r.back, Bytes(source.file.begin(), source.file.end() - lost));
                continue;
            }
            const Restore r = restore(Bytes(whole.begin(), whole.begin() + static_cast<long>(keep)));
            ASSERT_TRUE(r.status == -6 || r.status == -1) << source.what << ", cut to " << keep << r.out;
            if (r.status == -6) {
                EXPECT_TRUE(test::endsWith(r.out, test::readError("pic.plx"))) << r.out;
            }
            EXPECT_EQ(r.names, kBothFiles);
            EXPECT_EQ(r.back, kOld);
        }
    }
}

TEST(HostileCompressedFile, FlippedBitsAreRefusedNeverRestoredWrongly) {
    for (const Source& source : sources()) {
        const Bytes whole = compressed(source);
        const Bytes restored = restore(whole).back;
        if (source.exact) {
            ASSERT_EQ(restored, source.file) << source.what;
        } else {
            ASSERT_EQ(whole[8], 1) << source.what;  // coded, not stored
        }
        int refused = 0;
        for (std::size_t bit = 0; bit < whole.size() * 8; ++bit) {
            Bytes damaged = whole;
            damaged[bit / 8] = static_cast<unsigned char>(damaged[bit / 8] ^ (1u << bit % 8));
            const Restore r = restore(damaged);
            ASSERT_LE(r.status, 0) << source.what << ", bit " << bit;
            EXPECT_EQ(r.names, kBothFiles) << source.what << ", bit " << bit;
            // Never restored wrongly: a flip the decoder does not read leaves
            // the image as it was.
            if (r.status == 0) {
                EXPECT_EQ(r.back, restored) << source.what << ", bit " << bit;
            }
            if (r.status != 0) {
                ++refused;
                EXPECT_EQ(r.back, kOld) << source.what << ", bit " << bit;
            }
        }
        EXPECT_GT(refused, 0) << source.what;
    }
}

// ru_maxrss: the most memory this process has held at once, in kilobytes.
long peakMemoryKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The rings of the codec grow with the width only (about 800 MB at 65535),
// far below the 12.9 GB such an image needs; the stream runs out at once.
// A version-4 description of a raw 65535 x 65535 image with these fields.
Bytes version4Start(PixelFields fields) {
    SourceLayout layout;
    layout.width = layout.height = 65535;
    layout.fields = fields;
    layout.dataLength = layout.rowBytes() * 65535;
    layout.prefixLength = 18;
    const std::vector<unsigned char> description = describeCoded(layout, targaHeader(2, 65535, 65535));
    Bytes start{'P', 'L', 'X', '4', 0, 0, 0, static_cast<unsigned char>(description.size())};
    return start + description;
}

// The same for a PNG of 16-bit RGBA, whose pixels take four codecs; its
// height keeps the decoded image under the bound a PNG is held to.
Bytes version4PngStart(int width, int height) {
    SourceLayout layout;
    layout.family = SourceFamily::Png;
    layout.encoding = PixelEncoding::PngImageData;
    layout.fields = PixelFields::RgbAlpha16;
    layout.width = width;
    layout.height = height;
    const Bytes header{0, 0, static_cast<unsigned char>(width >> 8), static_cast<unsigned char>(width),
                       0, 0, static_cast<unsigned char>(height >> 8), static_cast<unsigned char>(height),
                       16, 6, 0, 0, 0};
    const Bytes prefix = Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} + test::pngChunk("IHDR", header);
    layout.prefixLength = prefix.size();
    const std::vector<unsigned char> description = describeCoded(layout, prefix);
    Bytes start{'P', 'L', 'X', '4', 0, 0, 0, static_cast<unsigned char>(description.size())};
    return start + description;
}

TEST(HostileCompressedFile, AForgedHugeHeaderWithATinyStreamIsRefusedQuickly) {
    const Bytes start{'P', 'L', 'X', '3'};
    const struct { const char* what; Bytes header; } headers[] = {
        {"targa 2", start + targaHeader(2, 65535, 65535)},
        {"targa 3", start + targaHeader(3, 65535, 65535)},
        {"sun raster", start + sunRasterHeader(65535, 65535)},
        {"version 4, colour and alpha", version4Start(PixelFields::ThreeBytesAlpha)},
        {"version 4, 5-5-5", version4Start(PixelFields::Rgb555)},
        {"version 4, PNG of 16-bit RGBA", version4PngStart(65535, 8000)},
    };
    for (const auto& h : headers) {
        for (const Bytes& stream : {Bytes(), Bytes(16, 0), countingBytes(64)}) {
            const auto began = std::chrono::steady_clock::now();
            const Restore r = restore(h.header + stream);
            const auto took = std::chrono::steady_clock::now() - began;
            // The read error, or the damage that the decoder sees first.
            EXPECT_TRUE(r.status == -6 || r.status == kAssertFailed)
                << h.what << ", " << stream.size() << " bytes" << r.out;
            EXPECT_EQ(r.names, kBothFiles);
            EXPECT_EQ(r.back, kOld);
            EXPECT_LT(took, std::chrono::seconds(20)) << h.what;
        }
    }
    EXPECT_LT(peakMemoryKilobytes(), 2L * 1024 * 1024);
}

struct SourceCase {
    const char* what;
    Bytes file;
    std::string refusal;  // empty: accepted, and restored exactly
};

void expectSourceCase(const SourceCase& c) {
    for (const char* command : {"c", "cx"}) {
        FakeHost host;
        host.console = false;
        host.files["pic.img"] = c.file;
        host.files["pic.plx"] = kOld;
        const int status = run(host, {command, "pic.img", "pic.plx"});
        if (!c.refusal.empty()) {
            EXPECT_EQ(status, -1) << c.what;
            EXPECT_TRUE(test::endsWith(host.err, c.refusal)) << c.what << host.err;
            EXPECT_EQ(namesOf(host), (std::vector<std::string>{"pic.img", "pic.plx"})) << c.what;
            EXPECT_EQ(host.files["pic.plx"], kOld) << c.what;
            continue;
        }
        ASSERT_EQ(status, 0) << c.what << host.out;
        ASSERT_EQ(run(host, {"e", "pic.plx", "back.img"}), 0) << c.what << host.out;
        EXPECT_EQ(host.files["back.img"], c.file) << c.what << " " << command;
    }
}

const std::string kShort = "ERROR: Input file pic.img is shorter than its image header and pixel data.\n";

// A colour map of any length and entry size is kept before the pixels; one
// that runs past the end of the file is refused.
TEST(HostileSource, ColourMapsOfEverySize) {
    auto mapped = [](int entries, int entryBits, int width, int height) {
        Bytes h = targaHeader(1, width, height, 0, 8);
        h[1] = 1;  // colour-map type
        h[5] = static_cast<unsigned char>(entries);
        h[6] = static_cast<unsigned char>(entries >> 8);
        h[7] = static_cast<unsigned char>(entryBits);
        return h + countingBytes(static_cast<std::size_t>(entries * ((entryBits + 7) / 8)), 7);
    };
    const std::string beyond = "ERROR: Input file pic.img ends inside its colour map.\n";
    Bytes cutMap = mapped(256, 24, 3, 3);
    cutMap.pop_back();
    const SourceCase cases[] = {
        {"256 entries of 32 bits", mapped(256, 32, 10, 10) + texturedPixels(100, 5), ""},
        {"16 entries of 24 bits, a footer after", mapped(16, 24, 4, 4) + texturedPixels(16 + 800, 6), ""},
        {"256 entries of 16 bits", mapped(256, 16, 16, 16) + texturedPixels(256, 7), ""},
        {"300 entries of 15 bits", mapped(300, 15, 16, 16) + texturedPixels(256, 7), ""},
        {"no map at all", mapped(0, 24, 3, 3) + texturedPixels(9, 8), ""},
        {"map past the end", cutMap, beyond},
        {"pixels past the end", mapped(16, 24, 4, 4) + texturedPixels(15, 6), kShort},
    };
    for (const SourceCase& c : cases) expectSourceCase(c);
}

// A version-3 file can never hold a run-length type: such a header in one is damage.
TEST(HostileCompressedFile, RunLengthTargaTypesInAVersion3FileAreRefused) {
    for (int type : {9, 10, 11}) {
        const Restore r = restore(Bytes{'P', 'L', 'X', '3'} + targaHeader(type, 2, 2) + Bytes(16));
        EXPECT_EQ(r.status, -1) << type;
        EXPECT_TRUE(test::endsWith(r.out, "Unsupported TGA type!\n")) << r.out;
        EXPECT_EQ(r.names, kBothFiles);
        EXPECT_EQ(r.back, kOld);
    }
}

}  // namespace
}  // namespace plux
