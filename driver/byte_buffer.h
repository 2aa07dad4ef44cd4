// ByteBuffer: a fixed-size block of bytes that starts uninitialised, for
// the file buffers whose bytes are always written before they are read. A
// zero-filled vector of 64 KB cost a fill of every byte at each run, which
// for a small image was more than its pixels.
#pragma once

#include <cstddef>
#include <memory>

namespace plux {

class ByteBuffer {
public:
    explicit ByteBuffer(std::size_t size) : bytes(std::make_unique_for_overwrite<unsigned char[]>(size)), count(size) {}

    unsigned char* data() { return bytes.get(); }
    const unsigned char* data() const { return bytes.get(); }
    std::size_t size() const { return count; }
    unsigned char& operator[](std::size_t i) { return bytes[i]; }

private:
    std::unique_ptr<unsigned char[]> bytes;
    std::size_t count;
};

}  // namespace plux
