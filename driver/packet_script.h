// Placeholder until the run-length layer lands: the packet script's shape.
#pragma once

#include <cstdint>
#include <vector>

namespace plux {

struct PacketException {
    std::uint64_t packet;
    std::uint32_t token;
};

struct PacketScript {
    int rule = 0;
    std::vector<PacketException> exceptions;
};

}  // namespace plux

namespace plux {
void appendPacketScript(std::vector<unsigned char>& out, const PacketScript& script);
bool parsePacketScript(const unsigned char*& cursor, const unsigned char* end, int ruleCount, int maxToken,
                       PacketScript& script);
}  // namespace plux
