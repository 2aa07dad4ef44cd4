// Damaged and forged mode z files: every cut and every changed byte of a
// small file is refused, forged strip layouts and lengths end with the
// program's own messages, and no run leaves a file behind or crashes.
#include <gtest/gtest.h>

#include "tests/driver/z_files.h"

namespace plux {
namespace {

using test::Bytes;
using test::operator+;

constexpr int kAssertFailed = -769;
constexpr int kReadFailed = -6;

// A small mode z file of two images (colour and alpha), two strips each.
constexpr int kHeight = 1030;

Bytes smallZFile() {
    FakeHost host;
    host.console = false;
    host.files["in.tga"] = test::targaHeader(2, 1, kHeight, 0, 32) + test::texturedPixels(kHeight * 4, 40);
    EXPECT_EQ(test::compressZ(host, "in.tga", "out.plx", 2), 0) << host.err;
    return host.files["out.plx"];
}

struct Refusal {
    int status;
    std::string err;
};

// Thousands of runs take one thread each (a thread a strip costs more than
// these strips); the forged layouts run on several.
Refusal restoreOnly(const Bytes& plx, const std::string& threads = "1") {
    FakeHost host;
    host.console = false;
    host.files["in.plx"] = plx;
    const int status = test::run(host, {"e", "-q", "-j", threads, "in.plx", "out.img"});
    EXPECT_EQ(test::namesOf(host), std::vector<std::string>{"in.plx"}) << "left behind after status " << status;
    return {status, host.err};
}

TEST(ModeZHostile, EveryCutIsRefused) {
    const Bytes whole = smallZFile();
    ASSERT_TRUE(test::isModeZ(whole));
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_NE(restoreOnly(Bytes(whole.begin(), whole.begin() + static_cast<long>(size))).status, 0) << size;
}

// The check extension catches what the strips cannot: a changed sample.
// The family byte only names a restored file that has no extension yet, so
// changing it to another family changes nothing here.
TEST(ModeZHostile, EveryChangedByteIsRefused) {
    const Bytes whole = smallZFile();
    constexpr std::size_t kFamily = 9;
    for (std::size_t at = 0; at < whole.size(); ++at) {
        const unsigned char flip = at % 2 == 0 ? 0x01 : 0x80;
        if (at == kFamily && flip == 0x01) continue;
        Bytes damaged = whole;
        damaged[at] ^= flip;
        EXPECT_NE(restoreOnly(damaged).status, 0) << "byte " << at << " ^ " << int{flip};
    }
}

TEST(ModeZHostile, ForgedLayoutsEndWithTheirMessages) {
    const Bytes whole = smallZFile();
    const std::size_t record = test::firstRecord(whole);
    const std::size_t profile = 8 + 38;
    const std::string damagedData = "Damaged compressed data";
    const std::string damagedDescription = "This file is damaged: its image description is not valid.";
    const std::string readError = "ERROR 006";
    const std::uint64_t firstLength = test::bigEndianAt(whole, record + 4, 8);
    const struct { const char* what; std::size_t at; std::uint64_t value; int bytes; int status; std::string message; }
        cases[] = {
            {"no rows per strip", record, 0, 4, kAssertFailed, damagedData},
            {"rows past the height", record, kHeight + 1, 4, kAssertFailed, damagedData},
            {"strips of one row", record, 1, 4, kAssertFailed, damagedData},
            {"65 strips", record, kHeight / 65, 4, kAssertFailed, damagedData},
            {"a strip one byte short", record + 4, firstLength - 1, 8, kAssertFailed, damagedData},
            {"a strip of 2^63 bytes", record + 4, std::uint64_t{1} << 63, 8, kReadFailed, readError},
            {"a strip longer than the file", record + 12, 1 << 20, 8, kReadFailed, readError},
            {"another profile", profile, 2, 1, -1, damagedDescription},
            {"method 3", 8, 3, 1, -1, damagedDescription},
        };
    for (const auto& c : cases) {
        Bytes forged = whole;
        test::putBigEndianAt(forged, c.at, c.value, c.bytes);
        const Refusal refusal = restoreOnly(forged, "3");
        EXPECT_EQ(refusal.status, c.status) << c.what << ": " << refusal.err;
        EXPECT_NE(refusal.err.find(c.message), std::string::npos) << c.what << ": " << refusal.err;
    }
}

// A strip's bytes moved to the one beside it: each strip is its own image,
// so both are refused although the lengths add up.
TEST(ModeZHostile, LengthsThatAddUpButSplitWronglyAreRefused) {
    Bytes forged = smallZFile();
    const std::size_t record = test::firstRecord(forged);
    const std::uint64_t first = test::bigEndianAt(forged, record + 4, 8);
    const std::uint64_t second = test::bigEndianAt(forged, record + 12, 8);
    test::putBigEndianAt(forged, record + 4, first + 1, 8);
    test::putBigEndianAt(forged, record + 12, second - 1, 8);
    const Refusal refusal = restoreOnly(forged, "3");
    EXPECT_EQ(refusal.status, kAssertFailed) << refusal.err;
}

// A description claiming the largest image, with strips that hold nothing:
// refused at the first strip, without memory for the whole image. Strips of
// more rows than a reader allows are refused before any is decoded.
TEST(ModeZHostile, AForgedHugeImageIsRefusedStripByStrip) {
    const Bytes small = smallZFile();
    const std::size_t descriptionEnd = test::firstRecord(small);
    const struct { std::uint64_t rows; int strips; } cases[] = {{1024, 64}, {1025, 64}, {65535, 1}};
    for (const auto& c : cases) {
        Bytes forged(small.begin(), small.begin() + static_cast<long>(descriptionEnd));
        test::putBigEndianAt(forged, 8 + 5, 65535, 4);  // width
        test::putBigEndianAt(forged, 8 + 9, 65535, 4);  // height
        test::putBigEndianAt(forged, 8 + 21, 65535ull * 65535 * 4, 8);  // data length of raw rows
        for (int image = 0; image < 2; ++image) {
            forged.resize(forged.size() + 4 + 8 * static_cast<std::size_t>(c.strips), 0);
            test::putBigEndianAt(forged, forged.size() - 8 * static_cast<std::size_t>(c.strips) - 4, c.rows, 4);
        }
        forged = forged + test::checkExtension(Bytes{});
        FakeHost host;
        host.console = false;
        host.files["in.plx"] = forged;
        EXPECT_EQ(test::run(host, {"e", "-q", "-j", "2", "in.plx", "out.img"}), kAssertFailed) << c.rows << host.err;
        EXPECT_NE(host.err.find("Damaged compressed data"), std::string::npos) << c.rows << host.err;
        EXPECT_EQ(test::namesOf(host), std::vector<std::string>{"in.plx"}) << c.rows;
    }
}

}  // namespace
}  // namespace plux
