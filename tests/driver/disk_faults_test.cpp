// Disk faults on the in-memory host: a disk filled by another program in
// the middle of a run, the order in which data reaches stable storage, and
// the files an interrupt would have to remove at each moment.
#include <gtest/gtest.h>

#include "fileio/interrupt_cleanup.h"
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
// Compresses to well over one 32 KB buffer, so the coder is still busy
// when the first write goes out.
const Bytes kLargeImage = targaHeader(2, 400, 300) + texturedPixels(400 * 300 * 3, 5);
const std::string kFirstPrompt = "-> Insert next disk and press a key.\n";

TEST(DiskFilledEarly, AShortWriteIsAFullVolumeAtATerminalAndStopsTheRunWithout) {
    for (const bool console : {true, false}) {
        FakeHost host;
        host.console = console;
        host.files["pic.tga"] = kLargeImage;
        host.files["pic.plx"] = kOld;
        // The free space says a gigabyte, but only 1000 bytes fit: another
        // program took the rest. The user then inserts an empty disk.
        host.writeBudget = 1000;
        host.keys = {' '};
        host.onWaitKey = [&host] { host.writeBudget.reset(); };
        const int status = run(host, {"c", "pic.tga"});
        if (console) {
            ASSERT_EQ(status, 0) << host.out;
            // Prompts go where the bar goes: the terminal.
            EXPECT_NE(host.consoleText.find(kFirstPrompt), std::string::npos) << host.consoleText;
            EXPECT_EQ(namesOf(host), (std::vector<std::string>{"pic.plx", "pic.q00", "pic.tga"}));
            EXPECT_EQ(host.files["pic.q00"].size(), 1000u);
            host.console = false;
            ASSERT_EQ(run(host, {"e", "pic.plx", "back.tga"}), 0) << host.out;
            EXPECT_EQ(host.files["back.tga"], kLargeImage);
            continue;
        }
        EXPECT_EQ(status, -5);
        EXPECT_NE(host.err.find("\nERROR 005: Unable to write to file '~Temp"), std::string::npos) << host.err;
        // Stopped at the failed write: the image was not coded to its end.
        EXPECT_EQ(host.out.find("Compressed "), std::string::npos) << host.out;
        EXPECT_EQ(host.writeSizes.size(), 1u);
        EXPECT_EQ(namesOf(host), (std::vector<std::string>{"pic.plx", "pic.tga"}));
        EXPECT_EQ(host.files["pic.plx"], kOld);
    }
}

// Every rename of a run follows the sync of the file it renames and is
// followed by the sync of its directory; returns how many renames there were.
int checkSyncedRenames(const std::vector<std::string>& steps, const std::string& what) {
    int renames = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].rfind("rename ", 0) != 0) continue;
        ++renames;
        const std::size_t space = steps[i].find(' ', 7);
        const std::string from = steps[i].substr(7, space - 7);
        const std::string to = steps[i].substr(space + 1);
        EXPECT_TRUE(i > 0 && steps[i - 1] == "sync " + from) << what << ": " << steps[i];
        EXPECT_TRUE(i + 1 < steps.size() && steps[i + 1] == "syncdir " + to) << what << ": " << steps[i];
    }
    return renames;
}

TEST(Durability, DataReachesTheDiskBeforeEveryFinalName) {
    const Bytes image = targaHeader(2, 40, 30) + texturedPixels(40 * 30 * 3, 11);
    const struct {
        const char* what;
        std::uint64_t freeBytes;
        int leastRenames;
    } cases[] = {{"one part", 1 << 20, 1}, {"parts of 512 bytes", 512, 3}};
    for (const auto& c : cases) {
        FakeHost host;
        host.files["pic.tga"] = image;
        host.freeBytes = c.freeBytes;
        ASSERT_EQ(run(host, {"c", "pic.tga"}), 0) << c.what << host.out;
        const int renames = checkSyncedRenames(host.durabilitySteps, c.what);
        const int parts = static_cast<int>(host.files.size()) - 1;
        EXPECT_EQ(renames, parts) << c.what;
        EXPECT_GE(renames, c.leastRenames) << c.what;
        EXPECT_EQ(host.durabilitySteps.back(), "syncdir pic.plx") << c.what;

        host.durabilitySteps.clear();
        host.freeBytes = 1 << 20;
        host.directories.insert("out");
        ASSERT_EQ(run(host, {"e", "pic.plx", "out/back.tga"}), 0) << c.what << host.out;
        EXPECT_EQ(checkSyncedRenames(host.durabilitySteps, c.what), 1) << c.what;
        EXPECT_EQ(host.durabilitySteps.back(), "syncdir out/back.tga") << c.what;
        EXPECT_EQ(host.files["out/back.tga"], image) << c.what;
    }
}

// Only a program that installed the handlers tracks files (the library's
// calls share no registry); this test is such a program.
TEST(InterruptCleanup, TheRunTracksExactlyTheFilesItWouldLeave) {
    interrupts::install();
    const Bytes image = targaHeader(2, 40, 30) + texturedPixels(40 * 30 * 3, 11);
    FakeHost host;
    host.files["pic.tga"] = image;
    host.freeAnswers = {256, 0, 1 << 20};  // a full second disk: a prompt
    host.keys = {' '};
    std::vector<int> trackedAtPrompt;
    host.onWaitKey = [&] { trackedAtPrompt.push_back(interrupts::trackedCount()); };
    ASSERT_EQ(interrupts::trackedCount(), 0);
    ASSERT_EQ(run(host, {"c", "pic.tga"}), 0) << host.out;
    // At the prompt the first part is closed as pic.q00 and the next
    // temporary file is not made yet: an interrupt there removes pic.q00.
    EXPECT_EQ(trackedAtPrompt, std::vector<int>{1});
    EXPECT_EQ(interrupts::trackedCount(), 0);  // a finished file is the user's

    ASSERT_EQ(run(host, {"e", "pic.plx", "back.tga"}), 0) << host.out;
    EXPECT_EQ(interrupts::trackedCount(), 0);

    host.writeBudget = 0;  // failures forget what they removed
    EXPECT_LT(run(host, {"c", "pic.tga", "other.plx"}), 0);
    EXPECT_LT(run(host, {"e", "pic.plx", "again.tga"}), 0);
    EXPECT_EQ(interrupts::trackedCount(), 0);
}

TEST(StaleParts, AnEarlierFileWithMorePartsNeverMixesWithANewOne) {
    const Bytes older = targaHeader(2, 40, 30) + texturedPixels(40 * 30 * 3, 11);
    const Bytes newer = targaHeader(2, 30, 40) + texturedPixels(30 * 40 * 3, 12);
    const struct {
        const char* what;
        std::uint64_t newerRoom;  // the new file in one part, or in two or three
    } cases[] = {{"one part", 1 << 20}, {"fewer parts", 1200}};
    for (const auto& c : cases) {
        FakeHost host;
        host.files["old.tga"] = older;
        host.files["new.tga"] = newer;
        host.freeBytes = 256;
        ASSERT_EQ(run(host, {"c", "old.tga", "pic.plx"}), 0) << host.out;
        ASSERT_TRUE(host.exists("pic.q04"));
        host.freeBytes = c.newerRoom;
        ASSERT_EQ(run(host, {"c", "new.tga", "pic.plx"}), 0) << c.what << host.out;
        ASSERT_EQ(run(host, {"e", "pic.plx", "back.tga"}), 0) << c.what << host.out;
        EXPECT_EQ(host.files["back.tga"], newer) << c.what;
    }
}

}  // namespace
}  // namespace plux
