// Placeholder until the run-length layer lands.
#include "driver/packet_script.h"

namespace plux {
void appendPacketScript(std::vector<unsigned char>& out, const PacketScript& script) {
    out.push_back(static_cast<unsigned char>(script.rule));
    out.push_back(0);
}
bool parsePacketScript(const unsigned char*& cursor, const unsigned char* end, int ruleCount, int,
                       PacketScript& script) {
    if (end - cursor < 2 || *cursor >= ruleCount || cursor[1] != 0) return false;
    script.rule = *cursor;
    cursor += 2;
    return true;
}
}  // namespace plux
