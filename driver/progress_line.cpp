#include "driver/progress_line.h"

#include <algorithm>
#include <cstring>

namespace plux {

namespace {

constexpr std::size_t kNameShown = 60;  // characters of the name on a finished line
constexpr int kClassicBarColumn = 66;
constexpr int kBarCells = 10;
constexpr int kBarWidth = kBarCells + 2;  // with ">" and "<"
constexpr std::size_t kFinishedWidth = 78;
// Code page 437 blocks 219 and 221, as the terminal shows them.
constexpr const char* kFullBlock = "\u2588";
constexpr const char* kLeftHalfBlock = "\u258C";
constexpr const char* kEraseToLineEnd = "\x1b[K";
constexpr const char* kEllipsis = "...";
constexpr int kEllipsisWidth = 3;

bool continuesCharacter(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

int characterCount(const std::string& text) {
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) { return !continuesCharacter(c); }));
}

// At most the first 60 characters of the name. A cut never splits a UTF-8
// sequence, so a long non-ASCII name still shows as valid text.
std::string shownName(const std::string& name) {
    if (name.size() <= kNameShown) return name;
    std::size_t cut = kNameShown;
    while (cut > 0 && continuesCharacter(name[cut])) --cut;
    return name.substr(0, cut);
}

// The last `count` characters of `text`.
std::string lastCharacters(const std::string& text, int count) {
    std::size_t start = text.size();
    for (int seen = 0; start > 0 && seen < count;) {
        --start;
        if (!continuesCharacter(text[start])) ++seen;
    }
    return text.substr(start);
}

// The first `count` characters of `text`.
std::string firstCharacters(const std::string& text, int count) {
    std::size_t end = 0;
    for (int seen = 0; end < text.size(); ++end) {
        if (!continuesCharacter(text[end]) && seen++ == count) break;
    }
    return text.substr(0, end);
}

}  // namespace

std::string progressBar(int done, int total) {
    const int units = done * 20 / total;
    std::string bar = ">";
    int cells = 0;
    for (int i = 0; i < units / 2; ++i, ++cells) bar += kFullBlock;
    if (units % 2 != 0) {
        bar += kLeftHalfBlock;
        ++cells;
    }
    for (; cells < kBarCells; ++cells) bar += ' ';
    bar += '<';
    return bar;
}

std::string finishedLine(const char* label, const std::string& name) {
    const std::string shown = shownName(name);
    std::string line = label;
    line += name.empty() ? "   " : " - " + shown;
    std::size_t k = std::strlen(label) + shown.size() + 3;
    for (; k <= kFinishedWidth - 1; ++k) line += ' ';
    line += '\n';
    return line;
}

std::string nameThatFits(const std::string& name, int columns) {
    if (characterCount(name) <= columns) return name;
    if (columns <= kEllipsisWidth) return std::string();
    return kEllipsis + lastCharacters(name, columns - kEllipsisWidth);
}

int barColumn(int width) {
    // "<" at column barColumn + 11, at most width - 1.
    const int column = std::min(kClassicBarColumn, width - kBarWidth);
    return column >= 1 ? column : 0;
}

std::string barLead(const char* label, const std::string& name, int width) {
    const int room = barColumn(width) - 1;  // columns before the bar
    const int labelWidth = static_cast<int>(std::strlen(label));
    const int nameRoom = room - labelWidth - 4;  // " - " before the name, " " after it
    // Only a name of at least a few characters says anything.
    if (nameRoom < kEllipsisWidth + 4 && characterCount(name) > nameRoom)
        return firstCharacters(label, std::max(room - 1, 0));
    return std::string(label) + " - " + nameThatFits(name, nameRoom) + " ";
}

std::string consoleFinishedLine(const char* label, const std::string& name, int width) {
    const int labelWidth = static_cast<int>(std::strlen(label));
    const int nameRoom = width - 1 - labelWidth - 3;
    if (name.empty() || nameRoom <= kEllipsisWidth) return std::string(label) + "\n";
    return std::string(label) + " - " + nameThatFits(name, nameRoom) + "\n";
}

void showProgress(Host& host, const char* label, const std::string& name, int done, int total) {
    host.consoleColumn(1);
    if (done == total) {
        // The bar goes first: on a console that is not standard output it
        // would stay behind, and a fitted line would not cover it.
        if (host.hasConsole()) host.consoleWrite(kEraseToLineEnd);
        if (host.hasConsole() && host.outputIsConsole())
            host.print(consoleFinishedLine(label, name, host.consoleWidth()));
        else
            host.print(finishedLine(label, name));
        return;
    }
    if (!host.hasConsole()) return;
    const int width = host.consoleWidth();
    const int column = barColumn(width);
    if (column == 0) return;
    host.consoleWrite(barLead(label, name, width));
    host.consoleColumn(column);
    host.consoleWrite(progressBar(done, total));
}

void ConsoleProgress::showProgress(const char* label, const std::string& name, int done, int total) {
    if (done == total) {
        drawn = false;
        lastBar.clear();
        plux::showProgress(host, label, name, done, total);
        return;
    }
    if (!host.hasConsole()) return;
    const int width = host.consoleWidth();
    const std::string bar = std::to_string(width) + "|" + barLead(label, name, width) + progressBar(done, total);
    if (bar == lastBar) return;
    const std::uint64_t now = host.milliseconds();
    if (drawn && now - lastDrawAt < kRedrawMilliseconds) return;
    plux::showProgress(host, label, name, done, total);
    drawn = barColumn(width) != 0;
    lastBar = bar;
    lastDrawAt = now;
}

}  // namespace plux
