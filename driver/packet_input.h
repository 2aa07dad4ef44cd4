// The bytes of a run-length stream, read through a buffer of their own so
// that a packet's bytes can be looked at in one place. It never reads past
// what the stream is sure to hold: every refill is limited by a lower bound
// on the stream's remaining length that its reader gives, so the source is
// left exactly after the last packet and whatever follows (a footer, trailing
// data) can be read from it next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/byte_buffer.h"

namespace plux {

class SourceReader;

class PacketInput {
public:
    // `lenient`: a source that ends early makes `fill` return false (the first
    // pass, which refuses such a file with its own message). Otherwise the
    // source's read failure ends the run (the second pass, after the first
    // accepted the data).
    PacketInput(SourceReader& source, bool lenient);

    // Makes at least `need` bytes available at `cursor()`; `streamLeft`, at
    // least `need`, is a lower bound on the bytes the stream still holds from
    // the cursor on, and no byte past it is read. False when the source ends
    // first (lenient input only).
    bool fill(std::size_t need, std::uint64_t streamLeft) {
        return static_cast<std::size_t>(end - position) >= need || refill(need, streamLeft);
    }
    const unsigned char* cursor() const { return buffer.data() + position; }
    std::size_t available() const { return end - position; }
    void advance(std::size_t count) { position += count; }
    std::uint64_t consumed() const { return readTotal - (end - position); }

    // The most bytes `fill` may be asked for.
    static constexpr std::size_t kLongestNeed = 1024;

private:
    bool refill(std::size_t need, std::uint64_t streamLeft);

    SourceReader& source;
    bool lenient;
    ByteBuffer buffer;
    std::size_t position = 0;
    std::size_t end = 0;
    std::uint64_t readTotal = 0;
};

}  // namespace plux
