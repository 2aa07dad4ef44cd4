// A file of every cx effort level, made once from tests/data/effort-source.tga
// and kept: whatever later changes, the decoder must still restore each of
// them byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/driver/hostile_runs.h"

namespace plux {
namespace {

test::Bytes dataFile(const std::string& name) {
    std::ifstream in(std::string(PLUX_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
    return test::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(EffortFixtures, EveryLevelsFileRestoresTheSource) {
    const test::Bytes source = dataFile("effort-source.tga");
    ASSERT_EQ(source.size(), 18u + 64u * 64u * 3u);
    for (int level = 1; level <= 9; ++level) {
        const std::string name = "effort-" + std::to_string(level) + ".plx";
        FakeHost host;
        host.console = false;
        host.files["in.plx"] = dataFile(name);
        ASSERT_FALSE(host.files["in.plx"].empty()) << name;
        EXPECT_EQ(test::run(host, {"e", "-q", "in.plx", "out.tga"}), 0) << name << host.err;
        EXPECT_TRUE(host.files["out.tga"] == source) << name;
    }
}

// Made again, each level's file is the kept one: the levels' fits do not
// drift with the build, the machine or the thread count.
TEST(EffortFixtures, EveryLevelStillMakesItsFile) {
    for (int level = 1; level <= 9; ++level)
        for (const char* threads : {"1", "13"}) {
            const std::string name = "effort-" + std::to_string(level) + ".plx";
            FakeHost host;
            host.console = false;
            host.files["in.tga"] = dataFile("effort-source.tga");
            EXPECT_EQ(test::run(host, {"cx", "-q", "-j", threads, "--effort", std::to_string(level), "in.tga",
                                       "out.plx"}),
                      0)
                << name << host.err;
            EXPECT_TRUE(host.files["out.plx"] == dataFile(name)) << name << " on " << threads << " threads";
        }
}

}  // namespace
}  // namespace plux
