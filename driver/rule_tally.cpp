/*
 * Counts each rule's misses, drops rules that trail too far, and at the end turns the logged
 * misses of the best remaining rule into its exceptions.
 */
#include "driver/rule_tally.h"

#include <algorithm>

namespace plux {

RuleTally::RuleTally(int ruleCount)
    : misses(static_cast<std::size_t>(ruleCount), 0), inPlay((std::uint32_t{1} << ruleCount) - 1) {}

void RuleTally::miss(std::uint64_t packet, std::uint32_t token, std::uint32_t rulesMissed) {
    rulesMissed &= inPlay;
    if (rulesMissed == 0) return;
    std::uint64_t fewest = ~std::uint64_t{0};
    for (std::size_t rule = 0; rule < misses.size(); ++rule) {
        if (((inPlay >> rule) & 1) == 0) continue;
        misses[rule] += (rulesMissed >> rule) & 1;
        fewest = std::min(fewest, misses[rule]);
    }
    // The leader can never be dropped, so some rule always stays in play. With the fewest at 5, a
    // rule goes at 38 misses, not at 37.
    for (std::size_t rule = 0; rule < misses.size(); ++rule)
        if (misses[rule] > fewest + kDropMargin) inPlay &= ~(std::uint32_t{1} << rule);
    record.push_back({packet, token, rulesMissed});
}

PacketScript RuleTally::bestScript() const {
    PacketScript script;
    script.rule = -1;
    for (std::size_t rule = 0; rule < misses.size(); ++rule) {
        if (((inPlay >> rule) & 1) == 0) continue;
        if (script.rule < 0 || misses[rule] < misses[static_cast<std::size_t>(script.rule)])
            script.rule = static_cast<int>(rule);
    }
    // The count is exact: a rule's misses and its bits in the record grow together for as long as
    // it is in play.
    script.exceptions.reserve(static_cast<std::size_t>(misses[static_cast<std::size_t>(script.rule)]));
    for (const Miss& miss : record)
        if ((miss.rules >> script.rule) & 1) script.exceptions.push_back({miss.packet, miss.token});
    return script;
}

}  // namespace plux
