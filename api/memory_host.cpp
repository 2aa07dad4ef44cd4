/*
 * Keeps files as byte vectors in a map keyed by path, and gives out handles that read or write
 * them. A handle holds no bytes: each call looks its path up again in the host, so the host must
 * outlive it, and a file removed meanwhile reads as empty. A temporary starts empty, is filled
 * through its handle and can then be renamed to its final path.
 */
#include "api/memory_host.h"

#include <algorithm>
#include <cstring>

namespace plux {

namespace {

// An open file of the host, which it refers to by path.
class MemoryFile final : public HostFile {
public:
    MemoryFile(MemoryHost& host, std::string path, bool writing)
        : host(host), path(std::move(path)), writing(writing) {}

    std::size_t read(void* buffer, std::size_t count) override {
        const auto entry = host.files.find(path);
        if (writing || entry == host.files.end() || offset >= entry->second.size()) return 0;
        const std::size_t n = std::min<std::size_t>(count, entry->second.size() - offset);
        std::memcpy(buffer, entry->second.data() + offset, n);
        offset += n;
        return n;
    }

    std::size_t write(const void* buffer, std::size_t count) override {
        const auto entry = host.files.find(path);
        if (!writing || entry == host.files.end() || count == 0) return 0;
        MemoryHost::Bytes& bytes = entry->second;
        // Grows just to the end of this write: 3 bytes at offset 4 turn a 5-byte file into 7
        // bytes.
        if (bytes.size() < offset + count) bytes.resize(offset + count);
        std::memcpy(bytes.data() + offset, buffer, count);
        offset += count;
        return count;
    }

    std::uint64_t position() override { return offset; }
    std::uint64_t length() override {
        const auto entry = host.files.find(path);
        return entry == host.files.end() ? 0 : entry->second.size();
    }

private:
    MemoryHost& host;
    std::string path;
    bool writing;
    std::size_t offset = 0;
};

}  // namespace

bool MemoryHost::rename(const std::string& from, const std::string& to) {
    const auto entry = files.find(from);
    if (entry == files.end()) return false;
    // The bytes leave the entry before it is erased, so renaming a file to its own name keeps
    // them.
    Bytes bytes = std::move(entry->second);
    files.erase(entry);
    files[to] = std::move(bytes);
    return true;
}

std::unique_ptr<HostFile> MemoryHost::openRead(const std::string& path) {
    if (!exists(path)) return nullptr;
    return std::make_unique<MemoryFile>(*this, path, false);
}

std::unique_ptr<HostFile> MemoryHost::createTemporary(const std::string& directory, const std::string& prefix,
                                                      std::string& createdPath) {
    createdPath = directory + prefix + std::to_string(++temporaries) + ".tmp";
    // Indexing creates the empty entry that write() needs, as it refuses a path not in the map.
    files[createdPath];
    return std::make_unique<MemoryFile>(*this, createdPath, true);
}

}  // namespace plux
