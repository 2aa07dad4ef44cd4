// VolumeFile: the buffered file through which the compressed file is written
// and read. Blocks of bytes go straight to the buffer; single bytes and bits
// are packed into a 32-bit word, most significant first, and whole words go to
// the buffer. A file that outgrows the free space of its disk continues in
// further volumes (volume_spanning.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "fileio/host.h"

namespace plux {

class VolumeFile {
public:
    static constexpr int kBufferSize = 32768;
    static constexpr int kWordSize = 4;
    static constexpr int kBlockReserve = 16;  // writeBlock empties the buffer below this much room

    explicit VolumeFile(Host& host) : host(&host) {}
    VolumeFile(const VolumeFile&) = delete;
    VolumeFile& operator=(const VolumeFile&) = delete;

    // Opens for writing. The data goes to a new temporary file beside
    // `finalName`, which takes the final name when the file is closed.
    int openWrite(const std::string& finalName);
    int openRead(const std::string& name);

    int writeBlock(const void* bytes, int count);
    int readBlock(void* destination, int count);

    // The coder's byte and bit operations: a shift and an OR, one buffer
    // store every fourth byte. Results land in `status`.
    void putByte(int b) {
        bitPos -= 8;
        word |= static_cast<std::uint32_t>(b & 255) << bitPos;
        if (bitPos <= 0) {
            status = putWord();
            word = 0;
            bitPos = 32;
        }
    }

    int getByte() {
        if (bitPos < 0) {
            status = getWord();
            bitPos = 31;
        }
        int result = static_cast<int>((word >> (bitPos - 7)) & 255);
        bitPos -= 8;
        return result;
    }

    void putBit(int bit) {
        bitPos -= 1;
        word |= static_cast<std::uint32_t>(bit & 255) << bitPos;
        if (bitPos == 0) {
            status = putWord();
            word = 0;
            bitPos = 32;
        }
    }

    int flush();
    int close();

    // Removes the temporary file of an unfinished write (a failed run leaves
    // nothing behind). Safe to call at any time; does nothing after close.
    void abandon();

    // --- Fields, as the callers see them.
    int writing = 0;
    std::uint32_t word = 0;
    int bitPos = 0;
    int status = 0;
    std::int64_t byteCount = 0;  // bytes moved as whole words since opening
    std::uint64_t capacity = 0;  // writing: room in this volume; reading: its length
    int volume = 0;
    int lastVolume = 0;
    std::string physicalName;
    std::string finalName;

private:
    int putWord() {
        // After a failed writeOut the buffer can still be full: never store
        // past its end, the failure has already been reported.
        if (bufPos + kWordSize > kBufferSize) return writeOut();
        buffer[bufPos] = static_cast<unsigned char>(word >> 24);
        buffer[bufPos + 1] = static_cast<unsigned char>(word >> 16);
        buffer[bufPos + 2] = static_cast<unsigned char>(word >> 8);
        buffer[bufPos + 3] = static_cast<unsigned char>(word);
        bufPos += kWordSize;
        byteCount += kWordSize;
        if (bufPos + kWordSize > kBufferSize) return writeOut();
        return 0;
    }

    int getWord();
    int writeOut();
    int fill();
    int openVolume(int number);
    int closeVolume();

    Host* host;
    std::unique_ptr<HostFile> handle;
    int bufPos = 0;
    int bufEnd = 0;
    unsigned char buffer[kBufferSize] = {};
};

}  // namespace plux
