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

    // --- Standard output: results (banner, dimensions, finished lines, the
    // result line). Standard error: errors and warnings, so a redirected
    // output keeps them visible and scripts can tell them apart.
    virtual void print(std::string_view text) = 0;
    virtual void printError(std::string_view text) = 0;

    // --- Direct console (the terminal), used for the moving progress bar and
    // for answering prompts. Without a console nothing is drawn.
    virtual bool hasConsole() = 0;
    virtual void consoleWrite(std::string_view text) = 0;
    // Moves the cursor to `column` (1 = left edge) of the current row.
    virtual void consoleColumn(int column) = 0;
    // Waits for one keystroke, read without echo. Returns false when nobody
    // can answer (no terminal), so a prompt can fail instead of waiting for ever.
    virtual bool waitKey() = 0;
    // Columns of the console (0 without one), read at each call so a resized
    // window is followed.
    virtual int consoleWidth() = 0;
    // Whether standard output is the console itself: the finished progress
    // line then replaces the bar in place.
    virtual bool outputIsConsole() = 0;
    // Milliseconds of a steady clock, for pacing the progress bar.
    virtual std::uint64_t milliseconds() = 0;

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

    // What is at `path`: nothing, a directory, a regular file or another kind
    // (a pipe, a device). Links are followed, as opening the path would.
    enum class PathKind { Missing, Directory, RegularFile, Other };
    virtual PathKind pathKind(const std::string& path) = 0;

    // The system's reason for the failure of the call just made ("" when it
    // gives none), for the message that reports it.
    virtual std::string failureReason() = 0;

    // Permission bits and dates of a file, carried from source to result as
    // compressors do. setAttributes is best effort: a file system that keeps
    // no such data does not fail the run.
    struct FileAttributes {
        unsigned mode = 0;  // permission bits only (0777)
        std::int64_t accessSeconds = 0, accessNanoseconds = 0;
        std::int64_t modifySeconds = 0, modifyNanoseconds = 0;
    };
    virtual std::optional<FileAttributes> attributes(const std::string& path) = 0;
    virtual void setAttributes(const std::string& path, const FileAttributes& attributes) = 0;

    // --- Files.
    virtual std::unique_ptr<HostFile> openRead(const std::string& path) = 0;
    // Creates a new file in `directory` ("" = current directory) whose name
    // starts with `prefix`, exclusively (never an existing file or a link);
    // stores its path in `createdPath`. It is readable by its owner alone until
    // setAttributes gives it its final bits. nullptr on failure, with `createdPath`
    // holding the last name tried (for the error message).
    virtual std::unique_ptr<HostFile> createTemporary(const std::string& directory,
                                                      const std::string& prefix,
                                                      std::string& createdPath) = 0;
};

}  // namespace plux
