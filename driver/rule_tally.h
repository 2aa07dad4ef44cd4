// The first pass's record of how well each greedy rule predicts a source's
// packets. Packets where any rule errs are kept once, with the source's token
// and the set of rules that erred there, so memory grows with the packets
// some rule misses, not with their number times the rules. A rule that falls
// far behind the best is dropped: it is no longer tried (the pass then costs
// little more than one rule) and never chosen.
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

    // The rules still tried, bit r for rule r.
    std::uint32_t rulesInPlay() const { return inPlay; }

    // The rule in play with the fewest misses (the lowest number among
    // equals) and its exceptions.
    PacketScript bestScript() const;

    // Misses by which a rule may trail the best before it is dropped.
    static constexpr std::uint64_t kDropMargin = 32;

private:
    struct Miss {
        std::uint64_t packet;
        std::uint32_t token;
        std::uint32_t rules;
    };
    std::vector<std::uint64_t> misses;  // per rule
    std::uint32_t inPlay;
    std::vector<Miss> record;
};

}  // namespace plux
