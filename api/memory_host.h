// A Host whose files are byte buffers in memory: the library runs the
// program's own roads on it, so a call touches no disk and no console.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fileio/host.h"

namespace plux {

class MemoryHost final : public Host {
public:
    using Bytes = std::vector<unsigned char>;

    std::map<std::string, Bytes> files;
    std::string printed;  // everything the run said, results and errors alike

    void print(std::string_view text) override { printed.append(text); }
    void printError(std::string_view text) override { printed.append(text); }
    bool hasConsole() override { return false; }
    void consoleWrite(std::string_view) override {}
    void consoleColumn(int) override {}
    bool waitKey() override { return false; }
    int consoleWidth() override { return 0; }
    bool outputIsConsole() override { return false; }
    std::uint64_t milliseconds() override { return 0; }
    // Names without a folder: the current directory is the only folder.
    PathKind pathKind(const std::string& path) override {
        if (files.count(path) != 0) return PathKind::RegularFile;
        return path.empty() || path == "." ? PathKind::Directory : PathKind::Missing;
    }
    std::string failureReason() override { return std::string(); }
    std::optional<FileAttributes> attributes(const std::string&) override { return std::nullopt; }
    void setAttributes(const std::string&, const FileAttributes&) override {}
    std::optional<std::uint64_t> freeSpace(const std::string&) override { return UINT64_MAX; }
    bool exists(const std::string& path) override { return files.count(path) != 0; }
    bool remove(const std::string& path) override { return files.erase(path) != 0; }
    bool rename(const std::string& from, const std::string& to) override;
    std::unique_ptr<HostFile> openRead(const std::string& path) override;
    std::unique_ptr<HostFile> createTemporary(const std::string& directory, const std::string& prefix,
                                              std::string& createdPath) override;

private:
    int temporaries = 0;
};

}  // namespace plux
