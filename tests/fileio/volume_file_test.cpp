// Writing and reading one-volume files: bytes in the file, byteCount, and the
// interplay of blocks and words.
#include "fileio/volume_file.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <vector>

#include "fileio/errors.h"
#include "support/fake_host.h"

namespace plux {
namespace {

using Bytes = std::vector<unsigned char>;

// The driver marks the part being written as the last before its final flush,
// so that it takes the final name.
void markLastPart(VolumeFile& file) { file.volume = file.lastVolume = 0; }

struct WriteCase {
    const char* name;
    Bytes block;
    std::function<void(VolumeFile&)> words;
    Bytes expected;
    std::int64_t byteCount;
};

TEST(VolumeFileWrite, WorkedExamples) {
    const WriteCase cases[] = {
        {"block then bytes", {0x61, 0x62, 0x63, 0x64},
         [](VolumeFile& f) { for (int b : {1, 2, 3, 4}) f.putByte(b); },
         {0x61, 0x62, 0x63, 0x64, 1, 2, 3, 4}, 4},
        {"four bits", {}, [](VolumeFile& f) { for (int b : {1, 0, 1, 1}) f.putBit(b); },
         {0xB0, 0, 0, 0}, 4},
        {"three bytes padded", {}, [](VolumeFile& f) { for (int b : {5, 6, 7}) f.putByte(b); },
         {5, 6, 7, 0}, 4},
        {"32 zero bits", {}, [](VolumeFile& f) { for (int i = 0; i < 32; ++i) f.putBit(0); },
         {0, 0, 0, 0}, 4},
        {"only the low 8 bits count", {}, [](VolumeFile& f) { f.putByte(0x1FF); f.putByte(-2); },
         {0xFF, 0xFE, 0, 0}, 4},
    };
    for (const WriteCase& c : cases) {
        FakeHost host;
        VolumeFile file(host);
        ASSERT_EQ(file.openWrite("out.plx"), 0) << c.name;
        if (!c.block.empty()) {
            ASSERT_EQ(file.writeBlock(c.block.data(), static_cast<int>(c.block.size())), 0);
        }
        c.words(file);
        EXPECT_EQ(file.status, 0) << c.name;
        markLastPart(file);
        ASSERT_EQ(file.flush(), 0) << c.name;
        EXPECT_EQ(file.byteCount, c.byteCount) << c.name;
        ASSERT_EQ(file.flush(), 0) << c.name;  // a second flush adds nothing
        EXPECT_EQ(file.close(), 0) << c.name;
        EXPECT_EQ(host.files.at("out.plx"), c.expected) << c.name;
        EXPECT_EQ(host.files.size(), 1u) << c.name;
    }
}

// After a block the word writes fill the buffer: the first write holds as many
// whole words as fit behind the block.
TEST(VolumeFileWrite, FirstWriteSizeDependsOnTheBlockBefore) {
    struct Case {
        int block;
        std::size_t firstWrite;
    } cases[] = {{36, 32768}, {22, 32766}};
    for (const Case& c : cases) {
        FakeHost host;
        VolumeFile file(host);
        ASSERT_EQ(file.openWrite("out.plx"), 0);
        Bytes block(static_cast<std::size_t>(c.block), 0xAA);
        ASSERT_EQ(file.writeBlock(block.data(), c.block), 0);
        for (int i = 0; i < 3 * 32768; ++i) file.putByte(i);
        ASSERT_EQ(file.status, 0);
        ASSERT_GE(host.writeSizes.size(), 2u);
        markLastPart(file);
        EXPECT_EQ(host.writeSizes[0], c.firstWrite) << c.block;
        if (c.block == 36) {
            EXPECT_EQ(host.writeSizes[1], 32768u);
        }
        ASSERT_EQ(file.close(), 0);
        EXPECT_EQ(file.byteCount, 3 * 32768);
        const Bytes& stored = host.files.at("out.plx");
        ASSERT_EQ(stored.size(), static_cast<std::size_t>(c.block + 3 * 32768));
        EXPECT_EQ(stored[static_cast<std::size_t>(c.block) + 1000], 1000 % 256);
    }
}

TEST(VolumeFileWrite, LongBlockGoesOutInFullBuffers) {
    FakeHost host;
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("out.plx"), 0);
    Bytes block(100000);
    std::iota(block.begin(), block.end(), 0);
    ASSERT_EQ(file.writeBlock(block.data(), static_cast<int>(block.size())), 0);
    markLastPart(file);
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(host.files.at("out.plx"), block);
    EXPECT_EQ(file.byteCount, 0);  // blocks are not counted
}

// The encoder's trial codings: every byte counted, none kept, no host met,
// however many buffers full go through.
TEST(VolumeFileWrite, ADiscardingFileCountsWhatItDrops) {
    VolumeFile file(VolumeFile::Discarding{});
    for (int i = 0; i < 3 * VolumeFile::kBufferSize + 3; ++i) file.putByte(i);
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.writtenBytes(), 3 * VolumeFile::kBufferSize + 3);
    EXPECT_EQ(file.byteCount, 3 * VolumeFile::kBufferSize);  // whole words only
}

