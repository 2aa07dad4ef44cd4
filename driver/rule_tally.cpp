#include "driver/rule_tally.h"

namespace plux {

RuleTally::RuleTally(int ruleCount) : misses(static_cast<std::size_t>(ruleCount), 0) {}

void RuleTally::miss(std::uint64_t packet, std::uint32_t token, std::uint32_t rulesMissed) {
    for (std::size_t rule = 0; rule < misses.size(); ++rule) misses[rule] += (rulesMissed >> rule) & 1;
    record.push_back({packet, token, rulesMissed});
}

PacketScript RuleTally::bestScript() const {
    PacketScript script;
    for (std::size_t rule = 1; rule < misses.size(); ++rule)
        if (misses[rule] < misses[static_cast<std::size_t>(script.rule)]) script.rule = static_cast<int>(rule);
    script.exceptions.reserve(static_cast<std::size_t>(misses[static_cast<std::size_t>(script.rule)]));
    for (const Miss& miss : record)
        if ((miss.rules >> script.rule) & 1) script.exceptions.push_back({miss.packet, miss.token});
    return script;
}

}  // namespace plux
