// The source image and the restored image as buffered byte streams over host
// files: large transfers, a fixed buffer, so memory stays bounded whatever
// the image's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "driver/byte_buffer.h"
#include "driver/byte_sink.h"
#include "driver/file_digest.h"
#include "fileio/host.h"

namespace plux {

constexpr std::size_t kImageBufferSize = 1 << 16;

class SourceReader {
public:
    SourceReader(std::unique_ptr<HostFile> file, std::string name);

    // Up to `count` bytes; fewer only at the end of the file.
    std::size_t readUpTo(unsigned char* destination, std::size_t count);

    // The next run of between 1 and `limit` buffered bytes (limit > 0). The
    // run stays valid until the next call. A file that ends first is a read
    // failure (error 006 through fatalError).
    const unsigned char* nextRun(std::uint64_t limit, std::size_t& runLength);

    std::uint64_t length() { return file->length(); }

    // Every byte taken from here on also goes into `digest` (null: none).
    void setDigest(FileDigest* d) { digest = d; }

    // Passes over, or copies, the next `count` bytes; a file that ends first
    // is a read failure, as for nextRun.
    void skip(std::uint64_t count);
    void readExactly(unsigned char* destination, std::size_t count);

private:
    bool refill();

    std::unique_ptr<HostFile> file;
    std::string name;
    ByteBuffer buffer;
    std::size_t position = 0;
    std::size_t end = 0;
    FileDigest* digest = nullptr;
};

// Writes into a fixed buffer and hands it to the file when full. A write that
// moves fewer bytes than asked is error 005 through fatalError.
class ImageWriter : public ByteSink {
public:
    ImageWriter(std::unique_ptr<HostFile> file, std::string name);

    void put(unsigned char byte) {
        if (used == buffer.size()) writeOut();
        buffer[used++] = byte;
    }
    void write(const unsigned char* bytes, std::size_t count) override;
    // Room for the next bytes, written in place: at least one byte, `length`
    // of them at most; `commit` then says how many were filled.
    unsigned char* space(std::size_t& length) {
        if (used == buffer.size()) writeOut();
        length = buffer.size() - used;
        return buffer.data() + used;
    }
    void commit(std::size_t count) { used += count; }
    // Hands what is buffered to the file (and the digest) now.
    void flush() { writeOut(); }
    // Writes what is buffered, puts it on stable storage and closes the file.
    void close();

    // Every byte written from here on also goes into `digest` (null: none).
    void setDigest(FileDigest* d) { digest = d; }

private:
    void writeOut();

    std::unique_ptr<HostFile> file;
    std::string name;
    ByteBuffer buffer;
    std::size_t used = 0;
    FileDigest* digest = nullptr;
};

}  // namespace plux
