/*
 * Refills the packet buffer by moving the unread bytes to its front and topping it up from the
 * source.
 */
#include "driver/packet_input.h"

#include <algorithm>
#include <cstring>

#include "driver/image_stream.h"

namespace plux {

namespace {

constexpr std::size_t kPacketBufferSize = 1 << 16;

}  // namespace

PacketInput::PacketInput(SourceReader& source, bool lenient)
    : source(source), lenient(lenient), buffer(kPacketBufferSize) {}

bool PacketInput::refill(std::size_t need, std::uint64_t streamLeft) {
    const std::size_t held = end - position;
    std::memmove(buffer.data(), buffer.data() + position, held);
    position = 0;
    end = held;
    // Called with fewer than `need` bytes held, so the target exceeds what is held. With 1 byte
    // held, need 2 and streamLeft 10, 9 bytes are read; a streamLeft of 100000 fills the buffer to
    // 65536.
    const std::size_t target =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), std::max<std::uint64_t>(streamLeft, need)));
    if (lenient) {
        const std::size_t got = source.readUpTo(buffer.data() + end, target - end);
        end += got;
        readTotal += got;
        return end >= need;
    }
    while (end < target) {
        std::size_t run = 0;
        const unsigned char* bytes = source.nextRun(target - end, run);
        std::memcpy(buffer.data() + end, bytes, run);
        end += run;
        readTotal += run;
    }
    return true;
}

}  // namespace plux
