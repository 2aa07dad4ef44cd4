// PosixHost: the Host of the real program on a POSIX system. Standard output
// through stdio; the console is the controlling terminal (/dev/tty) when the
// process has one; files through plain file descriptors.
#pragma once

#include "fileio/host.h"

namespace plux {

class PosixHost : public Host {
public:
    PosixHost() = default;
    ~PosixHost() override;
    PosixHost(const PosixHost&) = delete;
    PosixHost& operator=(const PosixHost&) = delete;

    void print(std::string_view text) override;
    void printError(std::string_view text) override;
    bool hasConsole() override;
    void consoleWrite(std::string_view text) override;
    void consoleColumn(int column) override;
    bool waitKey() override;
    int consoleWidth() override;
    bool outputIsConsole() override;
    std::uint64_t milliseconds() override;
    PathKind pathKind(const std::string& path) override;
    std::string failureReason() override;
    std::optional<FileAttributes> attributes(const std::string& path) override;
    void setAttributes(const std::string& path, const FileAttributes& attributes) override;
    std::optional<std::uint64_t> freeSpace(const std::string& path) override;
    bool exists(const std::string& path) override;
    bool remove(const std::string& path) override;
    bool rename(const std::string& from, const std::string& to) override;
    void syncDirectoryOf(const std::string& path) override;
    std::unique_ptr<HostFile> openRead(const std::string& path) override;
    std::unique_ptr<HostFile> createTemporary(const std::string& directory, const std::string& prefix,
                                              std::string& createdPath) override;

    // Creates exactly `path` for writing, readable by its owner alone; fails
    // when anything, a link included, is already there. createTemporary is built on it.
    static std::unique_ptr<HostFile> createExclusive(const std::string& path);

private:
    int terminal();  // the /dev/tty descriptor, opened on first use; -1 without one
    int terminalFd = -1;
    bool terminalTried = false;
};

}  // namespace plux
