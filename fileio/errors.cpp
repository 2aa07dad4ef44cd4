/*
 * Turns numeric error codes into printed messages and raises them as exceptions. Code that fails
 * fills the argument slots, and perhaps a reason, and then calls fatalError; whoever catches the
 * exception passes its code to formatError, which looks up the row and expands the slots into it.
 * The slots belong to a thread, so formatting must happen on the thread that set them.
 */
#include "fileio/errors.h"

#include <cstdio>
#include <iterator>

#include "fileio/argument_slots.h"

namespace plux {

namespace {

constexpr const char* kUnknown = "Unknown Error!";

// The table is shared with the archiver family, so it holds rows this
// program never raises.
constexpr const char* kFileErrors[] = {
    kUnknown,
    "Unable to obtain free space info on drive %0.",
    "Unable to open file named '%0'.",
    "Unable to rename temp file '%0' to '%1'.",
    "Unable to delete old file '%0'.",
    "Unable to write to file '%0'.",
    "Unable to read from file '%0'.",
    "Unable to truncate file '%0'.",
};
// A row's position is its index in the code, so rows may be added only at the end. Row 0 is a
// filler, as index 0 stands for no message.
constexpr const char* kFormatErrors[] = {
    kUnknown,
    "Archive is not an PLUMO format archive.",
    "Archive is the wrong version. Version %1 is required.",
};
constexpr const char* kArgumentErrors[] = {
    kUnknown,
    "Invalid table size, must be between 16 and 16384 inclusive.",
    "Invalid buffer length, must be between 16Kb and 16Mb inclusive.",
    "Invalid attribute in argument.",
    "Unable to read from keyfile '%0'.",
    "Incorrect keysize. Key must be 32 digits long.",
    "Invalid argument '%0'.",
    "Invalid volume size provided.",
    "Badly formatted exclusion on command line.",
    "The archiving function chosen is not supported yet.",
    "Not enough arguments.",
    "The option '%0' is not supported yet.",
};
constexpr const char* kCheckErrors[] = {
    kUnknown,
    "Assert failed (line:%0, file:'%1') - %2.",
};

struct Category {
    const char* const* rows;
    unsigned count;
};
// The position here is the category, the code's part above the low 8 bits, so the order must not
// change.
constexpr Category kCategories[] = {
    {kFileErrors, std::size(kFileErrors)},
    {kFormatErrors, std::size(kFormatErrors)},
    {kArgumentErrors, std::size(kArgumentErrors)},
    {kCheckErrors, std::size(kCheckErrors)},
};

constexpr std::size_t kLineLimit = 999;

// One set per thread: runs on different threads (the library's callers)
// never see each other's arguments.
ArgumentSlots& errorSlots() {
    thread_local ArgumentSlots slots;
    return slots;
}

// Unsigned, so that the magnitude of the most negative int is defined.
unsigned magnitudeOf(int code) {
    // Negating the unsigned value avoids the overflow that negating the lowest int would cause.
    unsigned value = static_cast<unsigned>(code);
    return code < 0 ? 0u - value : value;
}

std::string& pendingReason() {
    static std::string reason;
    return reason;
}

}  // namespace

void setErrorReason(const std::string& reason) { pendingReason() = reason; }

void setErrorArg(int slot, const std::string& text) { errorSlots().set(slot, text); }

void setErrorArgNumber(int slot, int n) { errorSlots().setNumber(slot, n); }

// Takes codes of either sign. For -0x301 the magnitude 0x301 splits into category 3 and index 1,
// the failed assertion; a category or index outside the tables gives the unknown text.
const char* errorText(int code) {
    unsigned magnitude = magnitudeOf(code);
    unsigned category = magnitude >> 8;
    unsigned index = magnitude & 255;
    if (category >= std::size(kCategories) || index >= kCategories[category].count) return kUnknown;
    return kCategories[category].rows[index];
}

std::string formatError(int code) {
    unsigned magnitude = magnitudeOf(code);
    if ((magnitude & 255) == 0) return "";
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "ERROR %03x: ", magnitude);
    std::string line = prefix;
    // The limit counts the prefix too, because expandInto measures the whole of `line`. The reason
    // is added afterwards and is not cut.
    errorSlots().expandInto(line, errorText(code), kLineLimit);
    std::string& reason = pendingReason();
    if (!reason.empty()) line += " " + reason + ".";
    reason.clear();
    return "\n" + line + "\n";
}

// Makes the code negative whichever sign it came with: 0x301 and -0x301 both throw -0x301.
void fatalError(int code) { throw FatalError{static_cast<int>(0u - magnitudeOf(code))}; }

void assertFailed(int line, const char* sourceName, const char* text) {
    // Drops any system reason set earlier, which formatError would otherwise append to the
    // assertion's message.
    setErrorReason("");
    setErrorArgNumber(0, line);
    setErrorArg(1, sourceName);
    setErrorArg(2, text);
    fatalError(kAssertFailed);
}

}  // namespace plux
