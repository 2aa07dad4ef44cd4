// Hostile surroundings: a disk that fills during the write, a compressed
// file whose parts are not all there, destinations that cannot take the
// file. A failed run leaves no temporary and no part, and a file that had
// the final name before is untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fileio/posix_host.h"
#include "tests/driver/hostile_runs.h"

namespace plux {
namespace {

using test::Bytes;
using test::namesOf;
using test::run;
using test::targaHeader;
using test::texturedPixels;
using test::operator+;

const Bytes kOld{'o', 'l', 'd'};
// Compresses to about 3 KB, so a disk of a few hundred bytes overflows.
const Bytes kImage = targaHeader(2, 40, 30) + texturedPixels(40 * 30 * 3, 11);

const std::string kFirstPrompt = "-> Insert next disk and press a key.\n";
const std::string kFurtherPrompt =
    "-> Disk doesn't have enough free space. Insert next disk and press a key.\n";
const std::string kNextVolume = "-> Starting next volume.\n";

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The first disk holds 256 bytes; then `answers` are the free space of each
// disk offered, and the user presses `keys` keys.
struct FullDiskCase {
    const char* what;
    bool console;
    std::deque<std::uint64_t> answers;
    int keys;
    int status;
    int furtherPrompts;
};

TEST(HostileDisk, ADiskThatFillsPromptsOnATerminalAndFailsCleanlyWithout) {
    const FullDiskCase cases[] = {
        {"terminal, the next disk has room", true, {0, 1 << 20}, 1, 0, 0},
        {"terminal, two full disks first", true, {0, 8, 16, 1 << 20}, 3, 0, 2},
        {"terminal, the user gives up", true, {0, 0, 0}, 2, -5, 2},
        {"no terminal", false, {0, 1 << 20}, 1, -5, 0},
    };
    for (const FullDiskCase& c : cases) {
        FakeHost host;
        host.console = c.console;
        host.files["pic.tga"] = kImage;
        host.files["pic.plx"] = kOld;
        host.freeAnswers = {256};
        host.freeAnswers.insert(host.freeAnswers.end(), c.answers.begin(), c.answers.end());
        host.keys.assign(static_cast<std::size_t>(c.keys), ' ');
        const int status = run(host, {"c", "pic.tga"});
        ASSERT_EQ(status, c.status) << c.what << host.out;
        // Prompts go to the terminal, or to standard error without one.
        const std::string prompts = c.console ? host.consoleText : host.err;
        EXPECT_EQ(count(prompts, kFirstPrompt), 1) << c.what;
        EXPECT_EQ(count(prompts, kFurtherPrompt), c.furtherPrompts) << c.what;
        EXPECT_EQ(count(host.out, kFirstPrompt), 0) << c.what;
        if (status != 0) {
            EXPECT_NE(host.err.find("\nERROR 005: Unable to write to file '"), std::string::npos)
                << c.what << host.out;
            EXPECT_EQ(namesOf(host), (std::vector<std::string>{"pic.plx", "pic.tga"})) << c.what;
            EXPECT_EQ(host.files["pic.plx"], kOld) << c.what;
            continue;
        }
        EXPECT_EQ(count(host.out, kNextVolume), 1) << c.what;
        EXPECT_EQ(namesOf(host), (std::vector<std::string>{"pic.plx", "pic.q00", "pic.tga"})) << c.what;
        EXPECT_EQ(host.files["pic.q00"].size(), 256u) << c.what;
        ASSERT_EQ(run(host, {"e", "pic.plx", "back.tga"}), 0) << c.what << host.out;
        EXPECT_EQ(host.files["back.tga"], kImage) << c.what;
    }
}

// Parts of 256 bytes each: pic.q00, pic.q01, ... and the last as pic.plx.
FakeHost spreadOverParts(int& parts) {
    FakeHost host;
    host.files["pic.tga"] = kImage;
    host.freeBytes = 256;
    EXPECT_EQ(run(host, {"c", "pic.tga"}), 0) << host.out;
    host.files.erase("pic.tga");
    parts = static_cast<int>(host.files.size());
    host.out.clear();
    host.console = false;
    return host;
}

TEST(HostileDisk, ACompressedFileWithAPartMissingIsRefused) {
    int parts = 0;
    {
        FakeHost host = spreadOverParts(parts);
        ASSERT_GE(parts, 4);
        ASSERT_EQ(run(host, {"e", "pic.plx", "back.tga"}), 0) << host.out;
        EXPECT_EQ(host.files["back.tga"], kImage);
    }
    // Without its first part the file starts inside the stream; without its
    // last part the reader has nothing to end on; without one in between it
    // takes the last part for the next one, the data goes wrong and the
    // reader runs past the end or meets impossible data.
    for (const std::string missing : {"pic.q00", "pic.q01", "pic.q02", "pic.plx"}) {
        FakeHost host = spreadOverParts(parts);
        host.files.erase(missing);
        host.files["back.tga"] = kOld;
        const std::vector<std::string> before = namesOf(host);
        const int status = run(host, {"e", "pic.plx", "back.tga"});
        EXPECT_LT(status, 0) << missing << host.out;
        EXPECT_EQ(namesOf(host), before) << missing;
        EXPECT_EQ(host.files["back.tga"], kOld) << missing;
    }
}

namespace fs = std::filesystem;

// A Host on the real file system that keeps what plux prints and has no
// terminal, for the cases where the file system itself must refuse.
class QuietPosixHost : public PosixHost {
public:
    void print(std::string_view text) override { out.append(text); }
    void printError(std::string_view text) override { err.append(text); }
    bool hasConsole() override { return false; }
    bool waitKey() override { return false; }
    std::string out, err;
};

class HostileDestination : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plux-hostile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        std::ofstream(dir / "pic.tga", std::ios::binary)
            .write(reinterpret_cast<const char*>(kImage.data()), static_cast<long>(kImage.size()));
    }
    void TearDown() override {
        std::error_code ignored;  // only the read-only test makes ro
        fs::permissions(dir / "ro", fs::perms::owner_all, ignored);
        fs::remove_all(dir);
    }

