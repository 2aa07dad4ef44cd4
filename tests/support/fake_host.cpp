/*
 * Keeps a whole file system, console and clock in memory and records what is done to them. Opening
 * a file hands out a FakeFile, which keeps a path and an offset and looks the path up in the
 * host's map on each read, write or length call, so handles and the host's own methods act on the
 * same bytes. Writes draw on one budget shared by the handles of a host. Syncs and successful
 * renames go into one ordered log, from which a test can check their relative order.
 */
#include "support/fake_host.h"

#include <algorithm>
#include <cstring>

namespace plux {

// An open file of the FakeHost. It refers to its file by path, so a file
// removed or renamed while open reads as empty and takes no more writes.
class FakeFile : public HostFile {
public:
    // Holds the host by reference, so the host must outlive the handle.
    FakeFile(FakeHost& host, std::string path, bool writing)
        : host(host), path(std::move(path)), writing(writing) {}

    std::size_t read(void* buffer, std::size_t count) override {
        auto entry = host.files.find(path);
        // The offset check also keeps the unsigned subtraction below from wrapping when the file
        // has become shorter than the offset.
        if (writing || entry == host.files.end() || offset >= entry->second.size()) return 0;
        std::size_t n = std::min<std::size_t>(count, entry->second.size() - offset);
        std::memcpy(buffer, entry->second.data() + offset, n);
        offset += n;
        return n;
    }

    std::size_t write(const void* buffer, std::size_t count) override {
        auto entry = host.files.find(path);
        // Logged before the checks, so a refused or shortened write still shows the count asked
        // for.
        host.writeSizes.push_back(count);
        if (!writing || entry == host.files.end()) return 0;
        std::size_t n = count;
        if (host.writeBudget) {
            // With a budget of 10, two writes of 6 bytes store 6 and then 4, and a third returns
            // 0.
            n = static_cast<std::size_t>(std::min<std::uint64_t>(n, *host.writeBudget));
            *host.writeBudget -= n;
        }
        if (n == 0) return 0;  // an empty file has no data() to copy to
        FakeHost::Bytes& bytes = entry->second;
        // Only grows: bytes already beyond the written range stay.
        if (bytes.size() < offset + n) bytes.resize(offset + n);
        std::memcpy(bytes.data() + offset, buffer, n);
        offset += n;
        return n;
    }

    std::uint64_t position() override { return offset; }

    bool sync() override {
        host.durabilitySteps.push_back("sync " + path);
        return true;
    }

