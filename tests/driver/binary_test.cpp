// The real plux binary, run as a user runs it, in a fresh temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/driver/disk_files.h"
#include "tests/driver/image_files.h"

namespace plux {
namespace {

using test::quoted;
using test::readFile;

namespace fs = std::filesystem;

const std::string kBanner =
    "Standalone PLUMO v2.00 image compressor (v1.03).\n"
    "Copyright (c) the plux developers. Free software, no warranty.\n"
    "\n";



// Gives each test its own empty directory, removed afterwards with all that the program left in
// it.
class Binary : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plux-test-XXXXXX").string();
        // mkdtemp writes the final name over the X's in place, so it needs the string's own
        // writable buffer, and `dir` can be set only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    struct Result {
        // The exit status from 0 to 255, or -1000 when the program did not exit by itself, for
        // instance after a signal. No real exit status can equal that.
        int status;
        std::string out;
    };

    // Runs plux in `dir` without a terminal (a new session), so no bar is drawn.
    Result run(const std::vector<std::string>& args) {
        // The shell changes directory, not the test process, so relative names in the arguments
        // resolve inside `dir` and the test's own working directory stays as it is.
        std::string command = "cd ";
        command += quoted(dir.string());
        command += " && ";
        // With -w setsid waits for the program and passes on its status; without it, it could
        // return before the output is complete. Where setsid is missing, plux runs in the current
        // session.
        if (fs::exists("/usr/bin/setsid")) command += "/usr/bin/setsid -w ";
        command += quoted(PLUX_BINARY);
        for (const std::string& arg : args) {
            command += ' ';
            command += quoted(arg);
        }
        // The captured output lies beside `dir`, not in it, so filesInDir never lists it.
        const fs::path outPath = dir.parent_path() / (dir.filename().string() + ".out");
        command += " >";
        command += quoted(outPath.string());
        // Standard error is joined to standard output after the redirection, so both land in one
        // file and the tests compare the combined text. Input comes from /dev/null, so a read
        // meets the end of the file at once.
        command += " 2>&1 </dev/null";
        const int raw = std::system(command.c_str());
        // std::system returns a wait status, not the exit status, so it has to be unpacked first.
        Result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000, readFile(outPath)};
        fs::remove(outPath);
        return result;
    }

    std::vector<std::string> filesInDir() {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), dir).string());
        // Directory iteration has no fixed order; sorting lets the tests compare with a literal
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
};

const fs::path kSamples = fs::path(PLUX_SOURCE_DIR) / "samples";

TEST_F(Binary, BannerAndUsageEndWithStatusMinusOne) {
    const Result r = run({});
    // The system keeps the low eight bits of an exit status, so -1 arrives as 255.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kBanner + "PLUX c[x]|e source [destination]\n");
}

TEST_F(Binary, UnknownCommandEndsWithStatusZero) {
    // Commands are case-sensitive: the capital C is not the command c.
    const Result r = run({"C", "pic.tga"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kBanner + "Unknown command.\n");
}

TEST_F(Binary, MissingInputEndsWithStatusMinusOneAndLeavesNothing) {
    const Result r = run({"c", "nothere.tga"});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, kBanner + "ERROR: Unable to open input file nothere.tga. No such file or directory.\n");
    // A failed open must not leave an empty or partial .plx behind.
    EXPECT_TRUE(filesInDir().empty());
}

