// The effort levels of cx as runs see them: a file of every level, made once
// from tests/data/effort-source.tga and kept, which the decoder must restore
// byte for byte whatever later changes; and the level reaching both images
// of a version-4 file.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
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

// A PAM of mid-grey colour and a textured alpha channel: the colour image
// gives every level the same stream (no class can be fitted), so a file
// that changes with the level shows the alpha image coded at that level.
TEST(EffortLevels, ReachTheAlphaImageOfAVersion4File) {
    const std::string header = "P7\nWIDTH 96\nHEIGHT 80\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    test::Bytes pam(header.begin(), header.end());
    std::mt19937 random(7);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 96; ++x) {
            const int spike = random() % 13 == 0 ? 90 : 0;
            const int alpha = (x * 2 + y + static_cast<int>(random() % 7) + spike) & 255;
            for (int c = 0; c < 3; ++c) pam.push_back(128);
            pam.push_back(static_cast<std::uint8_t>(alpha));
        }
    test::Bytes files[2];
    for (int i = 0; i < 2; ++i) {
        FakeHost host;
        host.console = false;
        host.files["in.pam"] = pam;
        ASSERT_EQ(test::run(host, {"cx", "-q", "--effort", i == 0 ? "1" : "9", "in.pam", "out.plx"}), 0) << host.err;
        files[i] = host.files["out.plx"];
        ASSERT_TRUE(files[i].size() > 8 && files[i][3] == '4' && files[i][8] == 1) << "not a coded version-4 file";
        ASSERT_EQ(test::run(host, {"e", "-q", "out.plx", "back.pam"}), 0) << host.err;
        EXPECT_TRUE(host.files["back.pam"] == pam) << "level " << (i == 0 ? 1 : 9);
    }
    EXPECT_FALSE(files[0] == files[1]);
}

}  // namespace
}  // namespace plux