    std::uint64_t length() override {
        auto entry = host.files.find(path);
        return entry == host.files.end() ? 0 : entry->second.size();
    }

private:
    FakeHost& host;
    std::string path;
    bool writing;
    std::uint64_t offset = 0;
};

std::string FakeHost::directoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // "a/b.txt" gives "a"; "/b.txt" gives "", the same as a path without a slash.
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

bool FakeHost::writable(const std::string& path) const {
    // Matches the immediate directory only: a read-only "a" does not cover "a/b/c".
    return readOnlyDirectories.count(directoryOf(path)) == 0;
}

void FakeHost::addFile(const std::string& path, const std::string& text) {
    files[path] = Bytes(text.begin(), text.end());
}

std::string FakeHost::fileText(const std::string& path) const {
    auto entry = files.find(path);
    return entry == files.end() ? "" : std::string(entry->second.begin(), entry->second.end());
}

void FakeHost::print(std::string_view text) { out.append(text); }

void FakeHost::printError(std::string_view text) { err.append(text); }

int FakeHost::consoleWidth() { return console ? width : 0; }

bool FakeHost::outputIsConsole() { return console && outputConsole; }

std::uint64_t FakeHost::milliseconds() {
    // Advances before answering, so with the defaults the first reading is 1000, not 0.
    clock += clockStep;
    return clock;
}

Host::PathKind FakeHost::pathKind(const std::string& path) {
    if (files.count(path) != 0) return PathKind::RegularFile;
    if (otherFiles.count(path) != 0) return PathKind::Other;
    if (path.empty() || path == "." || path == "/" || directories.count(path) != 0) return PathKind::Directory;
    // A directory exists through the files under it. The '/' after the prefix is required, so
    // "ab/c" does not make "a" a directory.
    for (const auto& entry : files)
        if (entry.first.size() > path.size() && entry.first.compare(0, path.size(), path) == 0 &&
            entry.first[path.size()] == '/')
            return PathKind::Directory;
    if (readOnlyDirectories.count(path) != 0) return PathKind::Directory;
    return PathKind::Missing;
}

std::string FakeHost::failureReason() { return reason; }

std::optional<Host::FileAttributes> FakeHost::attributes(const std::string& path) {
    auto entry = fileAttributes.find(path);
    // Stored attributes are answered before the file is looked for, so a test can script them for
    // a path without a file.
    if (entry != fileAttributes.end()) return entry->second;
    if (files.count(path) == 0) return std::nullopt;
    FileAttributes plain;
    plain.mode = 0644;
    return plain;
}

void FakeHost::setAttributes(const std::string& path, const FileAttributes& attributes) {
    if (files.count(path) != 0) fileAttributes[path] = attributes;
}

bool FakeHost::hasConsole() { return console; }

void FakeHost::consoleWrite(std::string_view text) {
    if (console) consoleText.append(text);
}

void FakeHost::consoleColumn(int column) {
    // Carriage return, then the terminal sequence that moves the cursor to a column counted from
    // 1.
    if (console) consoleText += "\r\x1b[" + std::to_string(column) + "G";
}

bool FakeHost::waitKey() {
    ++waitKeyCalls;
    // Runs before the check below, so the callback can still add a key or turn the console off for
    // this very call.
    if (onWaitKey) onWaitKey();
    if (!console || keys.empty()) return false;
    keys.pop_front();
    return true;
}

std::optional<std::uint64_t> FakeHost::freeSpace(const std::string& path) {
    freeSpaceQueries.push_back(path);
    // Scripted answers win even over freeSpaceFails, so a test can let the first queries succeed
    // and later ones fail.
    if (!freeAnswers.empty()) {
        std::uint64_t answer = freeAnswers.front();
        freeAnswers.pop_front();
        return answer;
    }
    if (freeSpaceFails) return std::nullopt;
    return freeBytes;
}

bool FakeHost::exists(const std::string& path) { return files.count(path) != 0; }

bool FakeHost::remove(const std::string& path) {
    if (!writable(path)) return false;
    return files.erase(path) != 0;
}

bool FakeHost::rename(const std::string& from, const std::string& to) {
    auto entry = files.find(from);
    if (entry == files.end() || !writable(from) || !writable(to)) return false;
    // The bytes are moved out first because erasing destroys the entry that holds them.
    Bytes bytes = std::move(entry->second);
    files.erase(entry);
    files[to] = std::move(bytes);
    auto kept = fileAttributes.find(from);
    if (kept != fileAttributes.end()) {
        fileAttributes[to] = kept->second;
        fileAttributes.erase(from);
    } else {
        // Without this, a replaced target's old attributes would pass to the file that took its
        // name.
        fileAttributes.erase(to);
    }
    durabilitySteps.push_back("rename " + from + " " + to);
    return true;
}

void FakeHost::syncDirectoryOf(const std::string& path) { durabilitySteps.push_back("syncdir " + path); }

std::unique_ptr<HostFile> FakeHost::openRead(const std::string& path) {
    if (!exists(path)) return nullptr;
    return std::make_unique<FakeFile>(*this, path, false);
}

std::unique_ptr<HostFile> FakeHost::createTemporary(const std::string& directory,
                                                    const std::string& prefix,
                                                    std::string& createdPath) {
    std::string base = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    do {
        // The counter belongs to the host and never goes back, so a removed temporary's name is
        // not reused. Prefix "p" in "d" first gives "d/p1.tmp".
        createdPath = base + prefix + std::to_string(++temporaryCounter) + ".tmp";
    } while (exists(createdPath));
    if (!writable(createdPath)) return nullptr;
    // Indexing the map inserts an empty file, which the handle's writes must find.
    files[createdPath];
    return std::make_unique<FakeFile>(*this, createdPath, true);
}

}  // namespace plux
