// The real plux binary under faults of its process: a signal mid-run, a
// standard output closed by its reader, a memory limit, parts of an older
// file beside a new one. Each run happens in a fresh temporary directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/disk_files.h"
#include "tests/driver/image_files.h"

extern char** environ;

namespace plux {
namespace {

using test::readFile;
using test::writeFile;

namespace fs = std::filesystem;
using test::operator+;



// A true-colour Targa image of width x height whose rows are shifted copies
// of one patterned row: quick to make, not trivial to code.
std::string patternedTarga(int width, int height) {
    const test::Bytes header = test::targaHeader(2, width, height);
    std::string image(header.begin(), header.end());
    std::string row(static_cast<std::size_t>(width) * 3, '\0');
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<char>((i * 7 + i / 13) & 255);
    for (int y = 0; y < height; ++y) image += row.substr(static_cast<std::size_t>(y % 50)) + row.substr(0, y % 50);
    return image;
}

bool builtWithAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

class ProcessFaults : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "plux-faults-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Starts plux in `dir` in a session of its own (no terminal), its
    // standard output going to `outFd`. Returns the child's id.
    pid_t start(const std::vector<std::string>& args, int outFd) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, outFd, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
        std::vector<std::string> all{PLUX_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) argv.push_back(arg.data());
        argv.push_back(nullptr);
        const fs::path previous = fs::current_path();
        fs::current_path(dir);
        pid_t pid = -1;
        const int failed = posix_spawn(&pid, PLUX_BINARY, &actions, &attributes, argv.data(), environ);
        fs::current_path(previous);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        return failed == 0 ? pid : -1;
    }

    static int waitFor(pid_t pid) {
        int raw = 0;
        while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
        }
        return raw;
    }

    bool temporaryPresent() {
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.path().filename().string().rfind("~Temp", 0) == 0) return true;
        return false;
    }

    std::vector<std::string> filesInDir() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs a shell command line in `dir`; its exit status.
    int shell(const std::string& line) {
        const std::string command = "cd '" + dir.string() + "' && " + line;
        const int raw = std::system(command.c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000;
    }

    int compressUnderLimits(const std::string& command, std::initializer_list<int> limits);

    fs::path dir;
};

struct SignalCase {
    const char* command;
    int signal;
};

TEST_F(ProcessFaults, ASignalMidRunRemovesTheTemporaryFileAndEndsByThatSignal) {
    // Big enough to take a good fraction of a second in every build.
    writeFile(dir / "pic.tga", patternedTarga(3000, 2000));
    ASSERT_EQ(shell("'" PLUX_BINARY "' c pic.tga done.plx >/dev/null"), 0);
    const SignalCase cases[] = {{"c", SIGINT}, {"cx", SIGTERM}, {"e", SIGHUP}, {"c", SIGTERM}};
    for (const SignalCase& c : cases) {
        const std::string name = std::string(c.command) + " " + strsignal(c.signal);
        writeFile(dir / "old.plx", "old");
        writeFile(dir / "old.tga", "old");
        const std::vector<std::string> args = c.command[0] == 'e'
                                                  ? std::vector<std::string>{"e", "done.plx", "old.tga"}
                                                  : std::vector<std::string>{c.command, "pic.tga", "old.plx"};
        const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
        const pid_t pid = start(args, quiet);
        close(quiet);
        ASSERT_GT(pid, 0);
        bool seen = false;
        for (int i = 0; i < 20000 && !seen; ++i) {
            seen = temporaryPresent();
            if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ASSERT_TRUE(seen) << name;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well into the coding
        kill(pid, c.signal);
        const int raw = waitFor(pid);
        ASSERT_TRUE(WIFSIGNALED(raw)) << name << " exited with " << WEXITSTATUS(raw);
        EXPECT_EQ(WTERMSIG(raw), c.signal) << name;
        EXPECT_FALSE(temporaryPresent()) << name;
        EXPECT_EQ(readFile(dir / "old.plx"), "old") << name;
        EXPECT_EQ(readFile(dir / "old.tga"), "old") << name;
    }
}

TEST_F(ProcessFaults, AClosedStandardOutputNeverStopsARun) {
    writeFile(dir / "pic.tga", patternedTarga(300, 200));
    const struct {
        std::vector<std::string> args;
        const char* made;
    } cases[] = {
        {{"c", "pic.tga", "pic.plx"}, "pic.plx"},
        {{"e", "pic.plx", "back.tga"}, "back.tga"},
    };
    for (const auto& c : cases) {
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);  // the reader is gone before the first message
        const pid_t pid = start(c.args, ends[1]);
        close(ends[1]);
        ASSERT_GT(pid, 0);
        const int raw = waitFor(pid);
        ASSERT_TRUE(WIFEXITED(raw)) << c.made << " ended by signal " << WTERMSIG(raw);
        EXPECT_EQ(WEXITSTATUS(raw), 0) << c.made;
        EXPECT_FALSE(temporaryPresent()) << c.made;
    }
    EXPECT_EQ(readFile(dir / "back.tga"), readFile(dir / "pic.tga"));
}

