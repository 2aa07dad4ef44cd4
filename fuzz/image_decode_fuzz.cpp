// Fuzz target: any bytes as the coded stream of an image. The first three
// bytes choose the shape and the kind (24-bit or grey, fixed or analysed
// predictors): width and height 1..64, or, for a wide image (one input in
// four), one row of 1..65536 pixels, most often a few thousand (a square image of more samples than a
// short input may ask for, fuzz/sample_budget.h, is skipped); the rest is
// the stream, read through the real VolumeFile on the in-memory host.
// Decoding must either hand out every component or stop with the assertion
// error (damaged data, or an interval the range coder refuses) or the read
// error of a stream that ends too soon; anything else aborts, and the
// sanitizers catch any read outside a table.
//
// Build and run (from the repository root):
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I. -Itests \
//     fuzz/image_decode_fuzz.cpp image/*.cpp coding/*.cpp fileio/errors.cpp \
//     fileio/argument_slots.cpp fileio/volume_file.cpp fileio/volume_spanning.cpp \
//     fileio/console_messages.cpp tests/support/fake_host.cpp \
//     -o /tmp/image_decode_fuzz && /tmp/image_decode_fuzz -max_total_time=60
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "coding/arith.h"
#include "fileio/errors.h"
#include "fileio/volume_file.h"
#include "fuzz/sample_budget.h"
#include "image/image_comp.h"
#include "support/fake_host.h"

namespace {
constexpr int kReadPastEnd = -6;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace plux;
    if (size < 3) return 0;
    // One shape in four is wide: a wide row costs ten times a small image
    // to set up (its rings alone are megabytes), so at one in two it took
    // most of the target's time. Its width is the first two bytes shifted
    // right by 0..7 (the top bits of the third): every width up to 65536
    // stays reachable, but a random row is 8,200 pixels rather than 32,768
    // on average (a row of 65536 pixels costs 20 small images).
    const bool wide = ((data[2] >> 2) & 3) == 3;
    const int wideShift = data[2] >> 5;
    const int width = wide ? ((data[0] << 8 | data[1]) >> wideShift) + 1 : data[0] % 64 + 1;
    const int height = wide ? 1 : data[1] % 64 + 1;
    const int bits = (data[2] & 1) ? 24 : 8;
    const int analyse = (data[2] >> 1) & 1;
    const int perPixel = bits == 24 ? 3 : 1;
    const int components = width * height * perPixel;  // at most 196608
    if (!fuzz::withinBudget(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height),
                            static_cast<std::uint64_t>(perPixel), size))
        return 0;

    FakeHost host;
    host.files["in.plx"] = FakeHost::Bytes(data + 3, data + size);
    VolumeFile file(host);
    if (file.openRead("in.plx") != 0) return 0;
    ArithCoder coder;
    if (coder.initDecoder(&file) != 0) return 0;
    ImageComp codec(width, height, bits, analyse);
    codec.start(&coder, 0);
    try {
        for (int i = 0; i < components; ++i) {
            int value = 0;
            codec.get(value);
        }
        codec.finish();
    } catch (const FatalError& error) {
        // The assertion, or the read error of a decoder that ran past the end.
        if (error.code != kAssertFailed && error.code != kReadPastEnd) std::abort();
    }
    return 0;
}
