// The library's C interface: buffers in and out, the same bytes as the
// command line, a status for every failure, and no state shared between
// calls.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "driver/driver.h"
#include "fileio/interrupt_cleanup.h"
#include "plux/plux.h"
#include "tests/driver/image_files.h"
#include "tests/support/fake_host.h"

namespace plux {
namespace {

using test::Bytes;
using test::targaHeader;
using test::operator+;

// The result is a copy, so it stays valid after plux_buffer_free has released the library's
// buffer.
Bytes toBytes(const plux_buffer& buffer) { return Bytes(buffer.data, buffer.data + buffer.size); }

// A smooth image with some noise, `components` bytes a pixel, rows `stride` apart.
Bytes textured(int width, int height, int components, std::size_t stride, unsigned seed) {
    // The generator is seeded afresh on each call, so equal arguments give equal images.
    std::mt19937 random(seed);
    // Bytes past width x components in a row keep this filler. With width 40, 3 components and
    // stride 128, that is 8 padding bytes a row, which would show if they were taken for samples.
    Bytes pixels(stride * static_cast<std::size_t>(height), 0xEE);
    // Each sample is a ramp plus noise of 0 to 4, cut to a byte: with 3 components, x = 7 and y =
    // 10 is pixel 2, channel 1, so 6 + 20 + 40 = 66, and the result lies in 66 to 70. Noise is
    // drawn for samples only, so the stride does not change the picture.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * components; ++x)
            pixels[stride * y + x] = static_cast<unsigned char>(x / components * 3 + y * 2 + x % components * 40 +
                                                                random() % 5);
    return pixels;
}

// Uses EXPECT, not ASSERT, because a fatal assertion needs a function returning void. After a
// failed call the test therefore goes on with whatever the buffer holds.
Bytes encode(const Bytes& pixels, int width, int height, int components, std::size_t stride, plux_mode mode,
             int threads = 0, int effort = 0) {
    plux_options options{mode, threads, nullptr, nullptr, effort};
    plux_buffer out{};
    // Zeroed so that the text printed on failure is an empty string if the call wrote no message.
    plux_error error{};
    EXPECT_EQ(plux_encode_image(pixels.data(), width, height, components, stride, &options, &out, &error), PLUX_OK)
        << error.message;
    Bytes bytes = toBytes(out);
    plux_buffer_free(&out);
    return bytes;
}

TEST(Api, ImageBuffersComeBackExactly) {
    // Two of the strides leave padding: 128 against 120 bytes of samples, and 140 against 33 x 4 =
    // 132. The last case is an image without pixels, which has to be accepted as well.
    const struct { int width, height, components; std::size_t stride; } cases[] = {
        {40, 30, 3, 120}, {40, 30, 3, 128}, {17, 5, 1, 17}, {33, 21, 4, 140}, {1, 1, 3, 3}, {0, 0, 4, 0},
    };
    for (const auto& c : cases) {
        for (plux_mode mode : {PLUX_MODE_FAST, PLUX_MODE_ANALYSED, PLUX_MODE_Z}) {
            const Bytes pixels = textured(c.width, c.height, c.components, c.stride, 7);
            const Bytes plx = encode(pixels, c.width, c.height, c.components, c.stride, mode);
            plux_buffer back{};
            // Starting at -1 shows a dimension that was never written; 0 would pass unnoticed for
            // the 0 x 0 image.
            int width = -1, height = -1, components = -1;
            ASSERT_EQ(plux_decode_image(plx.data(), plx.size(), &back, &width, &height, &components, nullptr), PLUX_OK);
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
            EXPECT_EQ(components, c.components);
            // Decoded rows are packed, whatever the source stride was: 40 x 3 gives 120 bytes a
            // row, and 3600 bytes for 30 rows, where the source with stride 128 takes 3840.
            const std::size_t row = static_cast<std::size_t>(c.width * c.components);
            ASSERT_EQ(back.size, row * c.height);
            // Source and result advance by different row lengths, so each row is compared on its
            // own and the source's padding is left out. With height 0 the loop never touches
            // back.data.
            for (int y = 0; y < c.height; ++y)
                EXPECT_TRUE(std::equal(back.data + row * y, back.data + row * (y + 1), pixels.begin() + c.stride * y));
            plux_buffer_free(&back);
        }
    }
}

// The whole-file calls give the very bytes the command line writes.
TEST(Api, FilesCodeAsTheCommandLineDoes) {
    std::ifstream in(std::string(PLUX_SOURCE_DIR) + "/samples/astronaut.tga", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A sample that cannot be opened reads as empty; stopping here names that cause instead of a
    // later mismatch.
    ASSERT_GT(source.size(), 1000u);
    for (const char* command : {"c", "cx", "cz"}) {
        FakeHost host;
        host.console = false;
        host.files["a.tga"] = source;
        ASSERT_EQ(runPlux({"plux", command, "a.tga", "a.plx"}, host), 0);

        // For "c", command[1] is the string's terminating zero, which matches neither letter and
        // so selects the fast mode.
        const plux_mode mode = command[1] == 'x' ? PLUX_MODE_ANALYSED : command[1] == 'z' ? PLUX_MODE_Z : PLUX_MODE_FAST;
        plux_options options{mode, 0, nullptr, nullptr, 0};
        plux_buffer plx{};
        ASSERT_EQ(plux_compress_file(source.data(), source.size(), &options, &plx, nullptr), PLUX_OK);
        EXPECT_EQ(toBytes(plx), host.files["a.plx"]) << command;

        plux_buffer back{};
        ASSERT_EQ(plux_decompress_file(plx.data, plx.size, &back, nullptr), PLUX_OK);
        EXPECT_EQ(toBytes(back), source);
        plux_buffer_free(&plx);
        plux_buffer_free(&back);
    }
}

TEST(Api, EveryFailureHasItsStatusAndMessage) {
    plux_buffer out{};
    plux_error error{};
    const Bytes pixels(12, 1);
    // Each call breaks one rule. Here 2 components are refused, though the stride of 4 does fit 2
    // x 2 bytes.
    EXPECT_EQ(plux_encode_image(pixels.data(), 2, 2, 2, 4, nullptr, &out, &error), PLUX_ERROR_ARGUMENT);
    // A row of 2 pixels with 3 components needs 6 bytes, so a stride of 5 would make rows overlap.
    EXPECT_EQ(plux_encode_image(pixels.data(), 2, 2, 3, 5, nullptr, &out, &error), PLUX_ERROR_ARGUMENT);
    EXPECT_EQ(plux_encode_image(nullptr, 2, 2, 3, 6, nullptr, &out, &error), PLUX_ERROR_ARGUMENT);
    EXPECT_EQ(plux_compress_file(pixels.data(), pixels.size(), nullptr, nullptr, &error), PLUX_ERROR_ARGUMENT);

    const Bytes unsupported = targaHeader(32, 2, 2) + Bytes(12, 0);
    EXPECT_EQ(plux_compress_file(unsupported.data(), unsupported.size(), nullptr, &out, &error),
              PLUX_ERROR_UNSUPPORTED);
    EXPECT_STREQ(error.message, "Unsupported TGA type!");
    // out starts zeroed and is reused by the failing calls without being freed, which works only
    // while a failure leaves no buffer in it.
    EXPECT_EQ(out.data, nullptr);

    const Bytes notPlx{'P', 'N', 'G', '!', 0, 0, 0, 0};
    EXPECT_EQ(plux_decompress_file(notPlx.data(), notPlx.size(), &out, &error), PLUX_ERROR_NOT_PLX);
    EXPECT_STREQ(error.message, "This file is not an plumo image format file.");

    const Bytes plx = encode(textured(30, 20, 3, 90, 3), 30, 20, 3, 90, PLUX_MODE_FAST);
    // The cuts run from a few bytes to a loss of only the last one, which must be noticed too.
    for (std::size_t keep : {std::size_t{10}, plx.size() / 2, plx.size() - 1}) {
        EXPECT_EQ(plux_decompress_file(plx.data(), keep, &out, &error), PLUX_ERROR_DAMAGED) << keep;
        EXPECT_EQ(out.data, nullptr);
    }
    Bytes flipped = plx;
    // One changed bit keeps the length right, so the damage has to be found from the contents.
    flipped[plx.size() / 2] ^= 0x10;
    EXPECT_EQ(plux_decompress_file(flipped.data(), flipped.size(), &out, &error), PLUX_ERROR_DAMAGED);

    // A .plx of an image file, not of a buffer.
    const Bytes odd = targaHeader(2, 3, 3, 5) + Bytes(5 + 27, 9);
    plux_buffer fileOut{};
    ASSERT_EQ(plux_compress_file(odd.data(), odd.size(), nullptr, &fileOut, nullptr), PLUX_OK);
    int width, height, components;
    EXPECT_EQ(plux_decode_image(fileOut.data, fileOut.size, &out, &width, &height, &components, &error),
              PLUX_ERROR_UNSUPPORTED);
    plux_buffer_free(&fileOut);
    EXPECT_STRNE(plux_status_text(PLUX_ERROR_DAMAGED), "");
}

TEST(Api, ProgressIsReportedThroughTheCallback) {
    // A library call leaves the interrupt registry, the program's alone,
    // untouched: its temporary file is never in it, even mid-run.
    struct Seen { long calls = 0, last = -1, total = 0; bool ordered = true; int tracked = 0; } seen;
    // The callback is a plain function pointer, so the lambda can capture nothing and reaches its
    // record through the user pointer.
    plux_options options{PLUX_MODE_FAST, 0,
                         [](void* user, long done, long total) {
                             Seen& s = *static_cast<Seen*>(user);
                             // Must run before last is updated. Repeated values are allowed, a
                             // step back is not, and the initial -1 lets a first report of 0 pass.
                             // One violation keeps the flag false for the rest of the run.
                             s.ordered = s.ordered && done >= s.last && done <= total;
                             s.last = done;
                             s.total = total;
                             // Summed over all calls, so a file tracked during a single report
                             // still shows at the end.
                             s.tracked += interrupts::trackedCount();
                             ++s.calls;
                         },
                         &seen, 0};
    const Bytes pixels = textured(64, 600, 3, 192, 5);
    plux_buffer out{};
    ASSERT_EQ(plux_encode_image(pixels.data(), 64, 600, 3, 192, &options, &out, nullptr), PLUX_OK);
    plux_buffer_free(&out);
    EXPECT_GT(seen.calls, 0);
    EXPECT_TRUE(seen.ordered);
    EXPECT_EQ(seen.tracked, 0);
}

// More effort: a file no larger, restored the same, and level 1 is the default.
TEST(Api, EffortLevelsGiveSmallerFilesThatDecodeAlike) {
    const Bytes pixels = textured(96, 64, 3, 288, 21);
    const Bytes plain = encode(pixels, 96, 64, 3, 288, PLUX_MODE_ANALYSED);
    EXPECT_EQ(encode(pixels, 96, 64, 3, 288, PLUX_MODE_ANALYSED, 0, 1), plain);
    const Bytes most = encode(pixels, 96, 64, 3, 288, PLUX_MODE_ANALYSED, 0, 9);
    // Equal sizes pass: more effort need not gain anything on a given image.
    EXPECT_LE(most.size(), plain.size());
    plux_buffer back{};
    int width, height, components;
    ASSERT_EQ(plux_decode_image(most.data(), most.size(), &back, &width, &height, &components, nullptr), PLUX_OK);
    // One comparison is enough here, as the stride of 288 is exactly 96 x 3 and the source has no
    // padding.
    EXPECT_TRUE(std::equal(back.data, back.data + back.size, pixels.begin()));
    plux_buffer_free(&back);
}

// Two threads coding two images at once, each with its own thread count,
// give the bytes each gives alone on all cores.
TEST(Api, ThreadsCodeIndependently) {
    const Bytes first = textured(200, 150, 3, 600, 11);
    const Bytes second = textured(120, 90, 4, 480, 12);
    const Bytes firstAlone = encode(first, 200, 150, 3, 600, PLUX_MODE_ANALYSED);
    const Bytes secondAlone = encode(second, 120, 90, 4, 480, PLUX_MODE_ANALYSED);
    // Each thread writes only its own vector, and both are read after the joins, so no lock is
    // needed.
    Bytes firstTogether, secondTogether;
    std::thread a([&] { firstTogether = encode(first, 200, 150, 3, 600, PLUX_MODE_ANALYSED, 1); });
    std::thread b([&] { secondTogether = encode(second, 120, 90, 4, 480, PLUX_MODE_ANALYSED, 3); });
    a.join();
    b.join();
    EXPECT_EQ(firstTogether, firstAlone);
    EXPECT_EQ(secondTogether, secondAlone);
}

// Mode z on two library calls at once, each with its own strip threads: a
// padded Sun raster (its padding is not coded, so the coded file is the
// smaller whatever the strip coder) coded and restored on both.
TEST(Api, ThreadsCodeAndDecodeModeZAtOnce) {
    std::ifstream in(std::string(PLUX_SOURCE_DIR) + "/tests/data/z-strips-3.ras", std::ios::binary);
    const Bytes source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(source.size(), 1000u);
    // Results go out through references because ASSERT needs a void return. A failed assertion
    // leaves only this lambda, not the test; the vectors then stay empty and the checks after the
    // joins fail.
    const auto roundTrip = [&source](int threads, Bytes& plx, Bytes& back) {
        plux_options options{PLUX_MODE_Z, threads, nullptr, nullptr, 0};
        plux_buffer out{}, restored{};
        ASSERT_EQ(plux_compress_file(source.data(), source.size(), &options, &out, nullptr), PLUX_OK);
        ASSERT_EQ(plux_decompress_file(out.data, out.size, &restored, nullptr), PLUX_OK);
        plx = toBytes(out);
        back = toBytes(restored);
        plux_buffer_free(&out);
        plux_buffer_free(&restored);
    };
    Bytes plx[2], back[2];
    std::thread a([&] { roundTrip(1, plx[0], back[0]); });
    std::thread b([&] { roundTrip(3, plx[1], back[1]); });
    a.join();
    b.join();
    // Guards the read of index 8 below, which needs at least nine bytes.
    ASSERT_GT(plx[0].size(), 8u);
    EXPECT_EQ(plx[0][8], 2) << "a mode z file";
    // The calls ran with 1 and 3 strip threads, so equality also shows that the thread count
    // leaves no trace in the file.
    EXPECT_EQ(plx[0], plx[1]);
    // Compared with the whole source file, so the raster's padding has to come back as well.
    EXPECT_EQ(back[0], source);
    EXPECT_EQ(back[1], source);
}

}  // namespace
}  // namespace plux
