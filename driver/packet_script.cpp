#include "driver/packet_script.h"

#include <limits>

namespace plux {

namespace {

void appendVarint(std::vector<unsigned char>& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<unsigned char>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<unsigned char>(value));
}

// Only the shortest form of a value is accepted, so every script has one
// encoding and a forged long one cannot hide a wrapped value.
bool readVarint(const unsigned char*& cursor, const unsigned char* end, std::uint64_t& value) {
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (cursor == end) return false;
        const unsigned char byte = *cursor++;
        const std::uint64_t bits = byte & 0x7F;
        if (shift == 63 && bits > 1) return false;  // past 64 bits
        value |= bits << shift;
        if ((byte & 0x80) == 0) return byte != 0 || shift == 0;
    }
    return false;
}

}  // namespace

void appendPacketScript(std::vector<unsigned char>& out, const PacketScript& script) {
    out.push_back(static_cast<unsigned char>(script.rule));
    appendVarint(out, script.exceptions.size());
    std::uint64_t next = 0;  // the lowest index the next exception may have
    for (const PacketException& exception : script.exceptions) {
        appendVarint(out, exception.packet - next);
        appendVarint(out, exception.token);
        next = exception.packet + 1;
    }
}

bool parsePacketScript(const unsigned char*& cursor, const unsigned char* end, int ruleCount, int maxToken,
                       PacketScript& script) {
    script.exceptions.clear();
    if (cursor == end || *cursor >= ruleCount) return false;
    script.rule = *cursor++;
    std::uint64_t count = 0;
    if (!readVarint(cursor, end, count)) return false;
    // Every exception takes at least two bytes.
    if (count > static_cast<std::uint64_t>(end - cursor) / 2) return false;
    script.exceptions.reserve(static_cast<std::size_t>(count));
    std::uint64_t next = 0;
    bool indexesLeft = true;  // false once an index of 2^64 - 1 was taken
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t gap = 0;
        std::uint64_t token = 0;
        if (!readVarint(cursor, end, gap) || !readVarint(cursor, end, token)) return false;
        if (!indexesLeft || gap > std::numeric_limits<std::uint64_t>::max() - next) return false;
        if (token > static_cast<std::uint64_t>(maxToken)) return false;
        const std::uint64_t packet = next + gap;
        script.exceptions.push_back({packet, static_cast<std::uint32_t>(token)});
        indexesLeft = packet != std::numeric_limits<std::uint64_t>::max();
        next = packet + (indexesLeft ? 1 : 0);
    }
    return true;
}

}  // namespace plux