// Compresses wide.tga with `command` under each limit of virtual memory (in
// KB): every run either succeeds or ends with the memory message, and leaves
// nothing but the source. Returns how many runs were refused.
int ProcessFaults::compressUnderLimits(const std::string& command, std::initializer_list<int> limits) {
    int refused = 0;
    for (int limit : limits) {
        const std::string line = "(ulimit -v " + std::to_string(limit) + "; exec '" PLUX_BINARY "' " + command +
                                 " wide.tga) >out.txt 2>&1";
        const int status = shell(line);
        const std::string out = readFile(dir / "out.txt");
        fs::remove(dir / "out.txt");
        if (status == 0) {
            EXPECT_TRUE(fs::exists(dir / "wide.plx")) << command << " " << limit;
            fs::remove(dir / "wide.plx");
        } else {
            ++refused;
            EXPECT_EQ(status, 255) << command << " " << limit << out;
            EXPECT_NE(out.find("ERROR: Not enough memory for this image.\n"), std::string::npos)
                << command << " " << limit << out;
        }
        EXPECT_EQ(filesInDir(), std::vector<std::string>{"wide.tga"}) << command << " " << limit;
    }
    return refused;
}

TEST_F(ProcessFaults, UnderAMemoryLimitAnalysedModeFailsCleanlyOrSucceeds) {
    if (builtWithAddressSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs more than the limit";
    // Wide rows need large analysis buffers, on worker threads whose stacks
    // also count against the limit: depending on the limit a thread cannot
    // start (the work is done without it), an allocation in a thread fails,
    // or everything fits. No limit may abort the run.
    writeFile(dir / "wide.tga", patternedTarga(6000, 1200));
    const int refused = compressUnderLimits("cx", {105000, 110000, 115000, 120000, 125000});
    RecordProperty("refused", refused);
}

// Mode z holds the source's pixels and runs a strip a thread: under a limit
// it fails cleanly or succeeds, as the other modes do. A forged file claiming
// the largest image, its strips empty, meets the limit at the first strip
// and ends with the memory message, leaving nothing.
TEST_F(ProcessFaults, UnderAMemoryLimitModeZFailsCleanlyOrSucceeds) {
    if (builtWithAddressSanitizer()) GTEST_SKIP() << "the sanitizer's shadow memory needs more than the limit";
    writeFile(dir / "wide.tga", patternedTarga(6000, 1200));
    compressUnderLimits("cz", {40000, 60000, 90000, 120000});
    fs::remove(dir / "wide.tga");

    // The kept one-strip fixture (a padded Sun raster of one image) made to
    // claim 65535 x 65535 pixels in 64 strips of 1024 rows, all empty.
    const std::string fixture = readFile(fs::path(PLUX_SOURCE_DIR) / "tests/data/z-strips-1.plx");
    ASSERT_GT(fixture.size(), 8u);
    std::size_t descriptionLength = 0;
    for (int i = 4; i < 8; ++i) descriptionLength = descriptionLength << 8 | static_cast<unsigned char>(fixture[i]);
    test::Bytes forged(fixture.begin(), fixture.begin() + static_cast<long>(8 + descriptionLength));
    const auto put = [&forged](std::size_t at, std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) forged[at + i] = static_cast<unsigned char>(value >> (8 * (bytes - 1 - i)));
    };
    put(8 + 5, 65535, 4);
    put(8 + 9, 65535, 4);
    put(8 + 21, (65535ull * 3 + 1) * 65535, 8);  // raw rows and their padding byte
    forged.insert(forged.end(), {0, 0, 4, 0});
    forged.resize(forged.size() + 64 * 8, 0);
    using test::operator+;
    forged = forged + test::checkExtension({});
    writeFile(dir / "huge.plx", forged);
    const int status = shell("(ulimit -v 150000; exec '" PLUX_BINARY "' e -j 1 huge.plx out.img) >out.txt 2>&1");
    const std::string out = readFile(dir / "out.txt");
    fs::remove(dir / "out.txt");
    EXPECT_EQ(status, 255) << out;
    EXPECT_NE(out.find("ERROR: Not enough memory for this image.\n"), std::string::npos) << out;
    EXPECT_EQ(filesInDir(), std::vector<std::string>{"huge.plx"});
}

