// The numbered console messages. The table is shared with the archiver family,
// so it holds messages this program never shows (6, 7 and the usage text 0).
#include <iterator>

#include "fileio/argument_slots.h"
#include "fileio/volume_spanning.h"

namespace plux {

namespace {

constexpr const char* kMessages[] = {
    "",
    "-> Insert next disk and press a key.",
    "-> Disk doesn't have enough free space. Insert next disk and press a key.",
    "-> Starting first volume.",
    "-> Starting next volume.",
    "-> Insert volume %1 and press a key.",
    "WARNING: Archive was created with build %1. May be incompatible.",
    "Finished.",
};

constexpr std::size_t kMessageLimit = 4999;

// One set per thread: runs on different threads (the library's callers)
// never see each other's arguments.
ArgumentSlots& messageSlots() {
    thread_local ArgumentSlots slots;
    return slots;
}

}  // namespace

void setMessageArg(int slot, std::string_view text) { messageSlots().set(slot, text); }

void setMessageArgNumber(int slot, int n) { messageSlots().setNumber(slot, n); }

std::string messageText(int k) {
    std::string text;
    if (k >= 1 && k < static_cast<int>(std::size(kMessages))) {
        messageSlots().expandInto(text, kMessages[k], kMessageLimit);
    }
    return text;
}

void showMessage(Host& host, int k) {
    std::string text = messageText(k);
    if (!text.empty()) host.print(text + "\n");
}

void showPrompt(Host& host, int k) {
    const std::string text = messageText(k);
    if (text.empty()) return;
    if (host.hasConsole()) {
        host.consoleColumn(1);
        host.consoleWrite("\n" + text + "\n");
    } else {
        host.printError(text + "\n");
    }
}

}  // namespace plux