TEST_F(Binary, SamplesComeBackByteForByte) {
    // headerLength is the number of bytes of the .plx that the printed compressed size leaves out.
    // It depends on the image format, not on the command.
    const struct { const char* sample; const char* command; int headerLength; } cases[] = {
        {"astronaut.tga", "c", 22},
        {"astronaut.ras", "c", 36},
        {"astronaut.tga", "cx", 22},
        {"astronaut.ras", "cx", 36},
    };
    for (const auto& c : cases) {
        const fs::path sample = kSamples / c.sample;
        const Result compressed = run({c.command, sample.string(), "pic.plx"});
        ASSERT_EQ(compressed.status, 0) << c.sample << compressed.out;
        // Checks the result line up to the equals sign: the full size of the source, then the size
        // of the .plx less headerLength. The rate after it is left open.
        const std::string expectedStart =
            "\n\n" + std::to_string(fs::file_size(sample)) + " -> " +
            std::to_string(fs::file_size(dir / "pic.plx") - c.headerLength) + " = ";
        EXPECT_NE(compressed.out.find(expectedStart), std::string::npos) << compressed.out;

        // The destination has no extension, so the restore adds that of the original format:
        // back.tga for a Targa, back.ras for a raster.
        const Result restored = run({"e", "pic.plx", "back"});
        ASSERT_EQ(restored.status, 0) << restored.out;
        const std::string back = std::string("back") + fs::path(c.sample).extension().string();
        EXPECT_EQ(readFile(dir / back), readFile(sample)) << c.sample << " " << c.command;
        EXPECT_EQ(filesInDir(), (std::vector<std::string>{back, "pic.plx"}));
        // Clears both files so that the next case's listing holds its own output alone.
        fs::remove(dir / back);
        fs::remove(dir / "pic.plx");
    }
}

// Mode z through the binary: the samples and a padded raster (which even a
// strip coder that stores samples makes smaller), the same file from one
// thread and from four, restored on three.
TEST_F(Binary, ModeZComesBackByteForByteFromAnyThreadCount) {
    const fs::path sources[] = {kSamples / "astronaut.tga", kSamples / "astronaut.ras",
                                fs::path(PLUX_SOURCE_DIR) / "tests/data/z-strips-3.ras"};
    for (const fs::path& source : sources) {
        const Result one = run({"cz", "-j", "1", source.string(), "one.plx"});
        ASSERT_EQ(one.status, 0) << source << one.out;
        EXPECT_NE(one.out.find("Compressed  - " + source.string()), std::string::npos) << one.out;
        const Result four = run({"cz", "-j", "4", source.string(), "four.plx"});
        ASSERT_EQ(four.status, 0) << source << four.out;
        // Threads may change the speed but not the bytes, so the two files must be identical, not
        // merely restore to the same image.
        EXPECT_EQ(readFile(dir / "one.plx"), readFile(dir / "four.plx")) << source;
        EXPECT_EQ(readFile(dir / "one.plx").substr(0, 4), "PLX4") << source;

        // Here the destination has an extension of its own, and the listing below confirms that it
        // is kept as given.
        const Result restored = run({"e", "-j", "3", "four.plx", "back.img"});
        ASSERT_EQ(restored.status, 0) << restored.out;
        EXPECT_EQ(readFile(dir / "back.img"), readFile(source)) << source;
        EXPECT_EQ(filesInDir(), (std::vector<std::string>{"back.img", "four.plx", "one.plx"}));
        for (const char* name : {"back.img", "four.plx", "one.plx"}) fs::remove(dir / name);
    }
    const std::string padded = readFile(fs::path(PLUX_SOURCE_DIR) / "tests/data/z-strips-3.plx");
    // Guards the index below: a missing or short file ends the test here instead of being read
    // past its end.
    ASSERT_GT(padded.size(), 8u);
    EXPECT_EQ(padded[8], 2) << "the padded raster's file is a mode z file";
}

TEST_F(Binary, PathsWithSpacesAndNonAsciiCharacters) {
    const fs::path sub = dir / "Bilder mit Lücken";
    fs::create_directory(sub);
    fs::copy_file(kSamples / "astronaut.tga", sub / "Äußerst große Ansicht.tga");
    // The backslash counts as a separator between folder and name. The .plx, given no destination,
    // goes to the working directory and not next to the source.
    const Result compressed = run({"c", "Bilder mit Lücken\\Äußerst große Ansicht.tga"});
    ASSERT_EQ(compressed.status, 0) << compressed.out;
    EXPECT_TRUE(fs::exists(dir / "Äußerst große Ansicht.plx"));

    // Both names lack an extension: the source is found as .plx and the destination becomes .tga.
    // The letters outside ASCII must also come through unchanged in the printed name.
    const Result restored = run({"e", "Äußerst große Ansicht", "Bilder mit Lücken/zurück"});
    ASSERT_EQ(restored.status, 0) << restored.out;
    EXPECT_NE(restored.out.find("Decompressed  - Bilder mit Lücken/zurück.tga"), std::string::npos);
    EXPECT_EQ(readFile(sub / "zurück.tga"), readFile(kSamples / "astronaut.tga"));
}

