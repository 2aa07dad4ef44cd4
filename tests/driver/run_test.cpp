// The whole program run in-process on the in-memory host: messages, exit
// statuses, the files it leaves and the bytes it writes.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "tests/driver/image_files.h"
#include "tests/support/fake_host.h"

namespace plux {
namespace {

using test::Bytes;
using test::checkExtension;
using test::countingBytes;
using test::sunRasterHeader;
using test::targaHeader;
using test::operator+;

// Goes to standard output even when the run fails, while usage and errors go to the error stream.
// Only a quiet run leaves it out.
const std::string kBanner =
    "Standalone PLUMO v2.00 image compressor (v1.03).\n"
    "Copyright (c) the plux developers. Free software, no warranty.\n"
    "\n";

const Bytes kContainerStart{'P', 'L', 'X', '3'};
const Bytes kTailStart{'P', 'L', 'X', 'T'};
// The coded stream of an image without pixels: only the flag bit is coded,
// then come the coder's eight closing bytes and the driver's zero word.
const Bytes kZeroWord(4, 0);
// Both streams are 12 bytes long. The c command gives the plain one and cx the analysed one, so
// the first bytes tell which command coded the file.
const Bytes kPlainStream = Bytes(8, 0) + kZeroWord;
const Bytes kAnalysedStream = Bytes{0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0} + kZeroWord;

int run(FakeHost& host, std::vector<std::string> args) {
    // runPlux takes the program name as its first argument, as main would.
    args.insert(args.begin(), "plux");
    return runPlux(args, host);
}

// Every file name of the host, sorted: shows that nothing else was left.
std::vector<std::string> namesOf(const FakeHost& host) {
    std::vector<std::string> names;
    for (const auto& [name, bytes] : host.files) names.push_back(name);
    return names;
}

TEST(Run, BannerThenUsageWithTooFewArguments) {
    // No arguments at all, then a command without a source: both stop at the usage text with
    // status -1.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"c"}}) {
        FakeHost host;
        EXPECT_EQ(run(host, args), -1);
        EXPECT_EQ(host.out, kBanner);
        EXPECT_EQ(host.err, "PLUX c[x]|e source [destination]\n");
    }
}

TEST(Run, UnknownCommandEndsWithStatusZero) {
    // Commands are case-sensitive, so C and E are unknown. The host holds no pic.tga, yet no open
    // error appears: the command is judged before the source is opened.
    for (const char* command : {"C", "E", "x", "", "d"}) {
        FakeHost host;
        EXPECT_EQ(run(host, {command, "pic.tga"}), 0) << command;
        EXPECT_EQ(host.out, kBanner) << command;
        EXPECT_EQ(host.err, "Unknown command.\n") << command;
    }
}

TEST(Run, MissingSourceIsNamedWithForwardSlashes) {
    FakeHost host;
    // A missing image gives -1, whereas a missing compressed file gives -2 in the next test.
    // Scripts that read the exit status can tell them apart.
    EXPECT_EQ(run(host, {"c", "img\\pic.tga"}), -1);
    EXPECT_EQ(host.out, kBanner);
    EXPECT_EQ(host.err, "ERROR: Unable to open input file img/pic.tga.\n");
    EXPECT_TRUE(host.files.empty());
}

TEST(Run, MissingCompressedFileIsError002) {
    FakeHost host;
    // A compressed name without an extension gets .plx before the file is opened, and the message
    // shows the completed name.
    EXPECT_EQ(run(host, {"e", "pic"}), -2);
    EXPECT_EQ(host.out, kBanner);
    EXPECT_EQ(host.err, "\nERROR 002: Unable to open file named 'pic.plx'.\n");
}

TEST(Run, RefusedSourcesLeaveNothingBehind) {
    // The short case is one byte under what its header asks for: 2 * 2 pixels of 3 bytes need 12,
    // and 11 follow.
    const struct { const char* what; Bytes file; std::string message; } cases[] = {
        {"sun depth", sunRasterHeader(1, 1, 16) + Bytes(3), "Unsupported RAS colour depth!\n"},
        {"sun type", sunRasterHeader(1, 1, 24, 4) + Bytes(3), "Unsupported RAS encoding!\n"},
        {"targa type", targaHeader(32, 1, 1) + Bytes(3), "Unsupported TGA type!\n"},
        {"targa depth", targaHeader(10, 1, 1, 0, 8) + Bytes(3), "Unsupported TGA pixel depth!\n"},
        {"empty", Bytes(),
         "ERROR: Input file pic.tga is shorter than its image header and pixel data.\n"},
        {"short pixels", targaHeader(2, 2, 2) + Bytes(11),
         "ERROR: Input file pic.tga is shorter than its image header and pixel data.\n"},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.files["pic.tga"] = c.file;
        // This is the default destination of pic.tga, so the old content shows that a refusal
        // comes before the destination is replaced.
        host.files["pic.plx"] = Bytes{'o', 'l', 'd'};
        EXPECT_EQ(run(host, {"c", "pic.tga"}), -1) << c.what;
        EXPECT_EQ(host.out, kBanner) << c.what;
        EXPECT_EQ(host.err, c.message) << c.what;
        EXPECT_EQ(namesOf(host), (std::vector<std::string>{"pic.plx", "pic.tga"})) << c.what;
        EXPECT_EQ(host.files["pic.plx"], (Bytes{'o', 'l', 'd'})) << c.what;
    }
}

TEST(Run, RefusedContainersWithTheirMessage) {
    // Type 9 is accepted as a source but kept in a version-4 file, so a version-3 container that
    // carries it is refused.
    const struct { const char* what; Bytes file; std::string message; } cases[] = {
        {"magic", Bytes{'P', 'L', 'Z', '3'} + Bytes(40), "This file is not an plumo image format file.\n"},
        {"version", Bytes{'P', 'L', 'X', '5'} + Bytes(40), "Cannot read file. Requires version 1.05.\n"},
        {"description", Bytes{'P', 'L', 'X', '4', 0, 0, 0, 3, 1, 2, 3} + Bytes(40),
         "This file is damaged: its image description is not valid.\n"},
        {"targa type", kContainerStart + targaHeader(9, 1, 1) + Bytes(12),
         "Unsupported TGA type!\n"},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.files["pic.plx"] = c.file;
        EXPECT_EQ(run(host, {"e", "pic.plx"}), -1) << c.what;
        EXPECT_EQ(host.out, kBanner) << c.what;
        EXPECT_EQ(host.err, c.message) << c.what;
        EXPECT_EQ(namesOf(host), std::vector<std::string>{"pic.plx"}) << c.what;
    }
}

// One image without pixels, the command that codes it and the exact stream expected between the
// source header and the check extension.
struct EmptyImageCase {
    const char* what;
    Bytes source;
    const char* command;
    Bytes stream;
};

TEST(Run, ImagesWithoutPixelsGiveExactBytesAndComeBackExactly) {
    // The type 1 image has no map fields, yet its 768 bytes still count as part of the header. The
    // cxx command analyses just as cx does.
    const EmptyImageCase cases[] = {
        {"sun 0x5", sunRasterHeader(0, 5), "c", kPlainStream},
        {"targa 7x0", targaHeader(2, 7, 0), "c", kPlainStream},
        {"targa 0x0 analysed", targaHeader(3, 0, 0), "cx", kAnalysedStream},
        {"targa 1 0x9", targaHeader(1, 0, 9) + countingBytes(768), "cxx", kAnalysedStream},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.files["pic.img"] = c.source;
        ASSERT_EQ(run(host, {c.command, "pic.img"}), 0) << c.what << host.out;
        // With no pixels the whole source is header, so it stands unchanged after the four magic
        // bytes, followed by the 12-byte stream and the 28-byte check.
        EXPECT_EQ(host.files["pic.plx"], kContainerStart + c.source + c.stream + checkExtension(c.source))
            << c.what;
        // The reported size leaves out the container header: 12 bytes of stream and 28 of check
        // make 40, whatever the source size.
        EXPECT_NE(host.out.find("\n\n" + std::to_string(c.source.size()) + " -> 40 = "),
                  std::string::npos)
            << c.what;

        host.out.clear();
        ASSERT_EQ(run(host, {"e", "pic.plx", "back.img"}), 0) << c.what << host.out;
        EXPECT_EQ(host.files["back.img"], c.source) << c.what;
        EXPECT_EQ(namesOf(host), (std::vector<std::string>{"back.img", "pic.img", "pic.plx"}));
    }
}

TEST(Run, CompressionPrintsDimensionsProgressAndResult) {
    FakeHost host;
    host.console = false;
    host.files["d/pic.tga"] = targaHeader(2, 0, 3);
    ASSERT_EQ(run(host, {"c", "d/pic.tga"}), 0);
    // The progress text is 23 characters long, 14 up to the name and 9 for d/pic.tga, and is
    // padded with 55 blanks to 78 columns. The ratio is 40 * 8 / 18 = 17.778.
    EXPECT_EQ(host.out, kBanner + "Dimensions: 0 x 3\n" + "Compressed  - d/pic.tga" +
                            std::string(78 - 23, ' ') + "\n" + "\n\n18 -> 40 = 17.778bpb\n");
    EXPECT_TRUE(host.files.count("pic.plx"));  // in the current directory
}

TEST(Run, DecompressionChoosesTheExtensionByTheStoredHeader) {
    // An extension is added only where the file name has none. The dot in dir.v belongs to the
    // folder, so out still gets .ras, while out.img is kept as given.
    const struct { const char* source; const char* destination; const char* restored; } cases[] = {
        {"pic.plx", nullptr, "pic.ras"},
        {"pic", nullptr, "pic.ras"},
        {"pic.plx", "out", "out.ras"},
        {"pic.plx", "out.img", "out.img"},
        {"pic.plx", "dir.v/out", "dir.v/out.ras"},
    };
    for (const auto& c : cases) {
        FakeHost host;
        // The folder must exist on the host, or the run would stop at the missing-folder error
        // before it restored anything.
        host.directories.insert("dir.v");
        host.files["pic.tga"] = sunRasterHeader(0, 0);  // the name does not count
        ASSERT_EQ(run(host, {"c", "pic.tga"}), 0);
        std::vector<std::string> args{"e", c.source};
        if (c.destination) args.push_back(c.destination);
        ASSERT_EQ(run(host, args), 0) << c.source << host.out;
        EXPECT_EQ(host.files[c.restored], sunRasterHeader(0, 0)) << c.restored;
        EXPECT_NE(host.out.find("Decompressed  - " + std::string(c.restored)), std::string::npos);
    }
}

// Bytes beyond header and pixel data travel in the extension after the zero
// word, and the check closes the file.
TEST(Run, TailBytesAreKeptInTheExtensionAndRestored) {
    // An id field of 3 bytes is coded as pixels, so the last 3 pixel bytes
    // join the tail.
    const Bytes image = targaHeader(3, 100, 100, 3) + Bytes{'i', 'd', '!'} + Bytes(100 * 100, 0);
    const Bytes trailing = countingBytes(70, 9);
    // The coder takes 100 * 100 bytes right after the header: the 3 id bytes and 9997 zeros. The 3
    // zeros left over come first in the tail, which is then 3 + 70 = 73 bytes long.
    const Bytes tail = Bytes(3, 0) + trailing;
    FakeHost host;
    host.files["pic.tga"] = image + trailing;
    ASSERT_EQ(run(host, {"c", "pic.tga"}), 0) << host.out;

    Bytes length(8, 0);
    // Writes the length as eight bytes, highest first: for 73 the first seven are zero and the
    // last, shifted by 0, is 73. It counts the tail without its padding.
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(tail.size() >> (56 - 8 * i));
    // Fills the tail to a multiple of 4: 73 % 4 is 1, so 3 bytes are added. The outer % 4 turns a
    // padding of 4 into 0 when the length already fits.
    const Bytes padding((4 - tail.size() % 4) % 4, 0);
    const Bytes end = kTailStart + length + tail + padding + checkExtension(image + trailing);
    const Bytes& packed = host.files["pic.plx"];
    // Must stop the test when it fails, since the ranges below step 22 bytes from the start and
    // end.size() bytes back from the end.
    ASSERT_GT(packed.size(), 22 + end.size());
    EXPECT_EQ(Bytes(packed.begin(), packed.begin() + 22), kContainerStart + Bytes(image.begin(), image.begin() + 18));
    EXPECT_EQ(Bytes(packed.end() - static_cast<long>(end.size()), packed.end()), end);
    EXPECT_NE(host.out.find(" -> " + std::to_string(packed.size() - 22) + " = "), std::string::npos) << host.out;

    ASSERT_EQ(run(host, {"e", "pic.plx", "back.tga"}), 0) << host.out;
    EXPECT_EQ(host.files["back.tga"], image + trailing);
}

TEST(Run, DataAfterTheStreamThatIsNoExtensionIsRefused) {
    // The first case is a word that starts no known extension, the second a tail of length 0, and
    // the third a one-byte tail, correctly padded, with four unknown bytes behind it. A tail is
    // therefore either absent or at least one byte long.
    for (const Bytes& after : {Bytes{0, 0, 0, 1}, kTailStart + Bytes(8, 0),
                               kTailStart + Bytes{0, 0, 0, 0, 0, 0, 0, 1, 'a', 0, 0, 0, 7, 7, 7, 7}}) {
        FakeHost host;
        host.files["pic.plx"] = kContainerStart + targaHeader(2, 0, 1) + kPlainStream + after;
        // The restored image would take this name, so its old content shows that the data after
        // the stream is judged before the file is replaced.
        host.files["pic.tga"] = Bytes{'o', 'l', 'd'};
        EXPECT_EQ(run(host, {"e", "pic.plx"}), -1);
        EXPECT_EQ(host.err, "This file is damaged: unknown data after the image.\n");
        EXPECT_EQ(namesOf(host), (std::vector<std::string>{"pic.plx", "pic.tga"}));
        EXPECT_EQ(host.files["pic.tga"], (Bytes{'o', 'l', 'd'}));
    }
}

TEST(Run, ACutExtensionIsAReadError) {
    FakeHost host;
    // The tail announces 9 bytes and the file ends after 4. That counts as a failed read with
    // status -6, unlike the unknown data above, which gives -1.
    host.files["pic.plx"] = kContainerStart + targaHeader(2, 0, 1) + kPlainStream +
                            Bytes{'P', 'L', 'X', 'T', 0, 0, 0, 0, 0, 0, 0, 9, 1, 2, 3, 4};
    EXPECT_EQ(run(host, {"e", "pic.plx", "out.tga"}), -6);
    EXPECT_NE(host.err.find("ERROR 006: "), std::string::npos);
    EXPECT_EQ(namesOf(host), std::vector<std::string>{"pic.plx"});
}

TEST(Run, AFailedCompressedWriteRemovesItsTemporaryAndKeepsTheOldFile) {
    FakeHost host;
    // A width of 0 leaves no pixels, so the 100000 bytes are trailing data that must be written
    // whatever the coder does, far beyond the budget of 1000.
    host.files["pic.tga"] = targaHeader(2, 0, 1) + countingBytes(100000);
    host.files["pic.plx"] = Bytes{'o', 'l', 'd'};
    host.writeBudget = 1000;
    EXPECT_EQ(run(host, {"c", "pic.tga"}), -5);
    EXPECT_NE(host.err.find("ERROR 005: Unable to write to file '"), std::string::npos) << host.out;
    EXPECT_EQ(namesOf(host), (std::vector<std::string>{"pic.plx", "pic.tga"}));
    EXPECT_EQ(host.files["pic.plx"], (Bytes{'o', 'l', 'd'}));
}

TEST(Run, AFailedRestoreRemovesItsTemporaryAndKeepsTheOldFile) {
    FakeHost host;
    host.files["pic.tga"] = targaHeader(2, 0, 1) + countingBytes(100000);
    ASSERT_EQ(run(host, {"c", "pic.tga", "pic.plx"}), 0);
    host.files["pic.tga"] = Bytes{'o', 'l', 'd'};
    // Set only after the compression, which needs more than this budget to succeed. The limit then
    // hits the restore alone.
    host.writeBudget = 1000;
    EXPECT_EQ(run(host, {"e", "pic.plx"}), -5);
    // The message names the file the user asked for, pic.tga, although the data was going to a
    // temporary.
    EXPECT_NE(host.err.find("ERROR 005: Unable to write to file 'pic.tga'."), std::string::npos);
    EXPECT_EQ(namesOf(host), (std::vector<std::string>{"pic.plx", "pic.tga"}));
    EXPECT_EQ(host.files["pic.tga"], (Bytes{'o', 'l', 'd'}));
}

TEST(Run, RestoredImageThatCannotBeCreatedIsNamedInTheMessage) {
    FakeHost host;
    host.files["pic.tga"] = targaHeader(2, 0, 1);
    ASSERT_EQ(run(host, {"c", "pic.tga"}), 0);
    host.readOnlyDirectories.insert("ro");
    host.out.clear();
    EXPECT_EQ(run(host, {"e", "pic.plx", "ro/back"}), -1);
    EXPECT_EQ(host.out, kBanner);
    // The extension is chosen before the file is created, so the message shows ro/back.tga and not
    // the ro/back that was typed.
    EXPECT_EQ(host.err, "ERROR: Unable to create output file ro/back.tga.\n");
    EXPECT_EQ(namesOf(host), (std::vector<std::string>{"pic.plx", "pic.tga"}));
}

TEST(Run, CompressedFileThatCannotBeCreatedIsError002) {
    FakeHost host;
    host.files["pic.tga"] = targaHeader(2, 0, 1);
    host.readOnlyDirectories.insert("ro");
    // The same read-only folder gives -2 and ERROR 002 for a compressed file, but -1 and an
    // unnumbered message for a restored image.
    EXPECT_EQ(run(host, {"c", "pic.tga", "ro/pic.plx"}), -2);
    EXPECT_NE(host.err.find("\nERROR 002: Unable to open file named '"), std::string::npos);
    EXPECT_EQ(namesOf(host), std::vector<std::string>{"pic.tga"});
}

// A cut file must not pass for a whole one: the decoder reads on past the
// end, and either the failed read or the impossible data it then decodes
// stops the run.
TEST(Run, ACutCodedStreamFailsAndLeavesNoImage) {
    Bytes pixels(16 * 16 * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 37 % 251);
    // One image with changing pixels and one flat image, so that cuts fall in two quite different
    // streams.
    for (const Bytes& image : {targaHeader(2, 16, 16) + pixels, targaHeader(2, 64, 64) + Bytes(64 * 64 * 3, 128)}) {
        FakeHost host;
        host.files["pic.tga"] = image;
        ASSERT_EQ(run(host, {"c", "pic.tga"}), 0);
        // A copy, not a reference: the loop overwrites pic.plx with shorter and shorter parts of
        // it. The source is erased next so that an image left by a failed restore would show in
        // the list of names.
        const Bytes whole = host.files["pic.plx"];
        host.files.erase("pic.tga");
        // Not the cut of the check extension alone: that leaves a whole file
        // as files were written before the check.
        for (std::size_t keep = 22 + 4; keep < whole.size() - 12 - 28; keep += 4) {
            // Cuts start one word after the 22-byte header and go on in steps of 4. They stop
            // before the last 40 bytes, which are the 12 closing bytes of the stream and the 28 of
            // the check.
            host.files["pic.plx"] = Bytes(whole.begin(), whole.begin() + static_cast<long>(keep));
            host.out.clear();
            const int status = run(host, {"e", "pic.plx"});
            // Status -6 is the failed read and -769 the impossible data. Which one comes first
            // depends on the cut, so both are accepted.
            EXPECT_TRUE(status == -6 || status == -769) << keep << " " << status << host.out;
            EXPECT_EQ(namesOf(host), std::vector<std::string>{"pic.plx"});
        }
    }
}

// -q: errors only; a successful run prints nothing at all.
TEST(Run, AQuietRunPrintsOnlyErrors) {
    // The texts are not cleared between the three runs, so the final comparisons cover them all:
    // the two successful runs add nothing to any stream, and the failed one adds only its error.
    FakeHost host;
    host.files["pic.tga"] = targaHeader(2, 2, 2) + countingBytes(12);
    EXPECT_EQ(run(host, {"c", "-q", "pic.tga"}), 0);
    EXPECT_EQ(run(host, {"e", "--quiet", "pic.plx", "back.tga"}), 0);
    EXPECT_EQ(host.files["back.tga"], host.files["pic.tga"]);
    EXPECT_EQ(run(host, {"e", "-q", "gone.plx"}), -2);
    EXPECT_EQ(host.out, "");
    EXPECT_EQ(host.consoleText, "");
    EXPECT_EQ(host.err, "\nERROR 002: Unable to open file named 'gone.plx'.\n");
}

TEST(Run, AMissingOrFalseOutputFolderIsNamedBeforeAnythingIsWritten) {
    FakeHost host;
    host.files["pic.tga"] = targaHeader(2, 0, 1);
    ASSERT_EQ(run(host, {"c", "pic.tga"}), 0);
    // A plain file in the place of a folder, for the last case, which has its own message.
    host.files["file"] = Bytes{1};
    const struct { std::vector<std::string> args; std::string err; } cases[] = {
        {{"e", "pic.plx", "gone/back"}, "ERROR: The folder gone of the output file gone/back.tga does not exist.\n"},
        {{"c", "pic.tga", "gone/pic.plx"}, "ERROR: The folder gone of the output file gone/pic.plx does not exist.\n"},
        {{"c", "pic.tga", "file/pic.plx"}, "ERROR: file, the folder of the output file file/pic.plx, is not a folder.\n"},
    };
    // The first case names gone/back.tga, so the stored header has been read by then to choose the
    // extension. The list of names shows that no output or temporary file was made.
    for (const auto& c : cases) {
        host.out.clear();
        host.err.clear();
        EXPECT_EQ(run(host, c.args), -1) << c.err;
        EXPECT_EQ(host.out, kBanner) << c.err;
        EXPECT_EQ(host.err, c.err);
        EXPECT_EQ(namesOf(host), (std::vector<std::string>{"file", "pic.plx", "pic.tga"}));
    }
}

TEST(Run, AFailedSystemCallGivesItsReason) {
    FakeHost host;
    // The reason follows the file name as a sentence of its own. Without one, as in the
    // missing-source test, the message ends after the name.
    host.reason = "Permission denied";
    EXPECT_EQ(run(host, {"c", "locked.tga"}), -1);
    EXPECT_EQ(host.err, "ERROR: Unable to open input file locked.tga. Permission denied.\n");
}

}  // namespace
}  // namespace plux
