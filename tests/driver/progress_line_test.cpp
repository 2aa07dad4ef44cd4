#include "driver/progress_line.h"

#include <gtest/gtest.h>

#include "tests/support/fake_host.h"

namespace plux {
namespace {

const std::string kFull = "\u2588";
const std::string kHalf = "\u258C";

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ProgressLine, BarShowsOneHalfBlockPerTwentiethBetweenTenCells) {
    const struct { int done, total; std::string cells; } cases[] = {
        {0, 1, std::string(10, ' ')},
        {7, 20, repeat(kFull, 3) + kHalf + std::string(6, ' ')},
        {19, 20, repeat(kFull, 9) + kHalf},
        {18, 20, repeat(kFull, 9) + " "},
        {1, 3, repeat(kFull, 3) + std::string(7, ' ')},  // 20/3 = 6 units, truncated
    };
    for (const auto& c : cases)
        EXPECT_EQ(progressBar(c.done, c.total), ">" + c.cells + "<") << c.done << "/" << c.total;
}

TEST(ProgressLine, BarFormGoesToTheConsoleWithTheBarAtColumn66) {
    FakeHost host;
    showProgress(host, "Compressing", "pic.tga", 0, 1);
    EXPECT_EQ(host.consoleText,
              "\r\x1b[1GCompressing - pic.tga \r\x1b[66G>" + std::string(10, ' ') + "<");
    EXPECT_EQ(host.out, "");
}

// A long name keeps its end (the file's own name) and ends before the bar.
TEST(ProgressLine, BarFormShortensALongNameFromItsStartAndShowsAnEmptyNameAsTwoSpaces) {
    FakeHost host;
    showProgress(host, "Compressing", std::string(100, 'n') + "/pic.tga", 1, 2);
    EXPECT_NE(host.consoleText.find("Compressing - ..." + std::string(39, 'n') + "/pic.tga \r\x1b[66G"),
              std::string::npos) << host.consoleText;
    FakeHost empty;
    showProgress(empty, "Decompressing", "", 0, 1);
    EXPECT_NE(empty.consoleText.find("Decompressing -  \r"), std::string::npos);
}

TEST(ProgressLine, WithoutAConsoleNoBarIsDrawnButTheFinishedLineIsPrinted) {
    FakeHost host;
    host.console = false;
    showProgress(host, "Compressing", "pic.tga", 0, 1);
    EXPECT_EQ(host.out, "");
    showProgress(host, "Compressed ", "pic.tga", 1, 1);
    EXPECT_EQ(host.out, finishedLine("Compressed ", "pic.tga"));
}

TEST(ProgressLine, FinishedLineIsPaddedTo78Characters) {
    const struct { const char* label; std::string name; std::string line; } cases[] = {
        {"Compressed ", "pic.tga", "Compressed  - pic.tga" + std::string(78 - 21, ' ') + "\n"},
        {"Decompressed ", "", "Decompressed    " + std::string(78 - 16, ' ') + "\n"},
        {"Compressed ", std::string(100, 'n'),
         "Compressed  - " + std::string(60, 'n') + std::string(78 - 74, ' ') + "\n"},
        // Already wider than 78: nothing is added.
        {"Decompressed             ", std::string(60, 'n'),
         "Decompressed              - " + std::string(60, 'n') + "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(finishedLine(c.label, c.name), c.line) << c.label;
}

TEST(ProgressLine, FinishedFormStartsAtColumnOneAndUsesStandardOutput) {
    FakeHost host;
    showProgress(host, "Decompressed ", "out.tga", 1, 1);
    EXPECT_EQ(host.consoleText, "\r\x1b[1G");
    EXPECT_EQ(host.out, finishedLine("Decompressed ", "out.tga"));
}

TEST(ProgressLine, ALongNonAsciiNameIsNotCutInsideACharacter) {
    std::string name(59, 'a');
    name += "\u00e9\u00e9";  // two-byte characters straddling the 60th byte
    const std::string line = finishedLine("Compressed ", name);
    EXPECT_EQ(line.substr(0, 14 + 59 + 1), "Compressed  - " + std::string(59, 'a') + " ");
}

}  // namespace
}  // namespace plux