// An identification field and a footer: the pixel run ends before the file does.
TEST_F(Binary, ATargaWithIdentificationAndFooterComesBackWhole) {
    using test::operator+;
    // The parts are the header, 4 identification bytes, 5 x 3 pixels of 3 bytes (45), and a
    // 26-byte footer. Counting bytes make a lost or shifted byte visible in the comparison.
    const test::Bytes image = test::targaHeader(2, 5, 3, 4) + test::countingBytes(4 + 45, 200) +
                              test::countingBytes(26, 'A');
    {
        // The inner scope closes the stream, so all bytes are on disk before plux opens the file.
        std::ofstream out(dir / "odd.tga", std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<long>(image.size()));
    }
    ASSERT_EQ(run({"cx", "odd.tga"}).status, 0);
    ASSERT_EQ(run({"e", "odd.plx", "back.tga"}).status, 0);
    EXPECT_EQ(readFile(dir / "back.tga"), readFile(dir / "odd.tga"));
}

// Like gzip and zstd: the .plx takes the source's permission bits and dates,
// the restored image those of the .plx.
TEST_F(Binary, PermissionBitsAndDatesAreKeptOnBothRoads) {
    fs::copy_file(kSamples / "astronaut.tga", dir / "pic.tga");
    fs::permissions(dir / "pic.tga", fs::perms::owner_read | fs::perms::owner_write);
    // Six times 365 days before the copy's own date. A .plx that merely kept its time of creation
    // could not match it.
    const auto year2020 = fs::last_write_time(dir / "pic.tga") - std::chrono::hours(24 * 365 * 6);
    fs::last_write_time(dir / "pic.tga", year2020);
    ASSERT_EQ(run({"c", "pic.tga"}).status, 0);
    EXPECT_EQ(fs::status(dir / "pic.plx").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::last_write_time(dir / "pic.plx"), year2020);

    // Bits and date now differ from those of the source, so the restored image can match only if
    // they are taken from the .plx as it is on disk.
    const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    const auto year2021 = year2020 + std::chrono::hours(24 * 365);
    fs::permissions(dir / "pic.plx", shared);
    fs::last_write_time(dir / "pic.plx", year2021);
    ASSERT_EQ(run({"e", "pic.plx", "back.tga"}).status, 0);
    EXPECT_EQ(fs::status(dir / "back.tga").permissions(), shared);
    EXPECT_EQ(fs::last_write_time(dir / "back.tga"), year2021);
    EXPECT_EQ(readFile(dir / "back.tga"), readFile(dir / "pic.tga"));
}

// The analysis threads share exact integer sums: every count gives the same file.
TEST_F(Binary, EveryAnalysisThreadCountWritesTheSameFile) {
    const fs::path sample = kSamples / "astronaut.ras";
    // Without -j the program picks its own thread count, and this file is the reference for the
    // rest.
    ASSERT_EQ(run({"cx", sample.string(), "all.plx"}).status, 0);
    const std::string allCores = readFile(dir / "all.plx");
    for (const char* threads : {"1", "2", "6", "7", "40"}) {
        const Result r = run({"cx", "-j", threads, sample.string(), "some.plx"});
        // some.plx is reused in each round, so the status is checked first; otherwise a failed run
        // could be compared through the file of the round before.
        ASSERT_EQ(r.status, 0) << threads << r.out;
        EXPECT_EQ(readFile(dir / "some.plx"), allCores) << "-j " << threads;
    }
}

}  // namespace
}  // namespace plux
