// The host of a quiet run (-q): standard output says nothing and no bar is
// drawn, so only errors reach the user, and the prompts that wait for a key
// (shown on standard error, as without a console; the key is still read
// from the terminal). Everything else is the host it wraps.
#pragma once

#include "fileio/host.h"

namespace plux {

class QuietHost final : public Host {
public:
    explicit QuietHost(Host& inner) : inner(inner) {}

    void print(std::string_view) override {}
    void printError(std::string_view text) override { inner.printError(text); }
    bool hasConsole() override { return false; }
    void consoleWrite(std::string_view) override {}
    void consoleColumn(int) override {}
    bool waitKey() override { return inner.waitKey(); }
    int consoleWidth() override { return inner.consoleWidth(); }
    bool outputIsConsole() override { return inner.outputIsConsole(); }
    std::uint64_t milliseconds() override { return inner.milliseconds(); }
    std::optional<std::uint64_t> freeSpace(const std::string& path) override { return inner.freeSpace(path); }
    bool exists(const std::string& path) override { return inner.exists(path); }
    bool remove(const std::string& path) override { return inner.remove(path); }
    bool rename(const std::string& from, const std::string& to) override { return inner.rename(from, to); }
    PathKind pathKind(const std::string& path) override { return inner.pathKind(path); }
    std::string failureReason() override { return inner.failureReason(); }
    std::optional<FileAttributes> attributes(const std::string& path) override { return inner.attributes(path); }
    void setAttributes(const std::string& path, const FileAttributes& wanted) override {
        inner.setAttributes(path, wanted);
    }
    std::unique_ptr<HostFile> openRead(const std::string& path) override { return inner.openRead(path); }
    std::unique_ptr<HostFile> createTemporary(const std::string& directory, const std::string& prefix,
                                              std::string& createdPath) override {
        return inner.createTemporary(directory, prefix, createdPath);
    }

private:
    Host& inner;
};

}  // namespace plux
