// How a run-length source laid out its packets, as the few facts a greedy
// rule cannot predict: the rule that fits best, and the packets where the
// source chose otherwise (each with the token it chose). A token is what a
// layout decides at a packet: the Targa header byte, or for a Sun raster
// stream the count byte after an escape (256 for a literal byte).
//
// Byte layout (docs/FORMAT.md, "Run-length packet scripts"):
//   rule (1 byte) | exception count | per exception: gap, token
// the count, gaps and tokens as LEB128 varints; a gap is the exception's
// packet index minus the previous exception's index minus one (for the
// first exception, its index).
#pragma once

#include <cstdint>
#include <vector>

namespace plux {

struct PacketException {
    std::uint64_t packet;  // index of the packet in the source, from 0
    std::uint32_t token;
};

struct PacketScript {
    int rule = 0;
    std::vector<PacketException> exceptions;  // packet indexes ascending
};

void appendPacketScript(std::vector<unsigned char>& out, const PacketScript& script);

// Reads a script at `cursor`, which moves past it. False on anything
// malformed: a rule not below `ruleCount`, a token above `maxToken`, an index
// past 2^64 - 1, a varint longer than its value needs, or a count of
// exceptions that the remaining bytes cannot hold (checked before anything is
// allocated). `cursor` and `script` mean nothing after a failure.
bool parsePacketScript(const unsigned char*& cursor, const unsigned char* end, int ruleCount, int maxToken,
                       PacketScript& script);

}  // namespace plux
