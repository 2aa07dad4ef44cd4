// The command line as a user meets it: the real binary, run without a
// terminal in a fresh folder of fixture files, each case with its exact
// standard output, standard error and exit status, and what it leaves in
// the folder. The fixtures themselves must come out of every case as they
// went in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "driver/container.h"
#include "driver/help_text.h"
#include "driver/progress_line.h"
#include "tests/driver/disk_files.h"
#include "tests/driver/image_files.h"

namespace plux {
namespace {

using test::quoted;
using test::readFile;
using test::writeFile;

namespace fs = std::filesystem;
using test::Bytes;
using test::operator+;

// The minor version is padded to two digits, so a format version of 4 prints v1.04. The text ends
// with an empty line, which the exact comparisons include.
std::string banner() {
    char line[96];
    std::snprintf(line, sizeof line, "Standalone PLUMO v2.00 image compressor (v1.%02d).\n", kFormatVersion);
    return std::string(line) + "Copyright (c) the plux developers. Free software, no warranty.\n\n";
}

// Expected on standard error, while the banner goes to standard output. That keeps the usage line
// visible when -q drops the banner.
const std::string kUsage = "PLUX c[x]|e source [destination]\n";
// Follows the message about a bad option or option value, not the errors about files.
const std::string kTryHelp = "Try 'plux --help' for the commands and options.\n";
const std::string kWhatPluxReads = "plux reads Targa, Sun raster, PGM, PPM, PAM and PNG images.\n";
// Stands for the result line, whose sizes belong to the codec's own tests.
const std::string kResult = "{result}";




// "\n\n<digits> -> <digits> = <digits>.<three digits>bpb\n"
bool isResultLine(const std::string& text) {
    // The shared position in the text. Both helpers move it forward past what they matched, so the
    // pieces of the pattern are consumed one after another.
    std::size_t at = 0;
    auto literal = [&](const char* piece) {
        const std::size_t length = std::char_traits<char>::length(piece);
        // `at` moves only over matched characters and so never passes the end, where compare would
        // throw. At the very end a non-empty piece simply does not match.
        if (text.compare(at, length, piece) != 0) return false;
        at += length;
        return true;
    };
    // Takes as many digits as it can up to `most`, then tells whether there were at least `least`.
    // With 3 and 3, a fourth digit is left over and makes the following literal fail.
    auto digits = [&](std::size_t least, std::size_t most) {
        std::size_t count = 0;
        while (at < text.size() && count < most && text[at] >= '0' && text[at] <= '9') ++at, ++count;
        return count >= least;
    };
    // The operators must run from left to right and stop at the first failure, since each piece
    // starts where the last one ended. The final test rejects text after the line: "\n\n54 -> 30 =
    // 6.667bpb\n" passes, and the same with one more character does not.
    return literal("\n\n") && digits(1, 20) && literal(" -> ") && digits(1, 20) && literal(" = ") &&
           digits(1, 20) && literal(".") && digits(3, 3) && literal("bpb\n") && at == text.size();
}

// `actual` equals `expected`, where kResult in `expected` matches one result line.
bool matchesWithResult(const std::string& actual, const std::string& expected) {
    const std::size_t at = expected.find(kResult);
    // Without the placeholder the whole text has to be equal.
    if (at == std::string::npos) return actual == expected;
    const std::string before = expected.substr(0, at), after = expected.substr(at + kResult.size());
    // The length is tested first, for two reasons. The subtraction below could otherwise wrap
    // around, and the two ends could overlap: with "ab" before and "bc" after, the text "abc"
    // would match at both ends though nothing lies between them.
    if (actual.size() < before.size() + after.size() || actual.compare(0, before.size(), before) != 0 ||
        actual.compare(actual.size() - after.size(), after.size(), after) != 0)
        return false;
    return isResultLine(actual.substr(before.size(), actual.size() - before.size() - after.size()));
}

// A Targa of 4 x 3 pixels with 3 bytes each, so 36 bytes follow the header. The second image
// differs in its pixel bytes alone, so one fixture written over by the other shows up.
const Bytes kImageA = test::targaHeader(2, 4, 3) + test::countingBytes(36, 10);
const Bytes kImageB = test::targaHeader(2, 4, 3) + test::countingBytes(36, 90);
// The signature is right but zero bytes follow it, so the file is recognised as PNG and then
// refused for its chunks.
const Bytes kPng = Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} + Bytes(40, 0);
// Starts like a .plx of the current format: version 4 gives "PLX4". The sum yields a digit for
// versions 0 to 9.
const Bytes kPlx = Bytes{'P', 'L', 'X', static_cast<unsigned char>('0' + kFormatVersion)} + Bytes(40, 0);

class CommandLineTable : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plux-cli-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A fresh folder of fixtures for every case.
    void makeFixtures() {
        // Empties the folder but keeps it, so what one case created cannot pass for the output of
        // the next.
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        // Besides plain images there are a space and a colon in one name and a leading dash in
        // another. The map also serves newFiles as the list of names to leave out.
        fixtures = {{"a.tga", kImageA}, {"b.tga", kImageB},      {"c.tga", kImageA},
                    {"pic.png", kPng},  {"other.plx", kPlx},     {"scan 12:30.tga", kImageA},
                    {"-dash.tga", kImageB}};
        for (const auto& [name, bytes] : fixtures) writeFile(dir / name, bytes);
        fs::create_directory(dir / "pics");
        // Opening a pipe for reading normally blocks until a writer comes, and there is none here.
        // The case with this name therefore finishes only if plux looks at the kind of file first.
        ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    }

