/*
 * Checks how the driver turns the paths it is given into the names it opens and writes. Most tests
 * walk a table of inputs and expected results, and the failure message carries the source path so
 * that a bad row can be found. The tests create no files: the expected values are plain strings.
 */
#include "driver/paths.h"

#include <gtest/gtest.h>

namespace plux {
namespace {

TEST(Paths, NormaliseSeparatorsTurnsBackslashesIntoSlashes) {
    std::string path = "d:\\img\\sub/a.tga";
    // The string is changed in place, and the slash already in it stays as it is.
    normaliseSeparators(path);
    EXPECT_EQ(path, "d:/img/sub/a.tga");
}

// Only a drive letter at the start ends a name at a colon; any other colon
// is part of the name, as Unix file names allow.
TEST(Paths, FileNamePartFollowsTheLastSlashOrADriveLetter) {
    // A drive is exactly one letter, so "ab:" and "1:" stay in the name. A path ending in a slash
    // has an empty name.
    const struct { const char* path; const char* part; } cases[] = {
        {"pic.tga", "pic.tga"},  {"d:/img/a.b.tga", "a.b.tga"}, {"d:pic.tga", "pic.tga"},
        {"a/b:c.tga", "b:c.tga"}, {"a:b/c.tga", "c.tga"},       {"dir/", ""},
        {"scan 12:30.tga", "scan 12:30.tga"}, {"ab:c.tga", "ab:c.tga"}, {"1:c.tga", "1:c.tga"},
        {"D:c.tga", "c.tga"},
    };
    for (const auto& c : cases) EXPECT_EQ(fileNamePart(c.path), c.part) << c.path;
}

TEST(Paths, CompressedFileIsNamedAfterTheSourceUnlessADestinationIsGiven) {
    // Only the last extension is replaced: a.b.tga gives a.b.plx. The full stop in dir.v/pic
    // belongs to the directory, so .plx is simply added to pic.
    const struct { const char* source; const char* destination; const char* output; } cases[] = {
        {"pic.tga", nullptr, "pic.plx"},
        {"d:/img/a.b.tga", nullptr, "a.b.plx"},  // in the current directory
        {"noext", nullptr, "noext.plx"},
        {"dir.v/pic", nullptr, "pic.plx"},
        {"pic.tga", "out", "out"},  // no extension added
        {"pic.tga", "sub\\out.bin", "sub/out.bin"},
        {"d:/img/a.b.tga", "sub/", "sub/a.b.plx"},  // a folder holds the name made without one
        {"pic.tga", "sub\\", "sub/pic.plx"},
        {"pic.tga", "/", "/pic.plx"},
    };
    for (const auto& c : cases) {
        std::optional<std::string> destination;
        // A std::string must not be built from a null pointer, so a null row leaves the optional
        // empty, meaning no destination was given.
        if (c.destination) destination = c.destination;
        EXPECT_EQ(compressedOutputPath(c.source, destination), c.output) << c.source;
    }
}

TEST(Paths, CompressedInputGetsPlxWhenItsLastComponentHasNoFullStop) {
    // Unlike the output paths above, the opened path keeps its backslashes.
    const struct { const char* source; const char* opened; } cases[] = {
        {"pic", "pic.plx"},
        {"dir.v/pic", "dir.v/pic.plx"},
        {"pic.plx", "pic.plx"},
        {"dir.v\\pic", "dir.v\\pic.plx"},  // a backslash also ends a directory here
        {"a.b", "a.b"},
    };
    for (const auto& c : cases) EXPECT_EQ(compressedInputPath(c.source), c.opened) << c.source;
}

TEST(Paths, RestoredImageNameAndWhetherItsExtensionIsStillToCome) {
    const struct {
        const char* source;
        const char* destination;
        const char* path;
        bool addExtension;
    } cases[] = {
        {"pic.plx", nullptr, "pic", true},
        {"d:/x/pic.plx", nullptr, "pic", true},
        {"pic", nullptr, "pic", true},
        {"pic.plx", "out", "out", true},
        {"pic.plx", "out.img", "out.img", false},
        {"pic.plx", "dir.v/out", "dir.v/out", true},
        {"pic.plx", "dir.v\\out", "dir.v/out", true},
        {"d:/x/pic.plx", "dir.v/", "dir.v/pic", true},
        {"pic.plx", "out.d\\", "out.d/pic", true},
    };
    for (const auto& c : cases) {
        std::optional<std::string> destination;
        if (c.destination) destination = c.destination;
        const RestoredName name = restoredImageName(c.source, destination);
        EXPECT_EQ(name.path, c.path) << c.source << " " << (c.destination ? c.destination : "");
        EXPECT_EQ(name.addExtension, c.addExtension) << c.source;
    }
}

TEST(Paths, DirectoryPartIsWhereATemporaryBesideTheFileGoes) {
    EXPECT_EQ(directoryPart("pic.tga"), "");
    EXPECT_EQ(directoryPart("dir/sub/pic.tga"), "dir/sub");
    // The root keeps its slash, since an empty result is what a bare file name gives.
    EXPECT_EQ(directoryPart("/pic.tga"), "/");
}

}  // namespace
}  // namespace plux