TEST_F(ProcessFaults, PartsOfAnOlderFileNeverTakePrecedenceOverAWholeFile) {
    writeFile(dir / "a.tga", patternedTarga(64, 40));
    writeFile(dir / "b.tga", patternedTarga(40, 64));
    ASSERT_EQ(shell("'" PLUX_BINARY "' c a.tga pic.plx >/dev/null && '" PLUX_BINARY "' c b.tga pic.q00 >/dev/null"), 0);
    writeFile(dir / "pic.q01", "stale second part");
    ASSERT_EQ(shell("'" PLUX_BINARY "' e pic.plx back.tga >/dev/null"), 0);
    EXPECT_EQ(readFile(dir / "back.tga"), readFile(dir / "a.tga"));
}

// The prompt for the next disk, reached on a small file system of our own
// with the program on a terminal (a pseudo-terminal), then interrupted.
class InterruptAtAPrompt : public ProcessFaults {
protected:
    void SetUp() override {
        ProcessFaults::SetUp();
        small = dir / "small";
        fs::create_directory(small);
        if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "cannot mount a small file system here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        if (mounted) umount(small.c_str());
        ProcessFaults::TearDown();
    }

    fs::path small;
    bool mounted = false;
};

// Reads the terminal's output until `text` shows (true) or the child ends
// or ten seconds pass (false).
bool readUntil(int master, const std::string& text, std::string& seen) {
    for (int waited = 0; waited < 10000 && seen.find(text) == std::string::npos; ) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) {
            waited += 100;
            continue;
        }
        char chunk[4096];
        const ssize_t n = read(master, chunk, sizeof chunk);
        if (n <= 0) return false;
        seen.append(chunk, static_cast<std::size_t>(n));
    }
    return seen.find(text) != std::string::npos;
}

TEST_F(InterruptAtAPrompt, RemovesTheFinishedPartsAndPutsTheTerminalBack) {
    // Noise does not compress: the file needs more than the 64 KB disk.
    std::string image;
    {
        const test::Bytes header = test::targaHeader(2, 200, 200);
        image.assign(header.begin(), header.end());
        std::uint32_t state = 12345;
        for (int i = 0; i < 200 * 200 * 3; ++i) {
            state = state * 1664525u + 1013904223u;
            image += static_cast<char>(state >> 24);
        }
    }
    writeFile(dir / "noise.tga", image);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(small.c_str()) != 0) _exit(120);
        execl(PLUX_BINARY, PLUX_BINARY, "c", "../noise.tga", "pic.plx", static_cast<char*>(nullptr));
        _exit(121);
    }
    std::string seen;
    const bool prompted = readUntil(master, "Insert next disk", seen);
    // The prompt is written before the key is waited for in raw mode: give
    // the program a moment to switch the terminal (five seconds at most).
    termios atPrompt{};
    for (int waited = 0; waited < 5000; waited += 10) {
        tcgetattr(master, &atPrompt);
        if ((atPrompt.c_lflag & ECHO) == 0) break;
        usleep(10000);
    }
    kill(pid, SIGINT);  // as Ctrl-C would
    const int raw = waitFor(pid);
    termios after{};
    tcgetattr(master, &after);
    close(master);
    ASSERT_TRUE(prompted) << seen;
    EXPECT_EQ(atPrompt.c_lflag & ECHO, 0u);  // the prompt reads its key without echo
    ASSERT_TRUE(WIFSIGNALED(raw)) << WEXITSTATUS(raw);
    EXPECT_EQ(WTERMSIG(raw), SIGINT);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(small)) left.push_back(entry.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
}  // namespace plux
