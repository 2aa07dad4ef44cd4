// Numbered argument slots and the expansion of "%<digit>" references in
// message texts. The error messages and the console messages each keep a set
// of ten slots of this shape.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plux {

class ArgumentSlots {
public:
    static constexpr int kSlotCount = 10;
    static constexpr std::size_t kSlotLength = 200;

    // Keeps at most the first 200 characters; slots outside 0..9 are ignored.
    void set(int slot, std::string_view text);
    void setNumber(int slot, int n);
    std::string_view get(int slot) const;

    // Appends `text` to `out` with every "%d" (d a digit) replaced by slot d.
    // A '%' before anything else, or at the very end, stays as it is. `out`
    // never grows beyond `limit` characters.
    void expandInto(std::string& out, std::string_view text, std::size_t limit) const;

private:
    // Fixed storage: filling a slot while reporting a failure allocates nothing.
    char slots[kSlotCount][kSlotLength + 1] = {};
};

}  // namespace plux
