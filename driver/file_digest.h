// The length and 64-bit XXH64 digest of a file's bytes, fed in order as they
// are read or written, so the restored file can be checked against the one
// compressed before it takes its name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plux {

class FileDigest {
public:
    FileDigest();
    ~FileDigest();
    FileDigest(const FileDigest&) = delete;
    FileDigest& operator=(const FileDigest&) = delete;

    void update(const unsigned char* bytes, std::size_t count);
    std::uint64_t length() const { return bytes; }
    std::uint64_t digest() const;

private:
    struct State;
    std::unique_ptr<State> state;
    std::uint64_t bytes = 0;
};

}  // namespace plux