class VolumeFileRead : public ::testing::Test {
protected:
    void SetUp() override {
        Bytes data(100000);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 1);
        host.files["in.plx"] = data;
        ASSERT_EQ(file.openRead("in.plx"), 0);
    }
    unsigned char at(std::size_t i) const { return host.files.at("in.plx")[i]; }

    FakeHost host;
    VolumeFile file{host};
};

TEST_F(VolumeFileRead, BlockThenBytesContinueTheStream) {
    unsigned char head[4];
    ASSERT_EQ(file.readBlock(head, 4), 0);
    EXPECT_EQ(head[3], at(3));
    EXPECT_EQ(file.byteCount, 0);
    for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(file.getByte(), at(i));
    EXPECT_EQ(file.byteCount, 4);  // four bytes, one word
    EXPECT_EQ(file.getByte(), at(8));
    EXPECT_EQ(file.byteCount, 8);
    EXPECT_EQ(file.status, 0);
}

TEST_F(VolumeFileRead, FlushDropsTheRestOfTheWord) {
    EXPECT_EQ(file.getByte(), at(0));
    ASSERT_EQ(file.flush(), 0);
    EXPECT_EQ(file.getByte(), at(4));
}

TEST_F(VolumeFileRead, LargeBlockIsServedInSeveralFills) {
    Bytes all(100000);
    ASSERT_EQ(file.readBlock(all.data(), static_cast<int>(all.size())), 0);
    EXPECT_EQ(all, host.files.at("in.plx"));
    EXPECT_TRUE(file.atEnd());
    EXPECT_EQ(file.close(), 0);
}

TEST_F(VolumeFileRead, AtEndOnlyWhenEveryByteIsTaken) {
    Bytes most(99999);
    ASSERT_EQ(file.readBlock(most.data(), 99999), 0);
    EXPECT_FALSE(file.atEnd());
    unsigned char last;
    ASSERT_EQ(file.readBlock(&last, 1), 0);
    EXPECT_EQ(last, at(99999));
    EXPECT_TRUE(file.atEnd());
}

TEST_F(VolumeFileRead, ReadingPastTheEndFailsWith006) {
    Bytes all(100000);
    ASSERT_EQ(file.readBlock(all.data(), 100000), 0);
    unsigned char more;
    EXPECT_EQ(file.readBlock(&more, 1), -6);
    file.getByte();
    EXPECT_EQ(file.status, -6);
    EXPECT_EQ(formatError(-6), "\nERROR 006: Unable to read from file 'in.plx'.\n");
    EXPECT_EQ(host.waitKeyCalls, 0);  // no prompt for a further volume
    EXPECT_EQ(host.out, "");
}

TEST(VolumeFileReadWords, WordSplitOverTheEndFails) {
    FakeHost host;
    host.files["in.plx"] = {1, 2, 3, 4, 5, 6};
    VolumeFile file(host);
    ASSERT_EQ(file.openRead("in.plx"), 0);
    for (int b : {1, 2, 3, 4}) EXPECT_EQ(file.getByte(), b);
    EXPECT_EQ(file.status, 0);
    file.getByte();
    EXPECT_EQ(file.status, -6);
}

TEST(VolumeFileOpen, MissingInputFailsWith002) {
    FakeHost host;
    VolumeFile file(host);
    EXPECT_EQ(file.openRead("nothing.plx"), -2);
    EXPECT_EQ(formatError(-2), "\nERROR 002: Unable to open file named 'nothing.plx'.\n");
}

TEST(VolumeFileWrite, FullDiskFailsWith005AndNeverOverrunsTheBuffer) {
    FakeHost host;
    host.console = false;  // at a terminal a short write asks for the next disk instead
    host.writeBudget = 100;
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("out.plx"), 0);
    std::string temporary = file.physicalName;
    for (int i = 0; i < 5 * 32768; ++i) file.putByte(i);  // keeps going after the failure
    EXPECT_EQ(file.status, -5);
    EXPECT_EQ(file.flush(), -5);
    EXPECT_EQ(formatError(-5), "\nERROR 005: Unable to write to file '" + temporary + "'.\n");
    EXPECT_EQ(host.files.at(temporary).size(), 100u);
    EXPECT_FALSE(host.exists("out.plx"));
}


TEST(VolumeFileWrite, AWriteFailureSticksWhenTheDiskAcceptsAgain) {
    // A disk that refuses the first buffer and then takes writes again: the
    // words put meanwhile never reached the file, so the writer must not
    // report success later.
    FakeHost host;
    host.writeBudget = 0;
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("out.plx"), 0);
    for (int i = 0; i < 32768; ++i) file.putByte(i);
    EXPECT_EQ(file.status, -5);
    host.writeBudget.reset();
    for (int i = 0; i < 64; ++i) file.putByte(i);
    EXPECT_EQ(file.status, -5);
    EXPECT_EQ(file.flush(), -5);
    EXPECT_EQ(file.close(), -5);
    EXPECT_FALSE(host.exists("out.plx"));
}

}  // namespace
}  // namespace plux