    struct Result {
        int status;
        std::string out, err;
    };

    // Without a terminal (a new session), so no bar is drawn and no key awaited.
    Result run(const std::vector<std::string>& args) {
        std::string command = "cd " + quoted(dir.string()) + " && ";
        if (fs::exists("/usr/bin/setsid")) command += "/usr/bin/setsid -w ";
        command += quoted(PLUX_BINARY);
        for (const std::string& arg : args) command += ' ' + quoted(arg);
        // Both streams are caught outside the folder, where newFiles does not look, and in
        // separate files, so that a message on the wrong stream is noticed.
        const fs::path outPath = dir.string() + ".out", errPath = dir.string() + ".err";
        command += " >" + quoted(outPath.string()) + " 2>" + quoted(errPath.string()) + " </dev/null";
        const int raw = std::system(command.c_str());
        // A program that did not exit by itself gets -1000, which matches no status in the table.
        Result result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000, readFile(outPath), readFile(errPath)};
        fs::remove(outPath);
        fs::remove(errPath);
        return result;
    }

    // Regular files that are not fixtures, sorted.
    std::vector<std::string> newFiles() {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const std::string name = fs::relative(entry.path(), dir).string();
            // Folders and the pipe are not regular files and drop out here. Names keep their
            // folder, as in "pics/a.plx".
            if (entry.is_regular_file() && fixtures.count(name) == 0) names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    std::map<std::string, Bytes> fixtures;
};

// What a successful compression prints after the banner. The dimensions are fixed because it is
// used for the 4 x 3 fixtures, and it ends in the placeholder because the sizes vary with the
// codec.
std::string compressed(const std::string& name) {
    return "Dimensions: 4 x 3\n" + finishedLine("Compressed ", name) + kResult;
}

