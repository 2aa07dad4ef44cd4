// Error codes, the message table and its argument slots. A failure is the
// negative of category * 256 + index; 0 and above mean success. Categories:
// 0 files, 1 archive format, 2 arguments, 3 internal checks.
#pragma once

#include <string>

namespace plux {

constexpr int kAssertFailed = -0x301;  // category 3, index 1

// fatalError does not return: it unwinds to the driver by throwing this, so
// the driver can remove its temporary files, print the message and end the
// run with status -magnitude. Library code never catches it.
struct FatalError {
    int code;  // negative, as passed to fatalError
};

void setErrorArg(int slot, const std::string& text);
void setErrorArgNumber(int slot, int n);
// The system's reason for the failure about to be reported (strerror's
// text, "" for none). The next formatError appends it and forgets it.
void setErrorReason(const std::string& reason);
// The table's text for a code, "Unknown Error!" when there is none.
const char* errorText(int code);
// The printed form: "\n" + "ERROR %03x: " + expanded text + "\n", or "" when
// the code's index is 0. A reason set before follows the text: "... 'x'.
// Permission denied."
std::string formatError(int code);
[[noreturn]] void fatalError(int code);
// A failed internal check: fills slots 0..2 and ends the run with code 301.
[[noreturn]] void assertFailed(int line, const char* sourceName, const char* text);

}  // namespace plux
