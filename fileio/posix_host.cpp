/*
 * Turns the Host operations into POSIX calls. Results and errors go through stdio, while the
 * progress bar and prompts share one descriptor on /dev/tty, opened on first need and kept until
 * the host is destroyed. Files are handed out as PosixFile objects, each owning its descriptor.
 * Failures show as false, nullptr, nullopt or a short count with the cause left in errno, so
 * failureReason must be asked before another call changes it. waitKey works with the interrupt
 * handler, which can put the terminal back if a signal ends the run at a prompt.
 */
#include "fileio/posix_host.h"

#include "fileio/interrupt_cleanup.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace plux {

namespace {

class PosixFile : public HostFile {
public:
    // Takes over the descriptor, which the destructor closes. A copy would close the same number
    // twice, perhaps after it had been given to another file, hence no copying.
    explicit PosixFile(int fd) : fd(fd) {}
    ~PosixFile() override { ::close(fd); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    // Both loop until the count is moved, so a short count means end of file
    // or a failure (a full disk), never an interrupted call.
    // errno starts clear, so the end of a file reports no stale reason.
    std::size_t read(void* buffer, std::size_t count) override {
        errno = 0;
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = ::read(fd, static_cast<char*>(buffer) + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    std::size_t write(const void* buffer, std::size_t count) override {
        errno = 0;
        std::size_t done = 0;
        while (done < count) {
            ssize_t n = ::write(fd, static_cast<const char*>(buffer) + done, count - done);
            if (n < 0 && errno == EINTR) continue;
            // If 32768 bytes are asked for and the disk has room for 20000, one pass moves 20000,
            // the next fails on the remaining 12768, and 20000 is returned with errno naming the
            // cause.
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

    std::uint64_t position() override {
        // A seek by zero reports the offset without moving it. A descriptor that cannot seek, such
        // as a pipe, gives 0 however much has passed through it.
        off_t at = ::lseek(fd, 0, SEEK_CUR);
        return at < 0 ? 0 : static_cast<std::uint64_t>(at);
    }

    bool sync() override { return ::fsync(fd) == 0; }

    std::uint64_t length() override {
        struct stat info;
        return ::fstat(fd, &info) != 0 ? 0 : static_cast<std::uint64_t>(info.st_size);
    }

private:
    int fd;
};

// Works on the text alone, so the file need not exist: "a/b" gives "a", "b" gives ".", and "/b"
// gives "/", where cutting at the slash would leave an empty name.
std::string directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// On an error the rest of the text is dropped silently: console output is best effort.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

PosixHost::~PosixHost() {
    if (terminalFd >= 0) ::close(terminalFd);
}

void PosixHost::print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Messages are few; flushing each keeps them in order with the console's bar.
    std::fflush(stdout);
}

void PosixHost::printError(std::string_view text) {
    std::fflush(stdout);  // what was printed before stays before
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

// A descriptor of -1 means both "not tried" and "tried without success"; terminalTried tells them
// apart, so a process without a terminal does not repeat the open at each call.
int PosixHost::terminal() {
    if (!terminalTried) {
        terminalTried = true;
        terminalFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    return terminalFd;
}

bool PosixHost::hasConsole() { return terminal() >= 0; }

void PosixHost::consoleWrite(std::string_view text) {
    if (terminal() >= 0) writeAll(terminalFd, text);
}

void PosixHost::consoleColumn(int column) {
    if (terminal() < 0) return;
    char escape[32];
    // Column 12 sends a carriage return, then ESC [12G. Any int needs at most 15 characters, so
    // the text is never cut and n stays within the array.
    int n = std::snprintf(escape, sizeof escape, "\r\x1b[%dG", column);
    writeAll(terminalFd, std::string_view(escape, static_cast<std::size_t>(n)));
}

bool PosixHost::waitKey() {
    int fd = terminal();
    if (fd < 0) return false;
    std::fflush(stdout);  // the prompt must be visible before we wait
    termios saved;
    if (::tcgetattr(fd, &saved) != 0) return false;
    termios raw = saved;
    // Without ICANON a key arrives before Enter is pressed. ISIG is left as it was, so Ctrl-C can
    // still raise SIGINT here.
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Noted before the switch and cleared only after the settings are back, so a signal at any
    // point between finds what to restore.
    interrupts::noteRawTerminal(fd, saved);  // an interrupt at the prompt puts echo back
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        interrupts::clearRawTerminal();
        return false;
    }
    char key;
    ssize_t n;
    do {
        n = ::read(fd, &key, 1);
    } while (n < 0 && errno == EINTR);
    ::tcsetattr(fd, TCSANOW, &saved);
    interrupts::clearRawTerminal();
    // Zero bytes, as after a hangup, or an error means that nobody answered. Which key was pressed
    // is not reported.
    return n == 1;
}

int PosixHost::consoleWidth() {
    if (terminal() < 0) return 0;
    winsize size{};
    // A terminal that does not tell its size is taken as 80 columns, because 0 is reserved for
    // having no console.
    if (::ioctl(terminalFd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
    return size.ws_col;
}

bool PosixHost::outputIsConsole() { return ::isatty(STDOUT_FILENO) == 1; }

std::uint64_t PosixHost::milliseconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // The clock's starting point is unspecified, so only differences between two calls mean
    // anything.
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

Host::PathKind PosixHost::pathKind(const std::string& path) {
    struct stat info;
    // Every failure of stat counts as Missing, including a directory that may not be searched and
    // a link whose target is gone.
    if (::stat(path.c_str(), &info) != 0) return PathKind::Missing;
    if (S_ISDIR(info.st_mode)) return PathKind::Directory;
    return S_ISREG(info.st_mode) ? PathKind::RegularFile : PathKind::Other;
}

std::string PosixHost::failureReason() { return errno == 0 ? std::string() : std::strerror(errno); }

std::optional<Host::FileAttributes> PosixHost::attributes(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    FileAttributes found;
    // Drops the file type and the set-user-ID, set-group-ID and sticky bits: 0104755 becomes 0755.
    found.mode = static_cast<unsigned>(info.st_mode) & 0777u;
    found.accessSeconds = info.st_atim.tv_sec;
    found.accessNanoseconds = info.st_atim.tv_nsec;
    found.modifySeconds = info.st_mtim.tv_sec;
    found.modifyNanoseconds = info.st_mtim.tv_nsec;
    return found;
}

void PosixHost::setAttributes(const std::string& path, const FileAttributes& wanted) {
    const int saved = errno;  // best effort: a failure here reports nothing
    ::chmod(path.c_str(), static_cast<mode_t>(wanted.mode & 0777u));
    // utimensat expects the access time first and the modification time second.
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(wanted.accessSeconds);
    times[0].tv_nsec = static_cast<long>(wanted.accessNanoseconds);
    times[1].tv_sec = static_cast<time_t>(wanted.modifySeconds);
    times[1].tv_nsec = static_cast<long>(wanted.modifyNanoseconds);
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    errno = saved;
}

// f_bavail leaves out blocks reserved for the superuser and is counted in units of f_frsize:
// 2,000,000 blocks of 4096 bytes give 8,192,000,000.
std::optional<std::uint64_t> PosixHost::freeSpace(const std::string& path) {
    struct statvfs info;
    if (::statvfs(directoryOf(path).c_str(), &info) != 0) return std::nullopt;
    // 64-bit product: today's disks hold more than 4 GiB.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

bool PosixHost::exists(const std::string& path) {
    struct stat info;
    // lstat looks at the link itself, so a dangling link exists here although pathKind calls it
    // Missing.
    return ::lstat(path.c_str(), &info) == 0;
}

bool PosixHost::remove(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool PosixHost::rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void PosixHost::syncDirectoryOf(const std::string& path) {
    int fd = ::open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);  // some file systems refuse it for directories; the rename is done either way
    ::close(fd);
}

std::unique_ptr<HostFile> PosixHost::openRead(const std::string& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd);
}

std::unique_ptr<HostFile> PosixHost::createTemporary(const std::string& directory,
                                                     const std::string& prefix,
                                                     std::string& createdPath) {
    // An empty directory stays empty, giving a relative name; "out" becomes "out/", and "out/" is
    // kept.
    std::string base = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    std::random_device seed;
    std::mt19937 pick(seed());
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        char unique[48];
        std::snprintf(unique, sizeof unique, "%ld_%08x.tmp", static_cast<long>(::getpid()),
                      static_cast<unsigned>(pick()));
        createdPath = base + prefix + unique;
        std::unique_ptr<HostFile> file = createExclusive(createdPath);
        if (file) return file;
        // Only a name already taken or an interrupted call is worth another try; a missing
        // directory or a refused permission would defeat every other name too.
        if (errno != EEXIST && errno != EINTR) return nullptr;
    }
    return nullptr;
}

std::unique_ptr<HostFile> PosixHost::createExclusive(const std::string& path) {
    // O_EXCL never opens an existing file and, with O_NOFOLLOW, never a link.
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // The descriptor is write-only, so read on this file moves nothing.
    return std::make_unique<PosixFile>(fd);
}

}  // namespace plux
