// The stored form of packet scripts: exact bytes, round trips, and every
// forged form refused without a large allocation.
#include "driver/packet_script.h"

#include <gtest/gtest.h>

#include "tests/driver/image_files.h"

namespace plux {
namespace {

using test::Bytes;
using test::operator+;

// Succeeds only if the parser accepts the script and leaves the cursor exactly at the end, so
// leftover bytes count as failure too. By default rule 6 is already out of range and 255 is the
// highest token.
bool parse(const Bytes& bytes, PacketScript& script, int ruleCount = 6, int maxToken = 255) {
    const unsigned char* cursor = bytes.data();
    return parsePacketScript(cursor, bytes.data() + bytes.size(), ruleCount, maxToken, script) &&
           cursor == bytes.data() + bytes.size();
}

TEST(PacketScript, LayoutIsRuleCountThenGapsAndTokens) {
    // A gap counts the packets skipped since the previous exception: 300 - 1 - 1 = 298. Token 0x85
    // needs a second byte because varints carry seven bits each.
    PacketScript script{2, {{0, 0x85}, {1, 7}, {300, 256}}};
    Bytes bytes;
    appendPacketScript(bytes, script);
    // gaps 0, 0 and 298; 298 and 256 take two varint bytes each.
    EXPECT_EQ(bytes, (Bytes{2, 3, 0, 0x85, 0x01, 0, 7, 0xAA, 0x02, 0x80, 0x02}));
    PacketScript back;
    // Token 256 is above the helper's default limit, so the limit is raised here.
    ASSERT_TRUE(parse(bytes, back, 6, 256));
    EXPECT_EQ(back.rule, 2);
    ASSERT_EQ(back.exceptions.size(), 3u);
    EXPECT_EQ(back.exceptions[2].packet, 300u);
    EXPECT_EQ(back.exceptions[2].token, 256u);

    // The first gap is the index itself, so this one needs a full ten-byte varint.
    const PacketScript last{0, {{~std::uint64_t{0}, 1}}};  // the highest index there is
    bytes.clear();
    appendPacketScript(bytes, last);
    ASSERT_TRUE(parse(bytes, back));
    EXPECT_EQ(back.exceptions[0].packet, ~std::uint64_t{0});
}

TEST(PacketScript, ForgedScriptsAreRefused) {
    // Nine bytes give 63 bits and the last 0x01 sets bit 63: 2^64 - 1. As a first gap it is valid;
    // the final case fails because another exception would need index 2^64.
    const Bytes maxVarint = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
    const struct { const char* what; Bytes bytes; } cases[] = {
        {"empty", Bytes()},
        {"unknown rule", Bytes{6, 0}},
        {"no count", Bytes{0}},
        {"token above the most", Bytes{0, 1, 0, 0x80, 0x02}},
        {"count past the bytes", Bytes{0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0, 0}},
        {"cut inside an exception", Bytes{0, 2, 0, 1, 0}},
        {"overlong varint (zero last byte)", Bytes{0, 0x81, 0x00}},
        {"varint past 64 bits", Bytes{0, 1} + Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02} + Bytes{0}},
        {"varint of eleven bytes", Bytes{0, 1} + Bytes(10, 0x80) + Bytes{0x01, 0}},
        {"index past 2^64 - 1", Bytes{0, 2} + maxVarint + Bytes{0, 0, 0}},
    };
    for (const auto& c : cases) {
        PacketScript script;
        EXPECT_FALSE(parse(c.bytes, script)) << c.what;
    }
}

}  // namespace
}  // namespace plux
