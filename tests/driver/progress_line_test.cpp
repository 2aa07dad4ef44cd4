#include "driver/progress_line.h"

#include <gtest/gtest.h>

#include "driver/quiet_host.h"
#include "tests/support/fake_host.h"

namespace plux {
namespace {

const std::string kFull = "\u2588";
const std::string kHalf = "\u258C";

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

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

// The row is erased first, so no bar is left on the console.
TEST(ProgressLine, FinishedFormStartsAtColumnOneAndUsesStandardOutput) {
    FakeHost host;
    showProgress(host, "Decompressed ", "out.tga", 1, 1);
    EXPECT_EQ(host.consoleText, "\r\x1b[1G\x1b[K");
    EXPECT_EQ(host.out, finishedLine("Decompressed ", "out.tga"));
}

TEST(ProgressLine, ALongNonAsciiNameIsNotCutInsideACharacter) {
    std::string name(59, 'a');
    name += "\u00e9\u00e9";  // two-byte characters straddling the 60th byte
    const std::string line = finishedLine("Compressed ", name);
    EXPECT_EQ(line.substr(0, 14 + 59 + 1), "Compressed  - " + std::string(59, 'a') + " ");
}

// The bar ends before the console's last column, the name gives way from
// its start, and a console too narrow for the bar shows nothing.
TEST(ProgressLine, BarFitsTheConsoleWidth) {
    const std::string name = "photos/holiday/pic.tga";
    const struct { int width; const char* lead; int barColumn; } cases[] = {
        {200, "Compressing - photos/holiday/pic.tga ", 66},
        {80, "Compressing - photos/holiday/pic.tga ", 66},
        {60, "Compressing - photos/holiday/pic.tga ", 48},
        {40, "Compressing - ...y/pic.tga ", 28},
        {24, "Compressin", 12},  // no room for a name
        {13, "", 1},
        {12, "", 0},  // not even the bar fits
    };
    for (const auto& c : cases) {
        FakeHost host;
        host.width = c.width;
        showProgress(host, "Compressing", name, 0, 1);
        std::string expected = "\r\x1b[1G";
        if (c.barColumn > 0) {
            expected.append(c.lead);
            expected.append("\r\x1b[" + std::to_string(c.barColumn) + "G>");
            expected.append(10, ' ');
            expected.append("<");
        }
        EXPECT_EQ(host.consoleText, expected) << c.width;
        EXPECT_EQ(barColumn(c.width), c.barColumn) << c.width;
    }
}

TEST(ProgressLine, NamesKeepTheirEndAndWholeCharacters) {
    const struct { std::string name; int columns; std::string shown; } cases[] = {
        {"pic.tga", 7, "pic.tga"},
        {"dir/pic.tga", 10, "...pic.tga"},
        {"dir/pic.tga", 3, ""},
        {"d/\u00e9t\u00e9.tga", 8, "...\u00e9.tga"},  // five characters after "..."
    };
    for (const auto& c : cases) EXPECT_EQ(nameThatFits(c.name, c.columns), c.shown) << c.name;
}

TEST(ProgressLine, OnTheConsoleTheFinishedLineFitsTheWidth) {
    EXPECT_EQ(consoleFinishedLine("Compressed ", "pic.tga", 80), "Compressed  - pic.tga\n");
    EXPECT_EQ(consoleFinishedLine("Compressed ", "photos/holiday/pic.tga", 30),
              "Compressed  - ...iday/pic.tga\n");  // 29 columns
    EXPECT_EQ(consoleFinishedLine("Decompressed ", "", 80), "Decompressed \n");
}

// 1000 steps of one pass change the bar's text 20 times: it is drawn 20
// times, not 1000, and erased before the finished line.
TEST(ProgressLine, ARunRedrawsOnlyWhenTheBarChangesAndErasesItAtTheEnd) {
    for (bool outputIsConsole : {false, true}) {
        FakeHost host;
        host.outputConsole = outputIsConsole;
        ConsoleProgress progress(host);
        for (int done = 0; done < 1000; ++done) progress.showProgress("Compressing", "pic.tga", done, 1000);
        EXPECT_EQ(count(host.consoleText, "\x1b[66G"), 20u);
        progress.showProgress("Compressed ", "pic.tga", 1000, 1000);
        const std::string erase = "\r\x1b[1G\x1b[K";
        ASSERT_GT(host.consoleText.size(), erase.size());
        EXPECT_EQ(host.consoleText.substr(host.consoleText.size() - erase.size()), erase);
        // A redirected output keeps today's finished line; the console gets one that fits.
        EXPECT_EQ(host.out, outputIsConsole ? "Compressed  - pic.tga\n" : finishedLine("Compressed ", "pic.tga"));
    }
}

TEST(ProgressLine, ARunRedrawsAtMostEveryTenthOfASecond) {
    FakeHost host;
    host.clockStep = 1;  // a step every millisecond, a change of text every 50
    ConsoleProgress progress(host);
    for (int done = 0; done < 1000; ++done) progress.showProgress("Compressing", "pic.tga", done, 1000);
    // 20 changes in one second: drawn at 0, 100, ..., 900 ms.
    EXPECT_EQ(count(host.consoleText, "\x1b[66G"), 10u);
}

// A quiet run's host has no console and says nothing on standard output.
TEST(ProgressLine, AQuietRunShowsNothing) {
    FakeHost host;
    QuietHost quiet(host);
    ConsoleProgress progress(quiet);
    progress.showProgress("Compressing", "pic.tga", 3, 10);
    progress.showProgress("Compressed ", "pic.tga", 1, 1);
    EXPECT_EQ(host.consoleText, "");
    EXPECT_EQ(host.out, "");
}

}  // namespace
}  // namespace plux
