// Volume names, console messages, the free-space rule and its prompts, and
// files spread over several volumes.
#include "fileio/volume_spanning.h"

#include <gtest/gtest.h>

#include <vector>

#include "fileio/errors.h"
#include "fileio/volume_file.h"
#include "support/fake_host.h"

namespace plux {
namespace {

using Bytes = std::vector<unsigned char>;

// These end in a newline, which showMessage adds; messageText returns the texts without it.
const std::string kFirstPrompt = "-> Insert next disk and press a key.\n";
const std::string kFurtherPrompt = "-> Disk doesn't have enough free space. Insert next disk and press a key.\n";
const std::string kNextVolume = "-> Starting next volume.\n";
// On a console a prompt starts on a line of its own, where the bar was.
std::string onConsole(const std::string& prompt) { return "\r\x1b[1G\n" + prompt; }

// The extension starts at the last dot after the last slash, backslash or colon, so the dot in
// "dir.d/out" stays and .q00 is appended. Numbers below 100 become q and two digits, while from
// 100 on the plain number is used: 99 gives .q99, 100 gives .100 and 1000 gives .1000. A name that
// is nothing but an extension, such as ".hidden", is replaced whole.
TEST(VolumeName, ReplacesTheExtensionOfTheFileName) {
    struct Case {
        const char* name;
        int n;
        const char* expected;
    } cases[] = {
        {"pic.plx", 2, "pic.q02"},     {"out", 0, "out.q00"},
        {"pic.plx", 99, "pic.q99"},    {"pic.plx", 100, "pic.100"},
        {"pic.plx", 123, "pic.123"},   {"pic.plx", 1000, "pic.1000"},
        {"dir.d/out", 0, "dir.d/out.q00"}, {"dir.d/pic.plx", 1, "dir.d/pic.q01"},
        {"a.b\\out", 3, "a.b\\out.q03"},   {"C.x:out", 4, "C.x:out.q04"},
        {"a.tar.plx", 5, "a.tar.q05"},     {".hidden", 0, ".q00"},
    };
    for (const auto& c : cases) EXPECT_EQ(volumeName(c.name, c.n), c.expected) << c.name << " " << c.n;
}

TEST(ConsoleMessages, TextsAndExpansion) {
    // Messages 5 and 6 both show slot 1, so this one value serves for both.
    setMessageArgNumber(1, 7);
    EXPECT_EQ(messageText(1), "-> Insert next disk and press a key.");
    EXPECT_EQ(messageText(2), "-> Disk doesn't have enough free space. Insert next disk and press a key.");
    EXPECT_EQ(messageText(3), "-> Starting first volume.");
    EXPECT_EQ(messageText(4), "-> Starting next volume.");
    EXPECT_EQ(messageText(5), "-> Insert volume 7 and press a key.");
    EXPECT_EQ(messageText(6), "WARNING: Archive was created with build 7. May be incompatible.");
    EXPECT_EQ(messageText(7), "Finished.");
    EXPECT_EQ(messageText(8), "");
    setMessageArg(1, std::string(250, 'v'));
    EXPECT_EQ(messageText(5), "-> Insert volume " + std::string(200, 'v') + " and press a key.");
    FakeHost host;
    showMessage(host, 4);
    // A number without a text prints nothing, not even a newline, so the output holds message 4
    // alone.
    showMessage(host, 0);
    EXPECT_EQ(host.out, kNextVolume);
}

// Capacity is rounded down to a multiple of 16: 1000 is 62 * 16 + 8 and gives 992. The 5 GiB case
// would shrink to 1 GiB if the value passed through 32 bits. 32 is accepted without a prompt,
// whereas 31 rounds to 16 and is refused in the next test.
TEST(FreeSpace, CapacityIsTheFreeSpaceIn64BitsRoundedTo16) {
    struct Case {
        std::uint64_t free;
        std::uint64_t capacity;
    } cases[] = {
        {1000, 992},
        {5ull << 30, 5ull << 30},
        {(4ull << 30) + 10, 4ull << 30},
        {32, 32},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.freeBytes = c.free;
        VolumeFile file(host);
        ASSERT_EQ(file.openWrite("out/pic.plx"), 0) << c.free;
        EXPECT_EQ(file.capacity, c.capacity) << c.free;
        EXPECT_EQ(host.out, "") << "no prompt for " << c.free;
        // The query is made once, and with the final name, not that of the temporary file.
        EXPECT_EQ(host.freeSpaceQueries, std::vector<std::string>{"out/pic.plx"});
    }
}

TEST(FreeSpace, TooLittleRoomPromptsUntilADiskHasRoom) {
    FakeHost host;
    // Trace: 23 rounds to 16 and brings the first prompt; after key 'a' the second 23 brings the
    // further prompt, and after 'b' so does 31. After 'c' the answer 1000 is enough and gives
    // capacity 992. Four answers thus use three keys.
    host.freeAnswers = {23, 23, 31, 1000};  // 31 rounds to 16, still too little
    host.keys = {'a', 'b', 'c'};
    std::vector<std::size_t> printedAtKey;
    // Records how much console text exists at the moment a key is awaited, which proves the order
    // of prompt and wait.
    host.onWaitKey = [&] { printedAtKey.push_back(host.consoleText.size()); };
    VolumeFile file(host);
    ASSERT_EQ(file.openWrite("pic.plx"), 0);
    // The prompts go where the answer is typed, never into standard output.
    const std::string first = onConsole(kFirstPrompt), further = onConsole(kFurtherPrompt);
    EXPECT_EQ(host.consoleText, first + further + further);
    EXPECT_EQ(host.out, "");
    // Each prompt is shown before its key is awaited.
    EXPECT_EQ(printedAtKey, (std::vector<std::size_t>{first.size(), first.size() + further.size(),
                                                       first.size() + 2 * further.size()}));
    EXPECT_EQ(file.capacity, 992u);
    EXPECT_TRUE(host.keys.empty());
}

TEST(FreeSpace, PromptWithNobodyToAnswerFailsWith005) {
    for (bool console : {false, true}) {  // no terminal, or a terminal that gives no key
        FakeHost host;
        host.console = console;
        // 23 rounds to 16, too little to start a part, and no keys are queued, so the prompt stays
        // unanswered in both rounds.
        host.freeBytes = 23;
        VolumeFile file(host);
        EXPECT_EQ(file.openWrite("out/pic.plx"), -5);
        EXPECT_EQ(host.out, "");
        // Without a console, standard error tells why the run fails.
        EXPECT_EQ(console ? host.consoleText : host.err, console ? onConsole(kFirstPrompt) : kFirstPrompt);
        EXPECT_EQ(formatError(-5), "\nERROR 005: Unable to write to file 'out/pic.plx'.\n");
        // The failed open leaves no temporary file behind.
        EXPECT_TRUE(host.files.empty());
    }
}

TEST(FreeSpace, FailedQueryFailsWith001) {
    FakeHost host;
    host.freeSpaceFails = true;
    VolumeFile file(host);
    EXPECT_EQ(file.openWrite("out/pic.plx"), -1);
    // The message names the directory part of the path, with its trailing slash, where it speaks
    // of a drive.
    EXPECT_EQ(formatError(-1), "\nERROR 001: Unable to obtain free space info on drive out/.\n");
    EXPECT_TRUE(host.files.empty());
}

// Writes `data` as a block and then as bytes, as the driver does with the
// container header and the coded stream, and closes like the driver.
int writeLikeTheDriver(VolumeFile& file, const std::string& name, const Bytes& header, const Bytes& words) {
    int result = file.openWrite(name);
    if (result < 0) return result;
    result = file.writeBlock(header.data(), static_cast<int>(header.size()));
    if (result < 0) return result;
    for (unsigned char b : words) {
        file.putByte(b);
        // A failed write inside putByte shows up in status, so it is checked after each byte to
        // stop at the first failure.
        if (file.status < 0) return file.status;
    }
    // This must come before the flush: it marks the current part as the last, the one that takes
    // the final name.
    file.volume = file.lastVolume = 0;
    result = file.flush();
    if (result < 0) return result;
    return file.close();
}

Bytes pattern(std::size_t size, unsigned seed) {
    Bytes bytes(size);
    // The contents depend on index and seed alone, so a test can build the expected bytes again.
    // With seed 2 they begin 0, 16, 33, 49.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((i * 131 + seed) >> 3);
    return bytes;
}

Bytes readAll(FakeHost& host, const std::string& name, std::size_t size) {
    VolumeFile file(host);
    EXPECT_EQ(file.openRead(name), 0);
    Bytes back(size);
    EXPECT_EQ(file.readBlock(back.data(), static_cast<int>(size)), 0);
    EXPECT_TRUE(file.atEnd());
    unsigned char more;
    // Asking for one byte more must fail. Together with atEnd this shows that the parts hold
    // exactly size bytes, with none left over.
    EXPECT_EQ(file.readBlock(&more, 1), -6);
    EXPECT_EQ(file.close(), 0);
    return back;
}

TEST(Spanning, ThreeVolumesAreWrittenAndReadBack) {
    FakeHost host;
    // The fake host reports the same free space for each new volume, so the parts get equal
    // capacities.
    host.freeBytes = 40000;
    Bytes header = pattern(36, 1);
    Bytes words = pattern(100000, 2);  // 100036 bytes: 40000 + 40000 + 20036
    VolumeFile file(host);
    ASSERT_EQ(writeLikeTheDriver(file, "out/pic.plx", header, words), 0);
    // The 36 header bytes were written as a block and are not counted.
    EXPECT_EQ(file.byteCount, 100000);
    ASSERT_EQ(host.files.size(), 3u);
    EXPECT_EQ(host.files.at("out/pic.q00").size(), 40000u);
    EXPECT_EQ(host.files.at("out/pic.q01").size(), 40000u);
    EXPECT_EQ(host.files.at("out/pic.plx").size(), 20036u);
    // Three parts mean two changes of volume, each announced once, when writing and again when
    // reading.
    EXPECT_EQ(host.out, kNextVolume + kNextVolume);

    host.out.clear();
    Bytes all = header;
    all.insert(all.end(), words.begin(), words.end());
    // The reader is given the final name but starts with pic.q00 and takes pic.plx last, the order
    // in which the parts were filled.
    EXPECT_EQ(readAll(host, "out/pic.plx", all.size()), all);
    EXPECT_EQ(host.out, kNextVolume + kNextVolume);
    EXPECT_EQ(host.waitKeyCalls, 0);
}

TEST(Spanning, WordsReadAcrossVolumeBoundaries) {
    FakeHost host;
    host.files["p.q00"] = {1, 2, 3};
    host.files["p.q01"] = {4, 5};
    host.files["p.plx"] = {6, 7, 8};
    VolumeFile file(host);
    ASSERT_EQ(file.openRead("p.plx"), 0);
    // Bytes are fetched in words of four. The first word takes 1, 2, 3 from p.q00 and 4 from
    // p.q01; the second takes 5 from p.q01 and 6, 7, 8 from p.plx.
    for (int b = 1; b <= 8; ++b) EXPECT_EQ(file.getByte(), b);
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(file.byteCount, 8);
    EXPECT_TRUE(file.atEnd());
    file.getByte();
    EXPECT_EQ(file.status, -6);
    EXPECT_EQ(formatError(-6), "\nERROR 006: Unable to read from file 'p.plx'.\n");
}

TEST(Spanning, AtEndWaitsForTheLastPart) {
    FakeHost host;
    host.files["p.q00"] = {1, 2, 3};
    host.files["p.plx"] = {4};
    VolumeFile file(host);
    ASSERT_EQ(file.openRead("p.plx"), 0);
    unsigned char bytes[4];
    ASSERT_EQ(file.readBlock(bytes, 3), 0);
    EXPECT_FALSE(file.atEnd());  // p.q00 is used up, but p.plx follows
    ASSERT_EQ(file.readBlock(bytes + 3, 1), 0);
    EXPECT_EQ(bytes[3], 4);
    EXPECT_TRUE(file.atEnd());
}

TEST(Spanning, MissingLastPartFailsWith002) {
    FakeHost host;
    host.files["p.q00"] = {1, 2, 3, 4};
    VolumeFile file(host);
    // Opening succeeds although p.plx does not exist, because p.q00 is the part opened first.
    ASSERT_EQ(file.openRead("p.plx"), 0);
    EXPECT_EQ(file.getByte(), 1);
    // Drops the remaining three bytes of the word, so the next getByte needs a new word and has to
    // open p.plx.
    file.flush();
    file.getByte();
    EXPECT_EQ(file.status, -2);
    EXPECT_EQ(formatError(-2), "\nERROR 002: Unable to open file named 'p.plx'.\n");
    EXPECT_EQ(host.waitKeyCalls, 0);
}

// The final flush itself can fill a volume: the part closed then is a full
// one (a .qNN part), and the part that follows takes the final name.
TEST(Spanning, FinalFlushThatOverflowsAVolumeStillEndsUnderTheFinalName) {
    FakeHost spill;
    spill.freeBytes = 40000;
    // 72000 bytes here and 20000 in the later block make 92000, which is 40000 + 40000 + 12000.
    Bytes exact = pattern(40000 + 32000, 5);  // the second volume fills during the flush
    VolumeFile spilling(spill);
    ASSERT_EQ(spilling.openWrite("pic.plx"), 0);
    for (std::size_t i = 0; i < 40000 + 30000; ++i) spilling.putByte(exact[i]);
    ASSERT_EQ(spilling.status, 0);
    // Of the 70000 bytes put so far, two buffers (65536) are out: 40000 in pic.q00 and 25536 in
    // the second part. That part is marked as the last here, yet it still fills up, so it has to
    // become pic.q01 and hand the final name on to the third.
    spilling.volume = spilling.lastVolume = 0;  // now in the second part
    for (std::size_t i = 70000; i < exact.size(); ++i) spilling.putByte(exact[i]);
    Bytes more = pattern(20000, 6);
    ASSERT_EQ(spilling.writeBlock(more.data(), static_cast<int>(more.size())), 0);
    ASSERT_EQ(spilling.close(), 0);
    EXPECT_EQ(spill.files.at("pic.q00").size(), 40000u);
    EXPECT_EQ(spill.files.at("pic.q01").size(), 40000u);
    EXPECT_EQ(spill.files.at("pic.plx").size(), 12000u);
    exact.insert(exact.end(), more.begin(), more.end());
    EXPECT_EQ(readAll(spill, "pic.plx", exact.size()), exact);
}

}  // namespace
}  // namespace plux
