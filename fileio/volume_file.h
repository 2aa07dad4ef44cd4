// VolumeFile: the buffered file through which the compressed file is written
// and read. Blocks of bytes go straight to the buffer; single bytes and bits
// are packed into a 32-bit word, most significant first, and whole words go to
// the buffer. A file that outgrows the free space of its disk continues in
// further volumes (volume_spanning.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/host.h"

namespace plux {

class VolumeFile {
public:
    static constexpr int kBufferSize = 32768;
    static constexpr int kWordSize = 4;
    static constexpr int kBlockReserve = 16;  // writeBlock empties the buffer below this much room

    explicit VolumeFile(Host& host) : host(&host) {}
    // A file that is open for writing from the start and drops every full
    // buffer, keeping only the count of bytes (byteCount, writtenBytes): the
    // encoder codes trial versions of a plane into one to measure them. It
    // touches no host, so it needs none.
    struct Discarding {};
    explicit VolumeFile(Discarding) : writing(1), bitPos(32), host(nullptr), discardWrites(true) {}
    VolumeFile(const VolumeFile&) = delete;
    VolumeFile& operator=(const VolumeFile&) = delete;

    // Opens for writing. The data goes to a new temporary file ("~Temp...",
    // created exclusively in the directory of `finalName`), which takes the
    // final name when the file is closed. A file that outgrows the free space
    // leaves its full parts as finalName.q00, .q01, ... and its last part under
    // finalName itself (the driver sets volume = lastVolume = 0 before the final
    // flush to say so). Writing never goes beyond the free space found when a
    // part was begun. Closing a file of several parts removes the parts that
    // follow its own, left beside the name by an earlier, longer file.
    int openWrite(const std::string& finalName);
    // Opens for reading. When volumeName(name, 0) exists the file is read as
    // name.q00, name.q01, ... followed by `name` as its last part; otherwise
    // `name` is the whole file. Reading past the last part fails with -6.
    // With `wholeFileStart` (the bytes every file of this kind begins with), a
    // `name` that begins with them is whole and read alone, so parts left by
    // an earlier file never take precedence over it; and the parts are
    // followed only when name.q00 begins with them.
    int openRead(const std::string& name, std::string_view wholeFileStart = {});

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
    // Writing: the bytes put so far, those still in the packing word included.
    std::int64_t writtenBytes() const { return byteCount + (32 - bitPos) / 8; }

    // Reading: true when every byte of the file has been taken, so a further
    // read would fail with -6: nothing unread is left in the buffer, the part
    // now open is exhausted and it is the last part. Call it after flush() (a
    // partly read word is not counted). False while writing.
    bool atEnd() const;

    // Removes the temporary file of an unfinished write and the full parts
    // (.q00, ...) it has already closed, so a failed run leaves nothing behind;
    // a file that had the final name before is never touched. Safe to call at
    // any time; does nothing after a successful close, nor for a reader.
    void abandon();

    // --- Fields, as the callers see them.
    int writing = 0;
    std::uint32_t word = 0;
    int bitPos = 0;
    int status = 0;
    std::int64_t byteCount = 0;  // bytes moved as whole words since opening
    std::uint64_t capacity = 0;  // writing: room in this volume; reading: its length
    int volume = 0;
    // Writing: -1 until the driver marks the part being written as the last.
    // Reading: the number of the part under the plain name, -1 while a spread
    // file has not reached it yet.
    int lastVolume = 0;
    std::string physicalName;
    std::string finalName;
    // Writing: given to every part just before it takes its name (the
    // source's permission bits and dates), when set.
    std::optional<Host::FileAttributes> attributes;
    // Writing: a failed write ends the run at once through fatalError instead
    // of leaving its code in `status` for a later check, so a disk filled by
    // another program stops the run before the rest of the image is coded.
    bool stopRunOnWriteFailure = false;

private:
    int putWord() {
        // After a failed writeOut the buffer can still be full: never store
        // past its end. The failure sticks (writeOut keeps returning it), so
        // no later word is dropped behind a status that looks clean again.
        if (bufPos + kWordSize > kBufferSize) {
            int result = writeOut();
            if (result < 0) return result;
        }
        buffer[bufPos] = static_cast<unsigned char>(word >> 24);
        buffer[bufPos + 1] = static_cast<unsigned char>(word >> 16);
        buffer[bufPos + 2] = static_cast<unsigned char>(word >> 8);
        buffer[bufPos + 3] = static_cast<unsigned char>(word);
        bufPos += kWordSize;
        byteCount += kWordSize;
        if (bufPos + kWordSize > kBufferSize) return writeOut();
        return 0;
    }

    // The next four buffered bytes as a word: inline while the buffer holds
    // them, which is all but once in kBufferSize / 4 words.
    int getWord() {
        if (bufEnd - bufPos < kWordSize) [[unlikely]]
            return refillAndGetWord();
        word = static_cast<std::uint32_t>(buffer[bufPos]) << 24 |
               static_cast<std::uint32_t>(buffer[bufPos + 1]) << 16 |
               static_cast<std::uint32_t>(buffer[bufPos + 2]) << 8 | buffer[bufPos + 3];
        bufPos += kWordSize;
        byteCount += kWordSize;
        return 0;
    }
    int refillAndGetWord();
    int writeOut();
    int fill();
    int openVolume(int number);
    int closeVolume();
    int openWriteVolume(int number);
    int openReadVolume(int number);
    int queryCapacity();
    int switchWriteVolume();
    int namePart(bool isLast);
    int switchReadVolume();
    int writeFailed(int code);
    void removeStaleParts(int first);
    bool beginsWith(const std::string& path, std::string_view start);

    Host* host;
    bool discardWrites = false;  // a Discarding file
    int writeFailure = 0;  // the first failed writeOut of a writer, kept for every later one
    // A write came up short before the part's room was used up: someone else
    // filled the disk, so its free space no longer tells whether a disk has room.
    bool diskFilledEarly = false;
    std::unique_ptr<HostFile> handle;
    // Writing: the number of the part now open. `volume` tells the final part
    // apart (the driver may reset it), so parts are numbered by this instead.
    int part = 0;
    std::string temporaryPath;                  // the temporary file while it exists
    std::vector<std::string> completedVolumes;  // parts this run closed under a volume name
    int bufPos = 0;
    int bufEnd = 0;
    unsigned char buffer[kBufferSize] = {};
};

}  // namespace plux
