// Host services: the console, the disk and the files that the program takes
// from the system it runs on. Everything above this layer reaches the outside
// world only through a Host, so tests and fuzzers run the real code paths on
// the in-memory FakeHost (tests/support) while plux itself uses PosixHost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plux {

// An open file. Reads and writes transfer at most `count` bytes and report how
// many they moved; a short count is how end of file and a full disk show.
class HostFile {
public:
    virtual ~HostFile() = default;
    virtual std::size_t read(void* buffer, std::size_t count) = 0;
    virtual std::size_t write(const void* buffer, std::size_t count) = 0;
    virtual std::uint64_t position() = 0;  // bytes from the start of the file
    virtual std::uint64_t length() = 0;
    // Writing: puts the data written so far on stable storage (fsync), so a
    // power cut after the file takes its final name cannot leave it empty.
    virtual bool sync() { return true; }
};

class Host {
public:
    virtual ~Host() = default;

    // --- Standard output: every message of the program goes here.
    virtual void print(std::string_view text) = 0;

    // --- Direct console (the terminal), used for the moving progress bar and
    // for answering prompts. Without a console nothing is drawn.
    virtual bool hasConsole() = 0;
    virtual void consoleWrite(std::string_view text) = 0;
    // Moves the cursor to `column` (1 = left edge) of the current row.
    virtual void consoleColumn(int column) = 0;
    // Waits for one keystroke, read without echo. Returns false when nobody
    // can answer (no terminal), so a prompt can fail instead of waiting for ever.
    virtual bool waitKey() = 0;

    // --- Disk.
    // Free bytes available to us on the file system that holds `path` (a file
    // that may not exist yet: its directory is asked). nullopt on failure.
    virtual std::optional<std::uint64_t> freeSpace(const std::string& path) = 0;
    virtual bool exists(const std::string& path) = 0;
    virtual bool remove(const std::string& path) = 0;
    // Replaces `to` if it exists. Fails across file systems.
    virtual bool rename(const std::string& from, const std::string& to) = 0;
    // Puts the directory entries of the directory holding `path` on stable
    // storage, so a rename into it survives a power cut. Best effort.
    virtual void syncDirectoryOf(const std::string& /*path*/) {}

    // --- Files.
    virtual std::unique_ptr<HostFile> openRead(const std::string& path) = 0;
    // Creates a new file in `directory` ("" = current directory) whose name
    // starts with `prefix`, exclusively (never an existing file or a link);
    // stores its path in `createdPath`. nullptr on failure, with `createdPath`
    // holding the last name tried (for the error message).
    virtual std::unique_ptr<HostFile> createTemporary(const std::string& directory,
                                                      const std::string& prefix,
                                                      std::string& createdPath) = 0;
};

}  // namespace plux
