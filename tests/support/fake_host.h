// FakeHost: an in-memory Host for tests. Files live in a map from path to
// bytes; the disk's free space, its failures and the user's keystrokes are
// scripted by the test; everything printed is captured.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fileio/host.h"

namespace plux {

class FakeHost : public Host {
public:
    using Bytes = std::vector<unsigned char>;

    // --- The file system. Paths are plain keys; a file's directory is the text
    // before its last '/' ("" for the current directory).
    std::map<std::string, Bytes> files;
    std::set<std::string> readOnlyDirectories;  // nothing is created, renamed or removed there

    // --- The disk.
    std::uint64_t freeBytes = std::uint64_t{1} << 30;
    std::deque<std::uint64_t> freeAnswers;  // answered first, one per query, before freeBytes
    bool freeSpaceFails = false;
    // When set, the bytes all writes together may still store: a write past it
    // is short, as on a disk that fills up.
    std::optional<std::uint64_t> writeBudget;
    std::vector<std::string> freeSpaceQueries;  // the paths asked about, in order
    std::vector<std::size_t> writeSizes;        // the count asked for by every write, in order
    // "sync <path>", "rename <from> <to>" and "syncdir <path>", in order: what
    // reaches stable storage when.
    std::vector<std::string> durabilitySteps;

    // --- The console and standard output.
    bool console = true;
    std::deque<char> keys;           // waitKey takes one; false when none is left
    std::function<void()> onWaitKey;  // runs on every waitKey call, before a key is taken
    int waitKeyCalls = 0;
    std::string out;          // everything printed to standard output
    std::string err;          // everything printed to standard error
    int width = 80;           // the console's columns
    bool outputConsole = false;  // standard output is the console
    std::uint64_t clock = 0;     // milliseconds; advanced by clockStep at every reading
    std::uint64_t clockStep = 1000;
    std::string reason;          // what failureReason answers
    std::map<std::string, FileAttributes> fileAttributes;
    std::set<std::string> directories;  // besides "" and every folder that holds a file
    std::set<std::string> otherFiles;   // pipes and devices: pathKind says Other
    std::string consoleText;  // everything written to the console, column moves as "\r\x1b[<n>G"

    // Convenience for tests.
    void addFile(const std::string& path, const std::string& text);
    std::string fileText(const std::string& path) const;  // "" when missing

    // Host.
    void print(std::string_view text) override;
    void printError(std::string_view text) override;
    int consoleWidth() override;
    bool outputIsConsole() override;
    std::uint64_t milliseconds() override;
    PathKind pathKind(const std::string& path) override;
    std::string failureReason() override;
    std::optional<FileAttributes> attributes(const std::string& path) override;
    void setAttributes(const std::string& path, const FileAttributes& attributes) override;
    bool hasConsole() override;
    void consoleWrite(std::string_view text) override;
    void consoleColumn(int column) override;
    bool waitKey() override;
    std::optional<std::uint64_t> freeSpace(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool remove(const std::string& path) override;
    bool rename(const std::string& from, const std::string& to) override;
    void syncDirectoryOf(const std::string& path) override;
    std::unique_ptr<HostFile> openRead(const std::string& path) override;
    std::unique_ptr<HostFile> createTemporary(const std::string& directory, const std::string& prefix,
                                              std::string& createdPath) override;

    static std::string directoryOf(const std::string& path);

private:
    friend class FakeFile;
    bool writable(const std::string& path) const;
    int temporaryCounter = 0;
};

}  // namespace plux