    int run(const std::vector<std::string>& args) {
        std::vector<std::string> all{"plux"};
        all.insert(all.end(), args.begin(), args.end());
        host.out.clear();
        host.err.clear();
        return runPlux(all, host);
    }

    // Every entry under dir, directories marked with a trailing slash.
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            names.push_back(fs::relative(entry.path(), dir).string() + (entry.is_directory() ? "/" : ""));
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string path(const char* name) { return (dir / name).string(); }

    QuietPosixHost host;
    fs::path dir;
};

// The file is complete before the final rename finds a directory there. (A
// folder given as the destination holds the file, so the directory in the
// way is the one under the name made inside it.)
TEST_F(HostileDestination, ADirectoryUnderTheFinalNameIsError003AndStays) {
    fs::create_directories(dir / "out" / "pic.plx");
    EXPECT_EQ(run({"c", path("pic.tga"), path("out")}), -3);
    EXPECT_NE(host.err.find("\nERROR 003: Unable to rename temp file '"), std::string::npos) << host.out;
    EXPECT_EQ(entries(), (std::vector<std::string>{"out/", "out/pic.plx/", "pic.tga"}));

    ASSERT_EQ(run({"c", path("pic.tga"), path("pic.plx")}), 0) << host.out;
    fs::create_directories(dir / "back" / "pic.tga");
    EXPECT_EQ(run({"e", path("pic.plx"), path("back/")}), -3);
    EXPECT_EQ(entries(), (std::vector<std::string>{"back/", "back/pic.tga/", "out/", "out/pic.plx/", "pic.plx",
                                                   "pic.tga"}));
}

// Root may write anywhere, so the check means something only for others;
// the in-memory host's read-only directories cover it for every user.
TEST_F(HostileDestination, AReadOnlyDirectoryTakesNoFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
    ASSERT_EQ(run({"c", path("pic.tga"), path("pic.plx")}), 0) << host.out;
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(run({"c", path("pic.tga"), path("ro/pic.plx")}), -2);
    EXPECT_NE(host.err.find("\nERROR 002: Unable to open file named '"), std::string::npos) << host.out;
    EXPECT_EQ(run({"e", path("pic.plx"), path("ro/back")}), -1);
    EXPECT_NE(host.err.find("ERROR: Unable to create output file " + path("ro/back.tga") +
                            ". Permission denied.\n"),
              std::string::npos)
        << host.out;
    EXPECT_EQ(entries(), (std::vector<std::string>{"pic.plx", "pic.tga", "ro/"}));
}

}  // namespace
}  // namespace plux