TEST_F(CommandLineTable, EveryCaseWithItsExactOutputErrorsStatusAndFiles) {
    // One row per call. A program's -1 appears as status 255 and its -2 as 254. Options count only
    // before the first path: "cx a.tga -j" therefore succeeds and creates a file named "-j", while
    // "cx --effort" has no path and fails for want of a level.
    const struct {
        std::vector<std::string> args;
        // `out` may hold the result placeholder once; `err` is compared character for character.
        std::string out, err;
        int status;
        // Sorted, with paths relative to the folder. An empty list demands that the call left no
        // new regular file, which is what the failing rows ask for.
        std::vector<std::string> created;
    } cases[] = {
        // Usage: too few paths, and too many (a shell glob), touching nothing.
        {{}, banner(), kUsage, 255, {}},
        {{"c"}, banner(), kUsage, 255, {}},
        {{"c", "-q"}, "", kUsage, 255, {}},
        {{"c", "a.tga", "b.tga", "c.tga"}, banner(), kUsage, 255, {}},
        {{"e", "other.plx", "a.tga", "b.tga"}, banner(), kUsage, 255, {}},
        {{"cx", "-j", "2", "a.tga", "b.tga", "c.tga"}, banner(), kUsage, 255, {}},
        // Unknown commands keep their status 0.
        {{"C", "a.tga"}, banner(), "Unknown command.\n", 0, {}},
        {{"x", "-q", "a.tga"}, banner(), "Unknown command.\n", 0, {}},
        // Help and version, wherever an option may stand.
        {{"--help"}, helpText(), "", 0, {}},
        {{"-h"}, helpText(), "", 0, {}},
        {{"c", "--help", "a.tga"}, helpText(), "", 0, {}},
        {{"--version"}, versionText(), "", 0, {}},
        // Options.
        {{"c", "-z", "a.tga"}, banner(), "ERROR: Unknown option '-z'.\n" + kTryHelp, 255, {}},
        {{"cx", "-j", "0", "a.tga"}, banner(),
         "ERROR: Invalid thread count '0': give a number from 1 to 256.\n" + kTryHelp, 255, {}},
        {{"cx", "--threads=many", "a.tga"}, banner(),
         "ERROR: Invalid thread count 'many': give a number from 1 to 256.\n" + kTryHelp, 255, {}},
        // After the first path everything is a path.
        {{"cx", "a.tga", "-j"}, banner() + compressed("a.tga"), "", 0, {"-j"}},
        {{"c", "-q", "a.tga"}, "", "", 0, {"a.plx"}},
        {{"c", "--quiet", "nothere.tga"}, "",
         "ERROR: Unable to open input file nothere.tga. No such file or directory.\n", 255, {}},
        {{"cx", "-j", "3", "a.tga", "out.plx"}, banner() + compressed("a.tga"), "", 0, {"out.plx"}},
        {{"c", "-jx", "a.tga"}, banner(),
         "ERROR: Invalid thread count 'x': give a number from 1 to 256.\n" + kTryHelp, 255, {}},
        {{"cx", "--effort", "9", "a.tga", "out.plx"}, banner() + compressed("a.tga"), "", 0, {"out.plx"}},
        {{"cx", "--effort=1", "-j", "2", "a.tga"}, banner() + compressed("a.tga"), "", 0, {"a.plx"}},
        {{"cx", "--effort", "0", "a.tga"}, banner(),
         "ERROR: Invalid effort level '0': give a number from 1 to 9.\n" + kTryHelp, 255, {}},
        {{"cx", "--effort=10", "a.tga"}, banner(),
         "ERROR: Invalid effort level '10': give a number from 1 to 9.\n" + kTryHelp, 255, {}},
        {{"cx", "--effort=", "a.tga"}, banner(),
         "ERROR: Invalid effort level '': give a number from 1 to 9.\n" + kTryHelp, 255, {}},
        {{"cx", "a.tga", "--effort"}, banner() + compressed("a.tga"), "", 0, {"--effort"}},
        {{"cx", "--effort"}, banner(), "ERROR: --effort needs a level.\n" + kTryHelp, 255, {}},
        // Mode z takes the same options and says the same lines.
        {{"cz", "a.tga", "z.plx"}, banner() + compressed("a.tga"), "", 0, {"z.plx"}},
        {{"cz", "-q", "-j", "2", "--effort", "3", "a.tga"}, "", "", 0, {"a.plx"}},
        {{"cz", "--", "-dash.tga"}, banner() + compressed("-dash.tga"), "", 0, {"-dash.plx"}},
        {{"c", "--", "-dash.tga"}, banner() + compressed("-dash.tga"), "", 0, {"-dash.plx"}},
        {{"c", "-dash.tga"}, banner(), "ERROR: Unknown option '-dash.tga'.\n" + kTryHelp, 255, {}},
        // A plain call, as it always was.
        {{"c", "a.tga"}, banner() + compressed("a.tga"), "", 0, {"a.plx"}},
        {{"c", "scan 12:30.tga"}, banner() + compressed("scan 12:30.tga"), "", 0, {"scan 12:30.plx"}},
        // A folder as the destination holds the file made without one.
        {{"c", "-q", "a.tga", "pics"}, "", "", 0, {"pics/a.plx"}},
        {{"cx", "-q", "a.tga", "pics/"}, "", "", 0, {"pics/a.plx"}},
        {{"c", "-q", "a.tga", "nodir/"}, "", "ERROR: The folder nodir of the output file nodir/a.plx does not exist.\n",
         255, {}},
        // What is wrong, said as it is.
        {{"c", "pics"}, banner(), "ERROR: Input file pics is a directory, not an image file.\n", 255, {}},
        {{"c", "fifo"}, banner(),
         "ERROR: Input file fifo is not a regular file (a pipe or a device); plux reads image files only.\n",
         255, {}},
        {{"c", "a.tga", "nodir/x.plx"}, banner(),
         "ERROR: The folder nodir of the output file nodir/x.plx does not exist.\n", 255, {}},
        {{"c", "pic.png"}, banner(), "ERROR: Input file pic.png is a PNG file whose chunks are not valid.\n", 255, {}},
        {{"c", "other.plx"}, banner(),
         "Unsupported TGA type!\nThis file is already compressed by plux (a .plx file); 'plux e' restores it.\n",
         255, {}},
        {{"e", "pics/nothing"}, banner(), "\nERROR 002: Unable to open file named 'pics/nothing.plx'. "
                                          "No such file or directory.\n", 254, {}},
    };
    for (const auto& c : cases) {
        // Fresh files for each row, so the rows do not depend on their order.
        makeFixtures();
        const Result r = run(c.args);
        std::string call = "plux";
        for (const std::string& arg : c.args) call += " " + arg;
        EXPECT_EQ(r.status, c.status) << call;
        EXPECT_TRUE(matchesWithResult(r.out, c.out)) << call << "\nout: " << r.out << "\nwanted: " << c.out;
        EXPECT_EQ(r.err, c.err) << call;
        // Compares the full list, so an extra file, such as a leftover temporary one, fails as
        // surely as a missing one.
        EXPECT_EQ(newFiles(), c.created) << call;
        // Also checked after failed calls: a surplus path, as from a shell glob, must not be taken
        // for a destination and written over.
        for (const auto& [name, bytes] : fixtures)
            EXPECT_EQ(readFile(dir / name), std::string(bytes.begin(), bytes.end())) << call << ": " << name;
    }
}

// Restoring into a folder, named with or without its slash, gives the name a
// restore without a destination would give, inside it.
TEST_F(CommandLineTable, RestoresIntoAFolderGivenAsTheDestination) {
    // The same folder in both spellings; the fixtures are rebuilt in between, so the second round
    // cannot find the first one's image.
    for (const char* folder : {"pics", "pics/"}) {
        makeFixtures();
        // Names the .plx differently from its source, so the restored x.tga shows that the name
        // comes from the .plx and not from the original a.tga.
        ASSERT_EQ(run({"c", "-q", "a.tga", "x.plx"}).status, 0);
        const Result r = run({"e", "-q", "x.plx", folder});
        EXPECT_EQ(r.status, 0) << folder << ": " << r.err;
        EXPECT_EQ(readFile(dir / "pics" / "x.tga"), std::string(kImageA.begin(), kImageA.end())) << folder;
    }
}

}  // namespace
}  // namespace plux
