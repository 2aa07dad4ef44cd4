// PosixHost on the real file system, in a fresh temporary directory.
#include "fileio/posix_host.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fileio/volume_file.h"

namespace plux {
namespace {

namespace fs = std::filesystem;

// Gives each test a new directory of its own and deletes it with its contents afterwards, also
// when an assertion has failed.
class PosixHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable
        // string. It is copied to dir only after success; otherwise TearDown would work on the
        // unexpanded pattern.
        std::string pattern = (fs::temp_directory_path() / "plux-fileio-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string path(const std::string& name) const { return (fs::path(dir) / name).string(); }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it,
    // so the text is in the file when this returns.
    static void writeText(const std::string& file, const std::string& text) { std::ofstream(file) << text; }
    static std::string readText(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) found.push_back(entry.path().filename().string());
        // directory_iterator gives entries in no fixed order; sorting makes the lists comparable.
        std::sort(found.begin(), found.end());
        return found;
    }

    std::string dir;
    PosixHost host;
};

TEST_F(PosixHostTest, FilesRoundTrip) {
    std::string created;
    auto out = host.createTemporary(dir, "~Temp", created);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(fs::path(created).parent_path(), fs::path(dir));
    // rfind with start position 0 can match only at the very beginning, so this is a prefix check.
    EXPECT_EQ(fs::path(created).filename().string().rfind("~Temp", 0), 0u);
    EXPECT_EQ(out->write("hello", 5), 5u);
    EXPECT_EQ(out->position(), 5u);
    EXPECT_EQ(out->length(), 5u);
    // Dropping the handle ends the write before the rename, and the contents are then read back
    // through a new handle.
    out.reset();

    EXPECT_TRUE(host.exists(created));
    ASSERT_TRUE(host.rename(created, path("final")));
    EXPECT_FALSE(host.exists(created));
    auto in = host.openRead(path("final"));
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->length(), 5u);
    char buffer[16];
    EXPECT_EQ(in->read(buffer, sizeof buffer), 5u);  // short count at the end of the file
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(in->position(), 5u);
    in.reset();

    EXPECT_TRUE(host.remove(path("final")));
    EXPECT_FALSE(host.exists(path("final")));
    EXPECT_FALSE(host.remove(path("final")));
    EXPECT_EQ(host.openRead(path("final")), nullptr);
    EXPECT_EQ(host.createTemporary(path("no-such-dir"), "~Temp", created), nullptr);
    // A failed createTemporary still stores the name it tried, replacing the earlier one in
    // created.
    EXPECT_EQ(created.rfind(path("no-such-dir/~Temp"), 0), 0u);
}

// Owner-only until the result takes its source's bits: a private source is
// never readable by others while its result is written.
TEST_F(PosixHostTest, TemporaryFilesAreUniqueAndReadableByTheirOwnerAlone) {
    std::string first, second;
    // The directory may be given with or without a trailing slash.
    auto a = host.createTemporary(dir + "/", "~Temp", first);
    auto b = host.createTemporary(dir, "~Temp", second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(first, second);
    struct stat info;
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    // The mask removes the file type bits and leaves the permissions: read and write for the
    // owner, nothing for group and others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(PosixHostTest, ExclusiveCreationNeverWritesThroughAPlantedFileOrLink) {
    writeText(path("victim"), "precious");
    fs::create_symlink(path("victim"), path("link"));
    fs::create_symlink(path("nowhere"), path("dangling"));
    // The name counts as taken for a regular file, a link to a file and a link to nothing. The
    // last case matters because an open that followed the link would create its target, which the
    // check on "nowhere" would reveal.
    EXPECT_EQ(PosixHost::createExclusive(path("victim")), nullptr);
    EXPECT_EQ(PosixHost::createExclusive(path("link")), nullptr);
    EXPECT_EQ(PosixHost::createExclusive(path("dangling")), nullptr);
    EXPECT_FALSE(fs::exists(path("nowhere")));
    EXPECT_EQ(readText(path("victim")), "precious");
    EXPECT_TRUE(host.exists(path("dangling")));  // a link counts as existing
}

TEST_F(PosixHostTest, VolumeFileIgnoresALinkUnderTheOldFixedName) {
    writeText(path("victim"), "precious");
    fs::create_symlink(path("victim"), path("~Temp.tmp"));
    writeText(path("pic.plx"), "old");
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite(path("pic.plx")), 0);
    EXPECT_EQ(fs::path(file.physicalName).parent_path(), fs::path(dir));
    for (char c : std::string("data")) file.putByte(c);
    // Equal volume numbers mark the current part as the last one, so close gives it the final
    // name.
    file.volume = file.lastVolume = 0;
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(readText(path("pic.plx")), "data");
    EXPECT_EQ(readText(path("victim")), "precious");
    // The temporary file is gone because it became pic.plx, and the link is still in place. The
    // tilde sorts after the letters.
    EXPECT_EQ(names(), (std::vector<std::string>{"pic.plx", "victim", "~Temp.tmp"}));
}

TEST_F(PosixHostTest, AbandonRemovesTheTemporaryFileAndKeepsTheFinalFile) {
    writeText(path("pic.plx"), "old");
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite(path("pic.plx")), 0);
    // 40000 bytes are more than one buffer of 32768, so part of the data has already reached the
    // temporary file when the write is abandoned.
    unsigned char block[40000] = {};
    ASSERT_EQ(file.writeBlock(block, sizeof block), 0);
    EXPECT_EQ(names().size(), 2u);
    file.abandon();
    EXPECT_EQ(names(), std::vector<std::string>{"pic.plx"});
    EXPECT_EQ(readText(path("pic.plx")), "old");
}

TEST_F(PosixHostTest, FreeSpaceIsAskedOfTheFilesDirectory) {
    struct statvfs info;
    ASSERT_EQ(::statvfs(dir.c_str(), &info), 0);
    std::optional<std::uint64_t> room = host.freeSpace(path("not-yet-there.plx"));
    ASSERT_TRUE(room.has_value());
    // f_bavail counts blocks of f_frsize bytes. The cast comes first so that the product is
    // computed in 64 bits.
    std::uint64_t expected = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    // Other processes write meanwhile: allow a little drift.
    EXPECT_LT(*room > expected ? *room - expected : expected - *room, std::uint64_t{64} << 20);
    // The file itself need not exist, as the query above shows, but its directory must.
    EXPECT_FALSE(host.freeSpace(path("no-such-dir/x.plx")).has_value());
}

TEST_F(PosixHostTest, NoTerminalMeansNobodyAnswers) {
    if (host.hasConsole()) GTEST_SKIP() << "a terminal is attached: waitKey would wait for a key";
    EXPECT_FALSE(host.waitKey());
    host.consoleWrite("dropped");  // nothing to draw on, and no failure
    host.consoleColumn(10);
}

}  // namespace
}  // namespace plux
