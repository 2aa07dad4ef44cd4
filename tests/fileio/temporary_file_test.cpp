// The temporary file behind a write: where it is made, what its name is, and
// what a finished or an abandoned write leaves behind.
#include <gtest/gtest.h>

#include "fileio/errors.h"
#include "fileio/volume_file.h"
#include "support/fake_host.h"

namespace plux {
namespace {

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// A rename cannot cross file systems, so the temporary file has to be in the directory of the
// final name. The cases cover no directory, a relative one, and an absolute one with a dot in it,
// which must not be taken for the start of an extension.
TEST(TemporaryFile, IsCreatedBesideTheFinalName) {
    struct Case {
        const char* finalName;
        const char* prefix;
    } cases[] = {{"pic.plx", "~Temp"}, {"out/pic.plx", "out/~Temp"}, {"/a/b.c/pic", "/a/b.c/~Temp"}};
    for (const auto& c : cases) {
        FakeHost host;
        VolumeFile file(host);
        ASSERT_EQ(file.openWrite(c.finalName), 0);
        EXPECT_TRUE(startsWith(file.physicalName, c.prefix)) << file.physicalName;
        EXPECT_EQ(FakeHost::directoryOf(file.physicalName), FakeHost::directoryOf(c.finalName));
        EXPECT_TRUE(host.exists(file.physicalName));
        EXPECT_FALSE(host.exists("~Temp.tmp"));
    }
}

// Both writers are open at once for the same destination, so they need separate temporary files.
TEST(TemporaryFile, NeverReusesAnExistingFile) {
    FakeHost host;
    VolumeFile first(host);
    VolumeFile second(host);
    ASSERT_EQ(first.openWrite("pic.plx"), 0);
    ASSERT_EQ(second.openWrite("pic.plx"), 0);
    EXPECT_NE(first.physicalName, second.physicalName);
}

// The user named the destination; the temporary file beside it is ours.
TEST(TemporaryFile, CreationFailureNamesTheDestinationAndTheReason) {
    FakeHost host;
    host.readOnlyDirectories.insert("locked");
    host.reason = "Permission denied";
    VolumeFile file(host);
    EXPECT_EQ(file.openWrite("locked/pic.plx"), -2);
    // Formatting uses up the stored reason, so the order of these two calls matters: the same code
    // then prints without it.
    EXPECT_EQ(formatError(-2), "\nERROR 002: Unable to open file named 'locked/pic.plx'. Permission denied.\n");
    EXPECT_EQ(formatError(-2), "\nERROR 002: Unable to open file named 'locked/pic.plx'.\n");  // said once
    EXPECT_TRUE(host.files.empty());
}

TEST(TemporaryFile, CloseReplacesAnExistingFinalFile) {
    FakeHost host;
    host.addFile("pic.plx", "old contents");
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("pic.plx"), 0);
    unsigned char data[] = {'n', 'e', 'w'};
    ASSERT_EQ(file.writeBlock(data, 3), 0);
    // Marks this part as the last, so that close renames it to pic.plx. The three block bytes are
    // stored without padding to a whole word.
    file.volume = file.lastVolume = 0;
    ASSERT_EQ(file.close(), 0);
    EXPECT_EQ(host.fileText("pic.plx"), "new");
    EXPECT_EQ(host.files.size(), 1u);
    file.abandon();  // after close: nothing to remove
    EXPECT_EQ(host.fileText("pic.plx"), "new");
}

TEST(TemporaryFile, FailedRenameFailsWith003) {
    FakeHost host;
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("out/pic.plx"), 0);
    std::string temporary = file.physicalName;
    // The directory becomes read-only after the temporary file exists, so opening succeeds and the
    // rename is the step that fails.
    host.readOnlyDirectories.insert("out");
    file.volume = file.lastVolume = 0;
    EXPECT_EQ(file.close(), -3);
    EXPECT_EQ(formatError(-3), "\nERROR 003: Unable to rename temp file '" + temporary + "' to 'out/pic.plx'.\n");
    // The data survives a failed rename under its temporary name until abandon is called.
    EXPECT_TRUE(host.exists(temporary));
}

TEST(Abandon, RemovesTheTemporaryFileAndKeepsTheOldFinalFile) {
    FakeHost host;
    host.addFile("pic.plx", "old contents");
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("pic.plx"), 0);
    unsigned char data[40000] = {};
    ASSERT_EQ(file.writeBlock(data, sizeof data), 0);
    file.abandon();
    EXPECT_EQ(host.fileText("pic.plx"), "old contents");
    EXPECT_EQ(host.files.size(), 1u);
    file.abandon();  // twice is harmless
    EXPECT_EQ(host.files.size(), 1u);
}

TEST(Abandon, RemovesTheVolumesOfTheUnfinishedWrite) {
    FakeHost host;
    // 40000 is a multiple of 16, so it is the capacity of a part unchanged. The two buffers
    // written make 65536 bytes: 40000 fill pic.q00 and 25536 go to a new temporary file. abandon
    // has to remove both and leave the old pic.plx.
    host.freeBytes = 40000;
    host.addFile("pic.plx", "old contents");
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("pic.plx"), 0);
    unsigned char data[80000] = {};  // two buffers out: the second spills into the second part
    ASSERT_EQ(file.writeBlock(data, sizeof data), 0);
    ASSERT_TRUE(host.exists("pic.q00"));
    file.abandon();
    EXPECT_EQ(host.fileText("pic.plx"), "old contents");
    EXPECT_EQ(host.files.size(), 1u);
}

TEST(Abandon, AfterAFailedRenameRemovesTheTemporaryFile) {
    FakeHost host;
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("out/pic.plx"), 0);
    host.readOnlyDirectories.insert("out");
    file.volume = file.lastVolume = 0;
    ASSERT_EQ(file.close(), -3);
    // The directory is writable again when abandon runs, so that the leftover file can be removed.
    host.readOnlyDirectories.clear();
    file.abandon();
    EXPECT_TRUE(host.files.empty());
}

// When reading, the open file is the user's own input, so abandon must tell a read from a write
// before it deletes anything.
TEST(Abandon, LeavesAReadFileAlone) {
    FakeHost host;
    host.addFile("pic.plx", "data");
    VolumeFile file(host);
    ASSERT_EQ(file.openRead("pic.plx"), 0);
    file.abandon();
    EXPECT_EQ(host.fileText("pic.plx"), "data");
}

}  // namespace
}  // namespace plux
