// Compressed files kept in tests/data because they once went wrong: each is
// restored in-process and must end with its status, leaving nothing behind.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/driver/hostile_runs.h"

namespace plux {
namespace {

test::Bytes dataFile(const std::string& name) {
    std::ifstream in(std::string(PLUX_SOURCE_DIR) + "/tests/data/" + name, std::ios::binary);
    return test::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(HostileRegression, KeptFilesEndWithTheirStatusAndLeaveNothing) {
    const struct { const char* file; int status; const char* what; } cases[] = {
        // Decoded zeros past the end for hours, writing gigabytes.
        {"forged-65535x65535.plx", -6, "a 65535 x 65535 Targa header and 16 zero bytes"},
        // Restored as a success although cut.
        {"cut-before-closing-words.plx", -6, "a whole stream without its last 8 bytes"},
        {"cut-before-last-zero-word.plx", -6, "a whole stream without its last 4 bytes"},
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.console = false;
        host.files["in.plx"] = dataFile(c.file);
        ASSERT_FALSE(host.files["in.plx"].empty()) << c.file;
        EXPECT_EQ(test::run(host, {"e", "in.plx", "out.img"}), c.status) << c.file << ": " << c.what;
        EXPECT_TRUE(test::endsWith(host.err, test::readError("in.plx"))) << c.file << host.err;
        EXPECT_EQ(test::namesOf(host), std::vector<std::string>{"in.plx"}) << c.file;
    }
}

}  // namespace
}  // namespace plux
