/*
 * Buffers the bytes of a source being read and of an image being written, and feeds both to an
 * optional digest. The reader hashes bytes as they are handed out or skipped, the writer only when
 * its buffer is emptied. Whoever changes or reads the writer's digest must therefore flush or
 * close first.
 */
#include "driver/image_stream.h"

#include <algorithm>
#include <cstring>

#include "fileio/errors.h"

namespace plux {

namespace {

constexpr int kWriteFailed = -5;
constexpr int kReadFailed = -6;

}  // namespace

SourceReader::SourceReader(std::unique_ptr<HostFile> file, std::string name)
    : file(std::move(file)), name(std::move(name)), buffer(kImageBufferSize) {}

// Overwrites the buffer, so it is called only when position has reached end. A read of nothing
// leaves both at 0, which still means empty.
bool SourceReader::refill() {
    position = 0;
    end = file->read(buffer.data(), buffer.size());
    return end > 0;
}

// Running out of source is no error here: the short count tells the caller.
std::size_t SourceReader::readUpTo(unsigned char* destination, std::size_t count) {
    std::size_t copied = 0;
    while (copied < count) {
        if (position == end && !refill()) break;
        const std::size_t run = std::min(count - copied, end - position);
        std::memcpy(destination + copied, buffer.data() + position, run);
        if (digest) digest->update(buffer.data() + position, run);
        position += run;
        copied += run;
    }
    return copied;
}

// The pointer leads into the buffer and holds only until the next refill. With 10 bytes buffered
// and a limit of 25, this call gives 10 and a later one the rest; an exhausted source ends the
// run.
const unsigned char* SourceReader::nextRun(std::uint64_t limit, std::size_t& runLength) {
    if (position == end && !refill()) {
        setErrorArg(0, name);
        fatalError(kReadFailed);
    }
    runLength = static_cast<std::size_t>(std::min<std::uint64_t>(limit, end - position));
    const unsigned char* run = buffer.data() + position;
    if (digest) digest->update(run, runLength);
    position += runLength;
    return run;
}

// Skipped bytes still pass through nextRun, so the digest covers them.
void SourceReader::skip(std::uint64_t count) {
    for (std::size_t run = 0; count > 0; count -= run) nextRun(count, run);
}

void SourceReader::readExactly(unsigned char* destination, std::size_t count) {
    while (count > 0) {
        std::size_t run = 0;
        const unsigned char* bytes = nextRun(count, run);
        std::memcpy(destination, bytes, run);
        destination += run;
        count -= run;
    }
}

ImageWriter::ImageWriter(std::unique_ptr<HostFile> file, std::string name)
    : file(std::move(file)), name(std::move(name)), buffer(kImageBufferSize) {}

void ImageWriter::writeOut() {
    if (digest) digest->update(buffer.data(), used);
    // A short write counts as a failure, and an empty buffer makes no write call.
    if (used > 0 && file->write(buffer.data(), used) != used) {
        setErrorArg(0, name);
        fatalError(kWriteFailed);
    }
    used = 0;
}

void ImageWriter::write(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        // A full buffer waits until another byte arrives, so the last bytes stay here until a
        // flush or close.
        if (used == buffer.size()) writeOut();
        const std::size_t run = std::min(count, buffer.size() - used);
        std::memcpy(buffer.data() + used, bytes, run);
        used += run;
        bytes += run;
        count -= run;
    }
}

void ImageWriter::close() {
    writeOut();
    // On stable storage before the caller gives the image its final name.
    if (!file->sync()) {
        setErrorArg(0, name);
        fatalError(kWriteFailed);
    }
    file.reset();
}

}  // namespace plux
