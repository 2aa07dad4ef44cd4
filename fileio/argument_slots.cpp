/*
 * Stores short texts in fixed slots and copies them into messages where a percent sign and digit
 * refer to them. Slots start zeroed, so one never set expands to nothing.
 */
#include "fileio/argument_slots.h"

#include <cstdio>
#include <cstring>

namespace plux {

void ArgumentSlots::set(int slot, std::string_view text) {
    if (slot < 0 || slot >= kSlotCount) return;
    std::size_t length = text.size() < kSlotLength ? text.size() : kSlotLength;
    std::memcpy(slots[slot], text.data(), length);
    // get finds the end of the text by this terminator.
    slots[slot][length] = '\0';
}

void ArgumentSlots::setNumber(int slot, int n) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", n);
    set(slot, digits);
}

std::string_view ArgumentSlots::get(int slot) const {
    if (slot < 0 || slot >= kSlotCount) return {};
    return slots[slot];
}

namespace {
void appendCut(std::string& out, std::string_view piece, std::size_t limit) {
    // Without this test the subtraction below could wrap around when `out` is already past the
    // limit.
    if (out.size() >= limit) return;
    out.append(piece.substr(0, limit - out.size()));
}
}  // namespace

void ArgumentSlots::expandInto(std::string& out, std::string_view text, std::size_t limit) const {
    while (true) {
        std::size_t percent = text.find('%');
        if (percent == std::string_view::npos || percent + 1 == text.size()) {
            appendCut(out, text, limit);
            return;
        }
        appendCut(out, text.substr(0, percent), limit);
        char next = text[percent + 1];
        if (next >= '0' && next <= '9') {
            appendCut(out, get(next - '0'), limit);
        } else {
            // Both characters are consumed, so "%%1" stays "%%1" and slot 1 is not inserted.
            // Inserted slot text is not searched for references either.
            appendCut(out, text.substr(percent, 2), limit);
        }
        text.remove_prefix(percent + 2);
    }
}

}  // namespace plux
