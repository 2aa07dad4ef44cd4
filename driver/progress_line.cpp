#include "driver/progress_line.h"

#include <cstring>

namespace plux {

namespace {

constexpr std::size_t kNameShown = 60;  // characters of the name on the line
constexpr int kBarColumn = 66;
constexpr int kBarCells = 10;
constexpr std::size_t kFinishedWidth = 78;
// Code page 437 blocks 219 and 221, as the terminal shows them.
constexpr const char* kFullBlock = "\u2588";
constexpr const char* kLeftHalfBlock = "\u258C";

// At most the first 60 characters of the name. A cut never splits a UTF-8
// sequence, so a long non-ASCII name still shows as valid text.
std::string shownName(const std::string& name) {
    if (name.size() <= kNameShown) return name;
    std::size_t cut = kNameShown;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    return name.substr(0, cut);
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

void showProgress(Host& host, const char* label, const std::string& name, int done, int total) {
    host.consoleColumn(1);
    if (done == total) {
        host.print(finishedLine(label, name));
        return;
    }
    if (!host.hasConsole()) return;
    host.consoleWrite(std::string(label) + " - " + shownName(name) + " ");
    host.consoleColumn(kBarColumn);
    host.consoleWrite(progressBar(done, total));
}

}  // namespace plux
