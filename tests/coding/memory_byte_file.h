// A byte file in memory with VolumeFile's byte interface, for driving the
// range coder without a file system. Reading past the end gives zero bytes
// and counts how many were asked for.
#pragma once

#include <cstdint>
#include <vector>

namespace plux::testing {

struct MemoryByteFile {
    void putByte(int b) { bytes.push_back(static_cast<std::uint8_t>(b & 255)); }
    int getByte() {
        if (readPos < bytes.size()) return bytes[readPos++];
        ++readsPastEnd;
        return 0;
    }
    int flush() {
        ++flushes;
        return 0;
    }

    std::vector<std::uint8_t> bytes;
    std::size_t readPos = 0;
    std::size_t readsPastEnd = 0;
    int status = 0;
    int flushes = 0;
};

}  // namespace plux::testing
