// The first pass's record of how well each greedy rule predicts a source's
// packets. Packets where any rule errs are kept once, with the source's token
// and the set of rules that erred there, so memory grows with the packets
// some rule misses, not with their number times the rules.
#pragma once

#include <cstdint>
#include <vector>

#include "driver/packet_script.h"

namespace plux {

class RuleTally {
public:
    explicit RuleTally(int ruleCount);

    // The source's token at `packet` (indexes ascending) and the rules (bit r
    // for rule r) whose prediction differed.
    void miss(std::uint64_t packet, std::uint32_t token, std::uint32_t rulesMissed);

    // The rule with the fewest misses (the lowest number among equals) and its
    // exceptions.
    PacketScript bestScript() const;

private:
    struct Miss {
        std::uint64_t packet;
        std::uint32_t token;
        std::uint32_t rules;
    };
    std::vector<std::uint64_t> misses;  // per rule
    std::vector<Miss> record;
};

}  // namespace plux
